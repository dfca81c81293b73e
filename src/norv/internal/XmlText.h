// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace lorvat::internal {

// Text made safe for an SVG's element content and its quoted attributes, and
// well-formed whatever the bytes: a byte that is not UTF-8 becomes U+FFFD,
// and a control character, which XML forbids even as a reference, its
// picture (U+2400 to U+241F, U+2421), so that a name with a tab in it still
// shows where the tab was.
std::string EscapedXml(std::string_view text);

} // namespace lorvat::internal
