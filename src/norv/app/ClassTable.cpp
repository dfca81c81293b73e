// SPDX-License-Identifier: MIT
#include "norv/app/ClassTable.h"

#include "norv/components/ClassRegistry.h"
#include "norv/object/ObjectFactory.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace lorvat {

namespace {

// Renders the class registry as an aligned text table. Each factory becomes a row of strings
// behind a heading row, one pass finds the widest cell of the padded columns, and a second pass
// joins the padded cells. The widths are known only when all rows exist, so nothing is written
// before then.
struct Row {
    std::string name, type, singleton, affinity, version;
};

std::string Hex(int value)
{
    char text[16];
    // The mask keeps the low 16 bits, so -1 prints as "0xffff".
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value) & 0xffffu);
    return text;
}

std::string Padded(const std::string& text, size_t width)
{
    // The test comes before the subtraction because sizes are unsigned: a text longer than the
    // width would otherwise wrap to a huge count.
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

} // namespace

std::string FormatClassTable(CClassRegistry& registry)
{
    std::vector<Row> rows{{"Class", "Type", "Singleton", "Affinity", "Version"}};
    for (CObjectFactory* factory : registry.GetFactoryList())
        rows.push_back({factory->GetCreatedObjectName(), factory->GetObjectType(),
                        factory->IsSingleton() ? "yes" : "no", Hex(factory->GetThreadAffinity()),
                        std::to_string(factory->GetVersion())});
    // Four widths serve five columns: the version comes last and needs no padding.
    size_t widths[4] = {};
    for (const Row& row : rows) {
        widths[0] = std::max(widths[0], row.name.size());
        widths[1] = std::max(widths[1], row.type.size());
        widths[2] = std::max(widths[2], row.singleton.size());
        widths[3] = std::max(widths[3], row.affinity.size());
    }
    std::string table;
    for (const Row& row : rows)
        table += Padded(row.name, widths[0] + 2) + Padded(row.type, widths[1] + 2) +
                 Padded(row.singleton, widths[2] + 2) + Padded(row.affinity, widths[3] + 2) + row.version + "\n";
    return table;
}

} // namespace lorvat
