// SPDX-License-Identifier: MIT
#pragma once

#include "remote/RemoteExport.h"

#include <cstddef>
#include <string>
#include <vector>

namespace norv::remote {

// What a node says of itself on its announcement subject, again and again
// while it lives: its name and the components it exports. A node that just
// came asks the others to announce themselves at once (hello); one that
// stops says so (leaving).
struct NORV_REMOTE_EXPORT Announcement {
    static constexpr unsigned kVersion = 1;

    std::string node;
    bool hello = false;
    bool leaving = false;
    std::vector<std::string> components;

    std::string Encode() const;
    static bool Decode(const char* data, size_t size, Announcement& announcement, std::string& error);
};

} // namespace norv::remote
