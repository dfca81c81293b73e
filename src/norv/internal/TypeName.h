// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <typeinfo>

namespace lorvat::internal {

// The C++ name of a type as its source writes it ("lorvat::IntegerMsg"),
// for reports; the compiler's own name when it cannot be demangled.
std::string ReadableTypeName(const std::type_info& type);

} // namespace lorvat::internal
