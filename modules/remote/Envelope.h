// SPDX-License-Identifier: MIT
#pragma once

#include "remote/RemoteExport.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace norv::remote {

/// What travels around one message between nodes: a small versioned header
/// and the payload its class's codec wrote. The sender's node and run
/// (incarnation) let the other side answer and tell a restarted node from
/// the one it knew; the sequence numbers what one run sends to one node, so
/// that the receiver counts what went missing on the way. The target names
/// the component on the receiving node. A call carries its chain: the calls
/// made while handling it carry the same, so that one that comes back to a
/// node where a thread of the chain waits runs on that thread. A plain
/// value: one thread at a time.
struct NORV_REMOTE_EXPORT Envelope {
    /// How the receiving node delivers the message.
    enum class Kind : uint8_t {
        Dispatch = 0, ///< queued to the target
        Call = 1,     ///< handled by the target; the answer goes to the request's inbox
        Answer = 2,   ///< the answer to a call
        Shout = 3,    ///< shouted to the receiving node's listeners
        Mark = 4,     ///< no message: the last sequence number sent so far
        Probe = 5,    ///< "who runs as this node?", asked by a process about to start under its name
        Lost = 6,     ///< no message: how many of the receiver's run's messages went missing here (sequence)
        Directory = 7, ///< no message: the sender's announcement (payload), for the receiving node alone
        Receipt = 8    ///< no message: the last number of the receiver's run heard here (sequence)
    };
    /// The envelope format this build writes and reads.
    static constexpr uint8_t kVersion = 4;

    Kind kind = Kind::Dispatch;      ///< how to deliver it
    std::string className;           ///< the message's class; empty in an answer that carries no reply
    int32_t messageId = 0;           ///< the message's id on the sending node
    std::string senderComponent;     ///< the sender's name; empty when the message had no sender
    std::string senderNode;          ///< the sending node
    uint64_t senderIncarnation = 0;  ///< the sending node's run
    uint64_t targetIncarnation = 0;  ///< the run of the receiving node the sender knows; 0 for any
    uint64_t sequence = 0;           ///< 1, 2, ... per sending run and receiving node; 0 for none
    std::string target;              ///< the component on the receiving node
    uint64_t chain = 0;              ///< a call's chain (see above); 0 for none
    std::string payload;             ///< one MessagePack object, written by the class's codec

    /// The envelope as bytes to publish.
    std::string Encode() const;
    /// False, with the reason, for anything that is not an envelope of this
    /// version; nothing is read past size.
    static bool Decode(const char* data, size_t size, Envelope& envelope, std::string& error);
};

} // namespace norv::remote
