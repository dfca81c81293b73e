// SPDX-License-Identifier: MIT
#include "norv/diagnostics/internal/TraceNames.h"

#include "norv/internal/Utf8Text.h"
#include "norv/platform/CriticalSection.h"

#include <cstring>
#include <deque>
#include <unordered_map>

namespace lorvat {

namespace {

// Turns names into small numbers and back. A recording thread asks its own Recent, which answers
// from a cache of 256 entries and goes to the shared tables, under s_NamesLock, only on a miss;
// Text reads a name back by number. A number is the text's place in s_Texts, and s_Numbers leads
// from the text to it. Clear restarts the numbering, so a Recent filled before it must not be used
// after it.
norv::platform::CriticalSection s_NamesLock;
// A deque, so that the texts the index points at stay put.
std::deque<std::string> s_Texts;
// The keys are views into s_Texts, so a key is made from the stored text; one made from a caller's
// or local string would dangle.
std::unordered_map<std::string_view, uint32_t> s_Numbers;
constexpr uint32_t kTooManyNamesNumber = 1; // filed next after the empty name

// The name as an event shows it.
std::string Kept(std::string_view name)
{
    if (name.size() <= TraceNames::kKeptBytes) [[likely]]
        return std::string(name);
    static constexpr std::string_view kEllipsis = "\xe2\x80\xa6"; // U+2026
    const size_t kept = internal::Utf8PrefixLength(name, TraceNames::kKeptBytes - kEllipsis.size());
    return std::string(name.substr(0, kept)) + std::string(kEllipsis);
}

// The first and last bytes of a name, read as two words; between them they
// hold every byte of a name of up to 16.
void Words(std::string_view name, uint64_t& head, uint64_t& tail)
{
    const char* text = name.data();
    const size_t size = name.size();
    if (size >= 8) {
        std::memcpy(&head, text, 8);
        std::memcpy(&tail, text + size - 8, 8);
    } else if (size >= 4) {
        uint32_t first = 0, last = 0;
        std::memcpy(&first, text, 4);
        std::memcpy(&last, text + size - 4, 4);
        head = first;
        tail = last;
    } else {
        auto byte = [&](size_t at) { return static_cast<uint64_t>(static_cast<uint8_t>(text[at])); };
        // First, middle and last byte. "ab" and "abb" both give a, b, b, so only the length, which
        // Number compares too, tells them apart.
        head = size == 0 ? 0 : byte(0) | byte(size / 2) << 8 | byte(size - 1) << 16;
        tail = 0;
    }
}

} // namespace

uint32_t TraceNames::Recent::Number(std::string_view name)
{
    uint64_t head = 0, tail = 0;
    Words(name, head, tail);
    const uint64_t mixed = (head ^ (tail * 0x9e3779b97f4a7c15ull) ^ name.size()) * 0xff51afd7ed558ccdull;
    Entry& entry = m_Entries[(mixed >> 40) % kEntries];
    // A fresh entry's size, SIZE_MAX, matches no name. Another name that lands on the same entry
    // replaces it.
    if (entry.size == name.size() && entry.head == head && entry.tail == tail &&
        (name.size() <= 16 || std::string_view(entry.given) == name)) [[likely]]
        return entry.number;
    entry.number = NumberUnderLock(name);
    entry.head = head;
    entry.tail = tail;
    entry.size = name.size();
    entry.given = name.size() <= 16 ? std::string() : std::string(name);
    return entry.number;
}

uint32_t TraceNames::NumberUnderLock(std::string_view name)
{
    norv::platform::CriticalSectionLock lock(s_NamesLock);
    // Filing in this order gives the two names the numbers 0 and 1, which kNoName and
    // kTooManyNamesNumber rely on.
    if (s_Texts.empty()) {
        for (std::string_view filedFirst : {std::string_view(), kTooManyNames}) {
            s_Texts.emplace_back(filedFirst);
            s_Numbers.emplace(s_Texts.back(), static_cast<uint32_t>(s_Texts.size() - 1));
        }
    }
    // The cut form is what is looked up, so long names with the same cut form share one number.
    const std::string kept = Kept(name);
    if (const auto found = s_Numbers.find(kept); found != s_Numbers.end())
        return found->second;
    if (s_Texts.size() >= kMaxNames)
        return kTooManyNamesNumber;
    s_Texts.push_back(kept);
    const auto number = static_cast<uint32_t>(s_Texts.size() - 1);
    s_Numbers.emplace(s_Texts.back(), number);
    return number;
}

std::string_view TraceNames::Text(uint32_t number)
{
    norv::platform::CriticalSectionLock lock(s_NamesLock);
    if (number == kNoName)
        return {};
    return number < s_Texts.size() ? std::string_view(s_Texts[number]) : kTooManyNames;
}

void TraceNames::Clear()
{
    norv::platform::CriticalSectionLock lock(s_NamesLock);
    // The index goes first, while the texts its keys point at still exist.
    s_Numbers.clear();
    s_Texts.clear();
}

} // namespace lorvat
