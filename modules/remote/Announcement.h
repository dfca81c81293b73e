// SPDX-License-Identifier: MIT
#pragma once

#include "remote/RemoteExport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norv::remote {

// What a node says of itself on its announcement subject, again and again
// while it lives: its name, its run (a number drawn at start, so that a
// restart under the same name is told apart) and the components it exports.
// A node that just came asks the others to announce themselves at once
// (hello); one that stops says so (leaving), with what it heard last.
struct NORV_REMOTE_EXPORT Announcement {
    static constexpr unsigned kVersion = 2;
    // What a receiver decodes at most, and so what an exporter may offer.
    static constexpr size_t kMaxComponents = 4096;
    static constexpr size_t kMaxNameBytes = 256;

    std::string node;
    uint64_t incarnation = 0;
    bool hello = false;
    bool leaving = false;
    std::vector<std::string> components;
    // In a goodbye: what it heard last from each run of another node, so
    // that the senders count what was on its way when it left.
    struct Heard {
        std::string node;
        uint64_t incarnation = 0;
        uint64_t sequence = 0;
    };
    std::vector<Heard> heard;

    std::string Encode() const;
    static bool Decode(const char* data, size_t size, Announcement& announcement, std::string& error);
};

} // namespace norv::remote
