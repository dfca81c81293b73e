// SPDX-License-Identifier: MIT
#include "remote/Announcement.h"

#include <msgpack.hpp>

namespace norv::remote {
namespace {

// Turns an announcement into one MessagePack array and back, by position rather than by field
// name. Encode and Decode must therefore agree on the order and on this count, and a change of
// layout touches both, together with kVersion. Decode reads into the caller's object as it goes,
// so after a false return that object may be partly overwritten and only the error text is
// meaningful.
constexpr uint32_t kFieldCount = 9;
// The most nodes a goodbye names.
constexpr size_t kMaxHeard = 1024;

} // namespace

std::string Announcement::Encode() const
{
    msgpack::sbuffer buffer;
    msgpack::packer<msgpack::sbuffer> packer(buffer);
    packer.pack_array(kFieldCount);
    packer.pack(kVersion);
    packer.pack(node);
    packer.pack(incarnation);
    packer.pack(hello);
    packer.pack(leaving);
    packer.pack(components);
    // The header promises how many elements follow: two heard runs give an array of 2, each an
    // array of 3.
    packer.pack_array(static_cast<uint32_t>(heard.size()));
    for (const Heard& entry : heard) {
        packer.pack_array(3);
        packer.pack(entry.node);
        packer.pack(entry.incarnation);
        packer.pack(entry.sequence);
    }
    packer.pack_array(static_cast<uint32_t>(silent.size()));
    for (const Run& run : silent) {
        packer.pack_array(2);
        packer.pack(run.node);
        packer.pack(run.incarnation);
    }
    // Last on the wire, at index 8, although the struct declares it right after components.
    packer.pack(durable);
    // Built with the size, since the bytes may hold zeros: a number 0 packs as a zero byte.
    return std::string(buffer.data(), buffer.size());
}

bool Announcement::Decode(const char* data, size_t size, Announcement& announcement, std::string& error)
{
    try {
        // Depth 3 is just enough for root, list and entry; maps, binary and extension values are
        // refused by their zero limits.
        const msgpack::unpack_limit limits(kMaxComponents, 0, kMaxNameBytes, 0, 0, 3);
        std::size_t offset = 0;
        msgpack::object_handle handle = msgpack::unpack(data, size, offset, nullptr, nullptr, limits);
        const msgpack::object& root = handle.get();
        // An offset short of size means bytes follow the array, which also fails.
        if (offset != size || root.type != msgpack::type::ARRAY || root.via.array.size != kFieldCount) {
            error = "not an announcement";
            return false;
        }
        const msgpack::object* field = root.via.array.ptr;
        if (field[0].as<unsigned>() != kVersion) {
            error = "announcement version is not understood";
            return false;
        }
        announcement.node = field[1].as<std::string>();
        announcement.incarnation = field[2].as<uint64_t>();
        announcement.hello = field[3].as<bool>();
        announcement.leaving = field[4].as<bool>();
        announcement.components = field[5].as<std::vector<std::string>>();
        // The type comes first because via is a union. The limit here is tighter than the
        // unpacker's: 1024 entries pass, 1025 fail.
        if (field[6].type != msgpack::type::ARRAY || field[6].via.array.size > kMaxHeard ||
            field[7].type != msgpack::type::ARRAY || field[7].via.array.size > kMaxHeard) {
            error = "not an announcement";
            return false;
        }
        // Entries are appended below, so what a reused object held must go first.
        announcement.heard.clear();
        for (uint32_t i = 0; i < field[6].via.array.size; ++i) {
            const msgpack::object& entry = field[6].via.array.ptr[i];
            if (entry.type != msgpack::type::ARRAY || entry.via.array.size != 3) {
                error = "not an announcement";
                return false;
            }
            announcement.heard.push_back({entry.via.array.ptr[0].as<std::string>(),
                                          entry.via.array.ptr[1].as<uint64_t>(),
                                          entry.via.array.ptr[2].as<uint64_t>()});
        }
        announcement.silent.clear();
        for (uint32_t i = 0; i < field[7].via.array.size; ++i) {
            const msgpack::object& entry = field[7].via.array.ptr[i];
            if (entry.type != msgpack::type::ARRAY || entry.via.array.size != 2) {
                error = "not an announcement";
                return false;
            }
            announcement.silent.push_back({entry.via.array.ptr[0].as<std::string>(),
                                           entry.via.array.ptr[1].as<uint64_t>()});
        }
        announcement.durable = field[8].as<std::vector<std::string>>();
        // Compares counts only: 2 durable names beside 1 component fail, 2 beside 2 pass.
        if (announcement.durable.size() > announcement.components.size()) {
            error = "not an announcement";
            return false;
        }
        // Truncated input, an exceeded limit or a field of the wrong type throws and ends here as
        // a plain false.
        return true;
    } catch (const std::exception& e) {
        error = std::string("undecodable announcement: ") + e.what();
        return false;
    }
}

} // namespace norv::remote
