// SPDX-License-Identifier: MIT
#pragma once

#include "remote/RemoteExport.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace norv::remote {

/// What travels around one message between nodes: a small versioned header
/// and the payload its class's codec wrote. Sender and reply subject let the
/// other side answer; the target names the component on the receiving node.
/// A plain value: one thread at a time.
struct NORV_REMOTE_EXPORT Envelope {
    /// How the receiving node delivers the message.
    enum class Kind : uint8_t {
        Dispatch = 0, ///< queued to the target
        Call = 1,     ///< handled by the target at once; the answer goes to replySubject
        Answer = 2,   ///< the answer to a call
        Shout = 3     ///< shouted to the receiving node's listeners
    };
    /// The envelope format this build writes and reads.
    static constexpr uint8_t kVersion = 1;

    Kind kind = Kind::Dispatch;  ///< how to deliver it
    std::string className;       ///< the message's class; empty in an answer that carries no reply
    int32_t messageId = 0;       ///< the message's id on the sending node
    std::string senderComponent; ///< the sender's name; empty when the message had no sender
    std::string senderNode;      ///< the sending node
    std::string replySubject;    ///< where a call's answer goes
    std::string target;          ///< the component on the receiving node
    std::string payload;         ///< one MessagePack object, written by the class's codec

    /// The envelope as bytes to publish.
    std::string Encode() const;
    /// False, with the reason, for anything that is not an envelope of this
    /// version; nothing is read past size.
    static bool Decode(const char* data, size_t size, Envelope& envelope, std::string& error);
};

} // namespace norv::remote
