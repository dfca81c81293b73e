// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <string>

namespace norv::platform {

/// \file
/// The dynamic string the time values return their text in.

/// The dynamic 8-bit string the time values return their text in: a thin value
/// type over std::string with the few operations those callers use.
///
/// Threads: a plain value; callers that share one between threads guard it
/// themselves.
class NORV_EXPORT CString {
public:
    /// The empty string.
    CString() = default;
    /// A copy of the text; a null pointer gives the empty string.
    CString(const char* text);
    /// Takes over the text.
    CString(std::string text) : m_Text(std::move(text)) {}

    /// The length in bytes, terminator not counted.
    int GetLength() const { return static_cast<int>(m_Text.size()); }
    /// True for the empty string.
    bool IsEmpty() const { return m_Text.empty(); }
    /// The terminated text, valid until the string next changes or goes.
    ///@{
    const char* GetString() const { return m_Text.c_str(); }
    operator const char*() const { return m_Text.c_str(); }
    ///@}
    /// The text as a std::string.
    const std::string& Str() const { return m_Text; }

    /// Replaces every occurrence of oldText, left to right and without
    /// overlaps, by newText (a null newText counts as empty). Returns the
    /// number of replacements; an empty or null oldText replaces nothing.
    int Replace(const char* oldText, const char* newText);

    /// Loads the text of the string resource with that identifier (see
    /// StringTable.h). Returns false, leaving the string empty, when the
    /// table has no such entry.
    bool LoadString(unsigned int id);

    /// Appends the other string's text.
    CString& operator+=(const CString& other);
    /// True when both texts are the same, byte for byte.
    friend bool operator==(const CString& a, const CString& b) { return a.m_Text == b.m_Text; }

private:
    std::string m_Text;
};

} // namespace norv::platform
