// SPDX-License-Identifier: MIT
#include "remote/RemotePingMsg.h"

namespace norv::remote {

// Carries a ping as a MessagePack array of two, the index first and the raw bytes second; Encode
// and Decode must keep to the same order.
RemotePingMsg::~RemotePingMsg() noexcept = default;

void RemotePingMsg::Encode(Packer& packer)
{
    packer.pack_array(2);
    packer.pack(static_cast<int32_t>(GetIndex()));
    packer.pack_bin(static_cast<uint32_t>(m_Payload.size()));
    packer.pack_bin_body(m_Payload.data(), static_cast<uint32_t>(m_Payload.size()));
}

void RemotePingMsg::Decode(const msgpack::object& payload)
{
    // The type is tested before the size and elements, because via is a union whose array member
    // holds only for an ARRAY.
    if (payload.type != msgpack::type::ARRAY || payload.via.array.size != 2 ||
        payload.via.array.ptr[1].type != msgpack::type::BIN)
        throw CodecError("not a ping");
    SetIndex(payload.via.array.ptr[0].as<int32_t>());
    const msgpack::object_bin& bytes = payload.via.array.ptr[1].via.bin;
    m_Payload.assign(bytes.ptr, bytes.size);
}

} // namespace norv::remote
