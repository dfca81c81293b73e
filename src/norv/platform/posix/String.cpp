// SPDX-License-Identifier: MIT
#include "norv/platform/String.h"

#include "norv/platform/StringTable.h"

#include <cstring>

namespace norv::platform {

// Holds a string in m_Text, with null input taken as empty text, and changes it by replacing,
// appending or loading from the string table by id.
CString::CString(const char* text) : m_Text(text ? text : "") {}

int CString::Replace(const char* oldText, const char* newText)
{
    if (!oldText || !*oldText)
        return 0;
    const std::size_t oldLength = std::strlen(oldText);
    const char* replacement = newText ? newText : "";
    std::size_t position = m_Text.find(oldText);
    if (position == std::string::npos)
        return 0;
    std::string result;
    result.reserve(m_Text.size());
    std::size_t copied = 0;
    int count = 0;
    // The search resumes behind each match in the old text, so matches never overlap and inserted
    // text is not searched again. Replacing "aa" with "b" in "aaa" matches at 0, then copies the
    // tail from 2: "ba", count 1.
    while (position != std::string::npos) {
        result.append(m_Text, copied, position - copied);
        result += replacement;
        copied = position + oldLength;
        ++count;
        position = m_Text.find(oldText, copied);
    }
    result.append(m_Text, copied, std::string::npos);
    m_Text = std::move(result);
    return count;
}

bool CString::LoadString(unsigned int id)
{
    std::string text;
    if (!LoadStringResource(id, text)) {
        // A failed load leaves no earlier text behind.
        m_Text.clear();
        return false;
    }
    m_Text = std::move(text);
    return true;
}

CString& CString::operator+=(const CString& other)
{
    m_Text += other.m_Text;
    return *this;
}

} // namespace norv::platform
