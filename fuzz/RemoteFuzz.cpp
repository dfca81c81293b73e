// SPDX-License-Identifier: MIT
// Any bytes from the network: the envelope, announcement and payload
// decoders must refuse what they cannot read, never crash, never read past
// the input, never allocate without bound and never trip a sanitizer.
#include "remote/Announcement.h"
#include "remote/Envelope.h"
#include "remote/MessageTranscoder.h"
#include "remote/RemotePingMsg.h"

#include "norv/messaging/StandardMessages.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Maker = std::function<std::unique_ptr<lorvat::CMessage>()>;

// Runs one input through three decoders. The bytes are first tried as an envelope, whose payload
// goes to the decoder of the class it names, then as an announcement, and last as a bare payload
// for each class in the table. Classes() pairs a name with a maker for an empty message, and
// DecodeAs looks the name up there and fills a new message.
template <class T>
std::pair<const char*, Maker> Of(const char* className)
{
    return {className, [] { return std::unique_ptr<lorvat::CMessage>(new T); }};
}

const std::vector<std::pair<const char*, Maker>>& Classes()
{
    // Built on the first call and shared by later inputs. A message class is tried, by either
    // route, only once it has an entry here.
    static const std::vector<std::pair<const char*, Maker>> classes{
        Of<lorvat::StringMsg>("StringMsg"),       Of<lorvat::StringReply>("StringReply"),
        Of<lorvat::StringListMsg>("StringListMsg"), Of<lorvat::IntegerMsg>("IntegerMsg"),
        Of<lorvat::TestMessage>("TestMessage"),   Of<lorvat::MsgCountsMsg>("MsgCountsMsg"),
        Of<lorvat::Test3Message>("Test3Message"), Of<norv::remote::RemotePingMsg>("RemotePingMsg"),
    };
    return classes;
}

void DecodeAs(const std::string& payload, const std::string& className)
{
    // A name that is not in the table decodes nothing.
    for (const auto& [name, make] : Classes())
        if (className == name) {
            // A new message each time, so no field left by one payload reaches the next.
            std::unique_ptr<lorvat::CMessage> message = make();
            // The outcome is not looked at: a refusal is as good a result as a success.
            norv::remote::MessageTranscoder::DecodePayload(payload, name, *message);
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const char*>(data);
    std::string error;
    norv::remote::Envelope envelope;
    if (norv::remote::Envelope::Decode(bytes, size, envelope, error)) {
        DecodeAs(envelope.payload, envelope.className);
        // What decodes must encode to the same envelope again.
        norv::remote::Envelope again;
        // A failed second decode, or another payload or target, traps, which the fuzzer reports as
        // a crash.
        const std::string encoded = envelope.Encode();
        if (!norv::remote::Envelope::Decode(encoded.data(), encoded.size(), again, error) ||
            again.payload != envelope.payload || again.target != envelope.target)
            __builtin_trap();
    }
    norv::remote::Announcement announcement;
    norv::remote::Announcement::Decode(bytes, size, announcement, error);
    const std::string raw(bytes, size);
    // Gives the payload decoders input even when the bytes are no valid envelope.
    for (const auto& [name, make] : Classes())
        DecodeAs(raw, name);
    return 0;
}
