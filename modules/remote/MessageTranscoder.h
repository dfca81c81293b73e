// SPDX-License-Identifier: MIT
#pragma once

#include "remote/Envelope.h"
#include "remote/RemoteExport.h"

#include "norv/messaging/Message.h"

#include <string>

namespace norv::remote {

/// Why a message did not make it across (RemoteStats::droppedBy counts them
/// by their texts).
enum class DropReason {
    None,          ///< it did
    NoCodec,       ///< its class has no codec on the sending node
    UnknownClass,  ///< the receiving node cannot make or decode its class
    DecodeFailed,  ///< its payload does not fit its class
    Oversize,      ///< larger than the server accepts
    SendFailed,    ///< the client could not publish it
    UnknownTarget, ///< the receiving node has no exported component of that name
    NodeGone,      ///< its node left
    Forged,        ///< it names a sender other than the one whose subject it came on, or a foreign inbox
    UnknownNode,   ///< its sending node (or that run of it) has not announced itself here
    Lost,          ///< it never arrived: missing from its sender's numbering
    EarlierRun,    ///< it was meant for an earlier run of the receiving node
    TooManySenders, ///< its sending node already has as many sender proxies here as are kept
    LeftFirst,     ///< its receiving node left before it arrived
    QueueFull,     ///< its target's queue held as many messages as the receiving node lets wait
    NotStored,     ///< meant to be kept for its receiver, the server never took it
    Unconfirmed    ///< its receiving run went without a goodbye before confirming it
};

/// The reason's text, as reported on the debug output.
NORV_REMOTE_EXPORT const char* DropReasonText(DropReason reason);

/// Turns a message into an envelope's class name and payload, and an envelope
/// back into a new message of that class, made by class name. Thread-safe.
class NORV_REMOTE_EXPORT MessageTranscoder {
public:
    /// NoCodec when the message's class has none; the envelope's class name
    /// is filled either way.
    static DropReason EncodeInto(lorvat::CMessage& message, Envelope& envelope);
    /// A new message with one hold for the caller, or null with the reason:
    /// UnknownClass when this process cannot make or decode the class,
    /// DecodeFailed when the payload does not fit it. Never throws.
    static lorvat::CMessage* Decode(const Envelope& envelope, DropReason& reason);
    /// The decoding half alone, into a message the caller made; false when the
    /// class has no codec or the payload does not fit.
    static bool DecodePayload(const std::string& payload, const std::string& className, lorvat::CMessage& message);
};

} // namespace norv::remote
