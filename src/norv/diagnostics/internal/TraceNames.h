// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lorvat {

// The names a trace's events carry, each kept once: an event holds a name's
// number, so that recording copies four bytes, not the name. A name is kept
// as an event shows it, cut to kKeptBytes where no UTF-8 sequence is split,
// with an ellipsis that says so. A trace keeps at most kMaxNames (the empty
// name and kTooManyNames among them); the events of names beyond them show
// kTooManyNames.
//
// Threads: Recent::Number may be called from any recording thread, each
// with a Recent of its own; Clear and Text only while no thread records
// (between a trace's stop and the next start).
class TraceNames {
public:
    static constexpr size_t kKeptBytes = 28;
    static constexpr uint32_t kMaxNames = 1 << 16;
    static constexpr std::string_view kTooManyNames = "(more names than a trace keeps)";
    // The number of the empty name, which needs no looking up.
    static constexpr uint32_t kNoName = 0;

    // One recording thread's memory of the names it numbered lately, for
    // one trace: most names are numbered from it, without a lock.
    class Recent {
    public:
        uint32_t Number(std::string_view name);

    private:
        // A name of up to 16 bytes is told exactly by its length and its
        // first and last 8 bytes; a longer one is compared with given.
        struct Entry {
            uint64_t head = 0;
            uint64_t tail = 0;
            size_t size = SIZE_MAX;
            uint32_t number = 0;
            std::string given;
        };
        static constexpr size_t kEntries = 256;
        std::array<Entry, kEntries> m_Entries{};
    };

    // The name of a number given in the current trace.
    static std::string_view Text(uint32_t number);
    // Forgets every name, for the next trace.
    static void Clear();

private:
    static uint32_t NumberUnderLock(std::string_view name);
};

} // namespace lorvat
