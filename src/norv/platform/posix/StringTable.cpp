// SPDX-License-Identifier: MIT
#include "norv/platform/StringTable.h"

#include <map>
#include <mutex>

namespace norv::platform {
namespace {

// Looks up texts by id in two layers: entries set at run time come first, then the built-in
// defaults. One table, created on first use, serves all callers, and its mutex guards each access
// to the map. Resetting an id removes only the run-time entry, so a default shows through again.
struct Table {
    std::mutex lock;
    std::map<unsigned int, std::string> texts;
};

Table& TheTable()
{
    static Table table;
    return table;
}

const char* DefaultText(unsigned int id)
{
    switch (id) {
    case kInvalidTimeTextId: return "Invalid date and time";
    case kInvalidTimeSpanTextId: return "Invalid time span";
    default: return nullptr;
    }
}

} // namespace

void SetStringResource(unsigned int id, std::string text)
{
    Table& table = TheTable();
    std::lock_guard lock(table.lock);
    table.texts[id] = std::move(text);
}

void ResetStringResource(unsigned int id)
{
    Table& table = TheTable();
    std::lock_guard lock(table.lock);
    table.texts.erase(id);
}

bool LoadStringResource(unsigned int id, std::string& out)
{
    {
        Table& table = TheTable();
        std::lock_guard lock(table.lock);
        const auto found = table.texts.find(id);
        if (found != table.texts.end()) {
            // Copied while the lock is held, as another thread may replace or erase the entry
            // right after.
            out = found->second;
            return true;
        }
    }
    if (const char* text = DefaultText(id)) {
        out = text;
        return true;
    }
    return false;
}

} // namespace norv::platform
