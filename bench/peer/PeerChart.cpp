// SPDX-License-Identifier: MIT
// Draws the side-by-side chart again from a table the suite wrote, so that a
// chart kept beside its table (docs/benchmarks) follows a change of the
// drawing without a new run:
//
//   norv_peer_chart TABLE.csv CHART.svg "YYYY-MM-DD HH:MM:SS" "NOTES"
#include "PeerTable.h"

#include <cstdio>
#include <fstream>
#include <sstream>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s TABLE.csv CHART.svg STAMP NOTES\n", argv[0]);
        return 2;
    }
    std::ifstream table(argv[1], std::ios::binary);
    std::ostringstream text;
    text << table.rdbuf();
    const std::vector<peerbench::Row> rows = peerbench::ParseCsv(text.str());
    if (!table || rows.empty()) {
        std::fprintf(stderr, "%s: no rows in %s\n", argv[0], argv[1]);
        return 1;
    }
    std::ofstream chart(argv[2], std::ios::binary | std::ios::trunc);
    chart << peerbench::FormatSvg(rows, {"Norv against CAF 0.17", argv[3], argv[4]});
    chart.close();
    if (!chart) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
