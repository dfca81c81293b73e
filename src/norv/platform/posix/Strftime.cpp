// SPDX-License-Identifier: MIT
#include "norv/platform/Strftime.h"

#include <cstring>
#include <string>
#include <time.h>

namespace norv::platform {
namespace {

// Appends to a caller's buffer and remembers whether anything was cut.
class Output {
public:
    Output(char* buffer, std::size_t size) : m_Buffer(buffer), m_Size(size) {}

    bool Failed() const { return m_Failed; }
    std::size_t Length() const { return m_Length; }

    void Append(const char* text, std::size_t length)
    {
        if (m_Failed)
            return;
        // One byte stays free for the terminator.
        if (length >= m_Size - m_Length) {
            m_Failed = true;
            return;
        }
        std::memcpy(m_Buffer + m_Length, text, length);
        m_Length += length;
    }

    // Expands one code of the C library. A literal lead character is put in
    // front, so that a result of 0 always means "did not fit": on its own a
    // code may rightly expand to nothing (%p in some locales), which strftime
    // also reports as 0.
    void AppendLibraryCode(const char* code, std::size_t codeLength, const std::tm& time)
    {
        if (m_Failed)
            return;
        std::string format;
        format.reserve(codeLength + 1);
        format += 'x';
        format.append(code, codeLength);
        const std::size_t room = m_Size - m_Length; // text plus terminator
        m_Scratch.resize(room + 1);
        const std::size_t written = ::strftime(m_Scratch.data(), m_Scratch.size(), format.c_str(), &time);
        if (written == 0) {
            m_Failed = true;
            return;
        }
        Append(m_Scratch.data() + 1, written - 1);
    }

private:
    char* m_Buffer;
    std::size_t m_Size;
    std::size_t m_Length = 0;
    bool m_Failed = false;
    std::string m_Scratch;
};

// Codes in which '#' drops leading zeros: each is replaced by an expansion
// that asks the C library for unpadded numbers ('-' flag).
const char* UnpaddedForm(char code)
{
    switch (code) {
    case 'c': return "%A, %B %-d, %Y, %H:%M:%S";
    case 'x': return "%A, %B %-d, %Y";
    case 'd': return "%-d";
    case 'D': return "%-m/%-d/%-y";
    case 'e': return "%-e";
    case 'F': return "%-Y-%-m-%-d";
    case 'H': return "%-H";
    case 'I': return "%-I";
    case 'j': return "%-j";
    case 'm': return "%-m";
    case 'M': return "%-M";
    case 'r': return "%-I:%-M:%-S %p";
    case 'R': return "%-H:%-M";
    case 'S': return "%-S";
    case 'T': return "%-H:%-M:%-S";
    case 'U': return "%-U";
    case 'V': return "%-V";
    case 'W': return "%-W";
    case 'y': return "%-y";
    case 'Y': return "%-Y";
    default: return nullptr;
    }
}

bool IsLibraryFlag(char c)
{
    return c == '_' || c == '-' || c == '0' || c == '^';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

void Expand(Output& out, const char* format, const std::tm& time)
{
    const char* p = format;
    while (*p && !out.Failed()) {
        if (*p != '%') {
            const char* literalEnd = std::strchr(p, '%');
            const std::size_t length = literalEnd ? static_cast<std::size_t>(literalEnd - p) : std::strlen(p);
            out.Append(p, length);
            p += length;
            continue;
        }
        if (p[1] == '#') {
            const char code = p[2];
            if (code == '\0') {
                out.Append(p, 2);
                p += 2;
                continue;
            }
            if (const char* unpadded = UnpaddedForm(code)) {
                Expand(out, unpadded, time);
            } else {
                // '#' means nothing to the other codes: hand over the code alone.
                const char plain[2] = {'%', code};
                out.AppendLibraryCode(plain, 2, time);
            }
            p += 3;
            continue;
        }
        // %[flags][width][E|O]conversion, as the C library reads it.
        const char* q = p + 1;
        while (IsLibraryFlag(*q))
            ++q;
        while (IsDigit(*q))
            ++q;
        if (*q == 'E' || *q == 'O')
            ++q;
        if (*q == '\0') {
            // An unfinished code at the end stays as it is.
            out.Append(p, static_cast<std::size_t>(q - p));
            p = q;
            continue;
        }
        out.AppendLibraryCode(p, static_cast<std::size_t>(q + 1 - p), time);
        p = q + 1;
    }
}

} // namespace

std::size_t Strftime(char* buffer, std::size_t size, const char* format, const std::tm& time)
{
    if (!buffer || size == 0)
        return 0;
    if (!format) {
        buffer[0] = '\0';
        return 0;
    }
    Output out(buffer, size);
    Expand(out, format, time);
    if (out.Failed()) {
        buffer[0] = '\0';
        return 0;
    }
    buffer[out.Length()] = '\0';
    return out.Length();
}

} // namespace norv::platform
