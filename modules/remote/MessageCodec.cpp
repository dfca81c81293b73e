// SPDX-License-Identifier: MIT
#include "remote/MessageCodec.h"

#include "norv/object/ObjectFactory.h"

#include <map>
#include <mutex>

namespace norv::remote {
namespace {

// Keeps the process-wide map from class name to codec, with one mutex held around each access.
// Find hands out shared ownership, so a codec already found stays usable after it is unregistered
// or replaced.
struct CodecTable {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<const MessageCodec>> codecs;
};

// Made on first use, so codecs registered by static objects elsewhere find a table whatever the
// order of static initialisation.
CodecTable& Table()
{
    // Never destroyed: codecs of modules unloaded at exit unregister late.
    static CodecTable* table = new CodecTable;
    return *table;
}

} // namespace

void MessageCodecs::Register(const std::string& className, std::shared_ptr<const MessageCodec> codec)
{
    CodecTable& table = Table();
    std::lock_guard lock(table.lock);
    table.codecs[className] = std::move(codec);
}

void MessageCodecs::Unregister(const std::string& className, const MessageCodec* codec)
{
    CodecTable& table = Table();
    std::lock_guard lock(table.lock);
    auto found = table.codecs.find(className);
    // If codec B has replaced A under the same name, A's late Unregister finds B here and leaves
    // it in place.
    if (found != table.codecs.end() && found->second.get() == codec)
        table.codecs.erase(found);
}

std::shared_ptr<const MessageCodec> MessageCodecs::Find(const std::string& className)
{
    CodecTable& table = Table();
    std::lock_guard lock(table.lock);
    auto found = table.codecs.find(className);
    return found == table.codecs.end() ? nullptr : found->second;
}

std::string MessageCodecs::ClassNameOf(lorvat::CMessage& message)
{
    if (lorvat::CObjectFactory* factory = message.GetFactory())
        return factory->GetCreatedObjectName();
    return message.GetName();
}

} // namespace norv::remote
