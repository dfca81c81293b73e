// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <string>

namespace norv::platform {

// The dynamic 8-bit string the time values return their text in: a thin value
// type over std::string with the few operations those callers use. Plain
// value; callers that share one between threads guard it themselves.
class NORV_EXPORT CString {
public:
    CString() = default;
    // A null pointer gives the empty string.
    CString(const char* text);
    CString(std::string text) : m_Text(std::move(text)) {}

    int GetLength() const { return static_cast<int>(m_Text.size()); }
    bool IsEmpty() const { return m_Text.empty(); }
    const char* GetString() const { return m_Text.c_str(); }
    operator const char*() const { return m_Text.c_str(); }
    const std::string& Str() const { return m_Text; }

    // Replaces every occurrence of oldText, left to right and without
    // overlaps, by newText (a null newText counts as empty). Returns the
    // number of replacements; an empty or null oldText replaces nothing.
    int Replace(const char* oldText, const char* newText);

    // Loads the text of the string resource with that identifier (see
    // StringTable.h). Returns false, leaving the string empty, when the
    // table has no such entry.
    bool LoadString(unsigned int id);

    CString& operator+=(const CString& other);
    friend bool operator==(const CString& a, const CString& b) { return a.m_Text == b.m_Text; }

private:
    std::string m_Text;
};

} // namespace norv::platform
