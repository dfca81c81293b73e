// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lorvat::internal {

// Names are 8-bit strings that need not be UTF-8; the files that show them
// (trace JSON, SVG) must be. These read a name as UTF-8 and say where it goes
// wrong.

// What a byte that is not UTF-8 becomes in a file that must be.
constexpr char32_t kReplacementCharacter = 0xfffd;

// Calls onCodePoint(char32_t) for each well-formed sequence of text and
// onInvalid() for each byte that starts none (a stray continuation byte, a
// sequence cut short, an overlong form, a surrogate, beyond U+10FFFF).
template <class OnCodePoint, class OnInvalid>
void DecodeUtf8(std::string_view text, OnCodePoint onCodePoint, OnInvalid onInvalid);

// The length of the longest prefix of text of at most maxBytes that does not
// end inside a multi-byte sequence.
size_t Utf8PrefixLength(std::string_view text, size_t maxBytes);

// text cut to at most maxCharacters characters (a byte that is not UTF-8
// counts as one), ending in an ellipsis when it was cut.
std::string Utf8Head(std::string_view text, size_t maxCharacters);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t code);

// -- implementation -------------------------------------------------------------------

namespace utf8_detail {
// The length of the sequence a lead byte announces and the bits it carries;
// 0 for a byte that leads none.
inline size_t SequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xc2 && lead <= 0xdf)
        return 2;
    if (lead >= 0xe0 && lead <= 0xef)
        return 3;
    if (lead >= 0xf0 && lead <= 0xf4)
        return 4;
    return 0;
}
} // namespace utf8_detail

template <class OnCodePoint, class OnInvalid>
void DecodeUtf8(std::string_view text, OnCodePoint onCodePoint, OnInvalid onInvalid)
{
    static constexpr char32_t kLeadMask[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
    static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const size_t length = utf8_detail::SequenceLength(lead);
        bool valid = length != 0 && at + length <= text.size();
        char32_t code = lead & kLeadMask[length];
        for (size_t i = 1; valid && i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            valid = (next & 0xc0) == 0x80;
            code = (code << 6) | (next & 0x3f);
        }
        valid = valid && code >= kShortest[length] && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
        if (valid) {
            onCodePoint(code);
            at += length;
        } else {
            onInvalid();
            ++at;
        }
    }
}

} // namespace lorvat::internal
