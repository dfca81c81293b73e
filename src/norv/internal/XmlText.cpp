// SPDX-License-Identifier: MIT
#include "norv/internal/XmlText.h"

#include "norv/internal/Utf8Text.h"

namespace lorvat::internal {

// Decodes the text one code point at a time and builds the result from entities, substitutes and
// re-encoded characters, so no input byte is copied through undecoded.
std::string EscapedXml(std::string_view text)
{
    std::string escaped;
    // Only a starting size: one '&' grows to five bytes.
    escaped.reserve(text.size());
    DecodeUtf8(
        text,
        [&](char32_t code) {
            switch (code) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case 0x7f: AppendUtf8(escaped, 0x2421); break;
            // Not characters in XML at all.
            case 0xfffe:
            case 0xffff: AppendUtf8(escaped, kReplacementCharacter); break;
            // A tab, 0x09, becomes 0x2409; from 0x20 up the code is kept.
            default: AppendUtf8(escaped, code < 0x20 ? 0x2400 + code : code); break;
            }
        },
        [&] { AppendUtf8(escaped, kReplacementCharacter); });
    return escaped;
}

} // namespace lorvat::internal
