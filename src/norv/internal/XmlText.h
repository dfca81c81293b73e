// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace lorvat::internal {

// Text made safe for an SVG's element content and its quoted attributes.
std::string EscapedXml(std::string_view text);

} // namespace lorvat::internal
