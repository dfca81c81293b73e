// SPDX-License-Identifier: MIT
#include "remote/Envelope.h"

#include <msgpack.hpp>

namespace norv::remote {
namespace {

// Writes an envelope as one MessagePack array and reads it back. The fields carry no names, so the
// order of the pack calls in Encode is the format, and Decode picks each field by its index. A
// field added, moved or retyped therefore has to change in both, together with this count. Decode
// fills the envelope as it goes, so its contents count only when it returned true.
constexpr uint32_t kFieldCount = 12;

// Bounds for the decoder, so a hostile header cannot make it allocate much.
msgpack::unpack_limit Limits()
{
    // In order: array items, map entries, string bytes, binary bytes, extension bytes, nesting
    // depth. A string or payload may thus reach 67108864 bytes; beyond a limit unpack throws,
    // which Decode turns into false.
    return msgpack::unpack_limit(64 * 1024, 64 * 1024, 64 * 1024 * 1024, 64 * 1024 * 1024, 64 * 1024, 64);
}

} // namespace

std::string Envelope::Encode() const
{
    msgpack::sbuffer buffer;
    msgpack::packer<msgpack::sbuffer> packer(buffer);
    packer.pack_array(kFieldCount);
    packer.pack(kVersion);
    packer.pack(static_cast<uint8_t>(kind));
    packer.pack(className);
    packer.pack(messageId);
    packer.pack(senderComponent);
    packer.pack(senderNode);
    packer.pack(senderIncarnation);
    packer.pack(targetIncarnation);
    packer.pack(sequence);
    packer.pack(target);
    // Packed as binary, so the MessagePack object inside stays opaque bytes here; the header's
    // length must match the body that follows.
    packer.pack_bin(static_cast<uint32_t>(payload.size()));
    packer.pack_bin_body(payload.data(), static_cast<uint32_t>(payload.size()));
    packer.pack(chain);
    return std::string(buffer.data(), buffer.size());
}

bool Envelope::Decode(const char* data, size_t size, Envelope& envelope, std::string& error)
{
    try {
        std::size_t offset = 0;
        msgpack::object_handle handle = msgpack::unpack(data, size, offset, nullptr, nullptr, Limits());
        // unpack stops after the first object and leaves offset there, so 120 bytes holding a
        // 100-byte envelope are refused.
        if (offset != size) {
            error = "bytes after the envelope";
            return false;
        }
        const msgpack::object& root = handle.get();
        if (root.type != msgpack::type::ARRAY || root.via.array.size != kFieldCount) {
            error = "not an envelope";
            return false;
        }
        const msgpack::object* field = root.via.array.ptr;
        if (field[0].as<uint8_t>() != kVersion) {
            error = "envelope version " + std::to_string(field[0].as<unsigned>()) + " is not understood";
            return false;
        }
        const auto kind = field[1].as<uint8_t>();
        // Kinds run without gaps from 0 to Receipt (8), so 9 is refused; a kind added after
        // Receipt must move this bound.
        if (kind > static_cast<uint8_t>(Kind::Receipt)) {
            error = "unknown envelope kind";
            return false;
        }
        envelope.kind = static_cast<Kind>(kind);
        envelope.className = field[2].as<std::string>();
        envelope.messageId = field[3].as<int32_t>();
        envelope.senderComponent = field[4].as<std::string>();
        envelope.senderNode = field[5].as<std::string>();
        envelope.senderIncarnation = field[6].as<uint64_t>();
        envelope.targetIncarnation = field[7].as<uint64_t>();
        envelope.sequence = field[8].as<uint64_t>();
        envelope.target = field[9].as<std::string>();
        if (field[10].type != msgpack::type::BIN) {
            error = "the payload is not binary";
            return false;
        }
        envelope.payload.assign(field[10].via.bin.ptr, field[10].via.bin.size);
        envelope.chain = field[11].as<uint64_t>();
        return true;
    } catch (const std::exception& e) {
        error = std::string("undecodable envelope: ") + e.what();
        return false;
    }
}

} // namespace norv::remote
