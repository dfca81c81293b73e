// SPDX-License-Identifier: MIT
#pragma once

#include "remote/RemoteExport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norv::remote {

// What a node says of itself on its announcement subject when it starts and
// whenever what it offers changes: its name, its run (a number drawn at
// start, so that a restart under the same name is told apart) and the
// components it exports. A node that just came (or came back) asks the
// others for theirs (hello), and each answers it alone; one that stops says
// so (leaving), with what it heard last; one whose watched neighbour fell
// silent names that run (silent), so that the others need not watch it too.
struct NORV_REMOTE_EXPORT Announcement {
    static constexpr unsigned kVersion = 3;
    // What a receiver decodes at most, and so what an exporter may offer.
    static constexpr size_t kMaxComponents = 4096;
    static constexpr size_t kMaxNameBytes = 256;

    std::string node;
    uint64_t incarnation = 0;
    bool hello = false;
    bool leaving = false;
    std::vector<std::string> components;
    // Of these, the ones whose messages go through the server's store.
    std::vector<std::string> durable;
    // In a goodbye: what it heard last from each run of another node, so
    // that the senders count what was on its way when it left.
    struct Heard {
        std::string node;
        uint64_t incarnation = 0;
        uint64_t sequence = 0;
    };
    std::vector<Heard> heard;
    struct Run {
        std::string node;
        uint64_t incarnation = 0;
    };
    std::vector<Run> silent;

    std::string Encode() const;
    static bool Decode(const char* data, size_t size, Announcement& announcement, std::string& error);
};

} // namespace norv::remote
