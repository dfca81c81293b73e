// SPDX-License-Identifier: MIT
#include "remote/WireText.h"

#include "remote/Announcement.h"

namespace norv::remote {
namespace {

bool IsControl(unsigned char c)
{
    // Bytes from 0x80 up pass, so UTF-8 names survive; as a signed char they would be negative and
    // count as control characters.
    return c < 0x20 || c == 0x7f;
}

} // namespace

bool WireText::IsKeepableName(const std::string& name)
{
    if (name.empty() || name.size() > Announcement::kMaxNameBytes)
        return false;
    for (unsigned char c : name)
        if (IsControl(c))
            return false;
    return true;
}

std::string WireText::Shown(const std::string& text)
{
    std::string shown = text.substr(0, kMaxShownBytes);
    for (char& c : shown)
        if (IsControl(static_cast<unsigned char>(c)))
            c = '?';
    // Asks the original's size, as the copy is already cut: 80 bytes stay whole, 81 become 83.
    if (text.size() > kMaxShownBytes)
        shown += "...";
    return shown;
}

} // namespace norv::remote
