// SPDX-License-Identifier: MIT
#pragma once

#include "remote/MessageCodec.h"
#include "remote/RemoteExport.h"

#include "norv/messaging/StandardMessages.h"

#include <string>

namespace norv::remote {

// A test message with bytes to carry, for measuring a round trip with a
// payload of a chosen size. Being a TestMessage, an echo answers it.
class NORV_REMOTE_EXPORT RemotePingMsg : public lorvat::TestMessage {
public:
    ~RemotePingMsg() noexcept override;

    std::string& GetPayload() { return m_Payload; }
    void SetPayload(std::string payload) { m_Payload = std::move(payload); }

    void Encode(Packer& packer);
    void Decode(const msgpack::object& payload);

private:
    std::string m_Payload;
};

} // namespace norv::remote
