// SPDX-License-Identifier: MIT
#pragma once

#include "remote/RemoteExport.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace norv::remote {

// What travels around one message between nodes: a small versioned header
// and the payload its class's codec wrote. Sender and reply subject let the
// other side answer; the target names the component on the receiving node.
struct NORV_REMOTE_EXPORT Envelope {
    enum class Kind : uint8_t { Dispatch = 0, Call = 1, Answer = 2, Shout = 3 };
    static constexpr uint8_t kVersion = 1;

    Kind kind = Kind::Dispatch;
    std::string className; // empty in an answer that carries no reply
    int32_t messageId = 0;
    std::string senderComponent; // empty when the message had no sender
    std::string senderNode;
    std::string replySubject;
    std::string target;
    std::string payload; // one MessagePack object

    std::string Encode() const;
    // False, with the reason, for anything that is not an envelope of this
    // version; nothing is read past size.
    static bool Decode(const char* data, size_t size, Envelope& envelope, std::string& error);
};

} // namespace norv::remote
