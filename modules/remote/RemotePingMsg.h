// SPDX-License-Identifier: MIT
#pragma once

#include "remote/MessageCodec.h"
#include "remote/RemoteExport.h"

#include "norv/messaging/StandardMessages.h"

#include <string>

namespace norv::remote {

/// A test message with bytes to carry, for measuring a round trip with a
/// payload of a chosen size. Being a TestMessage, an echo answers it. Like
/// every message, written by its sender before it is sent.
class NORV_REMOTE_EXPORT RemotePingMsg : public lorvat::TestMessage {
public:
    ~RemotePingMsg() noexcept override;

    /// The bytes it carries.
    ///@{
    std::string& GetPayload() { return m_Payload; }
    void SetPayload(std::string payload) { m_Payload = std::move(payload); }
    ///@}

    /// Its codec's halves (a MemberCodec): the index and the payload.
    /// Decode throws CodecError when the payload is not a ping's.
    ///@{
    void Encode(Packer& packer);
    void Decode(const msgpack::object& payload);
    ///@}

private:
    std::string m_Payload;
};

} // namespace norv::remote
