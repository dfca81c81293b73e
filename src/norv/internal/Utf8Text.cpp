// SPDX-License-Identifier: MIT
#include "norv/internal/Utf8Text.h"

namespace lorvat::internal {

size_t Utf8PrefixLength(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text.size();
    // Back over the continuation bytes the cut lands among, to the lead byte
    // of their sequence; at most three, so that text which is not UTF-8 at
    // all is still cut near maxBytes.
    size_t cut = maxBytes;
    for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80; ++back)
        --cut;
    return (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80 ? maxBytes : cut;
}

std::string Utf8Head(std::string_view text, size_t maxCharacters)
{
    size_t characters = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xc0) == 0x80)
            continue;
        if (++characters == maxCharacters && maxCharacters > 0) {
            // Room for the ellipsis only if more follows.
            size_t next = at + 1;
            while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xc0) == 0x80)
                ++next;
            if (next < text.size())
                return std::string(text.substr(0, at)) + "\xe2\x80\xa6";
            break;
        }
    }
    return std::string(text);
}

void AppendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

} // namespace lorvat::internal
