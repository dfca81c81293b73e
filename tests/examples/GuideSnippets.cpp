// Keeps the guide's code in step with the examples. Every C++ and CMake
// block of docs/guide.md is announced by a line
//     <!-- snippet: examples/<path> <name> -->
// and must equal the lines of that file between its two marker lines
// "// [<name>]" (or "# [<name>]" in CMake files), without other marker lines
// and with the common indentation removed.
//
//   guide_snippets <source tree> [--update]
//
// Prints every block that differs and returns 1; --update rewrites the
// blocks from the examples instead.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

std::optional<Lines> ReadLines(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        return std::nullopt;
    Lines lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

const std::regex kMarker(R"(^\s*(//|#) \[([A-Za-z0-9_-]+)\]\s*$)");

Lines Dedent(Lines lines)
{
    size_t indent = std::string::npos;
    for (const std::string& line : lines) {
        if (line.find_first_not_of(' ') != std::string::npos)
            indent = std::min(indent, line.find_first_not_of(' '));
    }
    for (std::string& line : lines)
        line = line.size() > indent ? line.substr(indent) : std::string();
    return lines;
}

// The marked region, or an error text.
std::optional<Lines> Region(const Lines& file, const std::string& name, std::string& error)
{
    Lines region;
    int markers = 0;
    for (const std::string& line : file) {
        std::smatch match;
        if (std::regex_match(line, match, kMarker)) {
            if (match[2] == name && ++markers == 2)
                break;
            continue;
        }
        if (markers == 1)
            region.push_back(line);
    }
    if (markers != 2) {
        error = "has " + std::to_string(markers) + " of the two markers [" + name + "]";
        return std::nullopt;
    }
    return Dedent(region);
}

struct Checker {
    std::string root;
    bool update = false;
    int faults = 0;

    void Fault(size_t lineNumber, const std::string& text)
    {
        std::fprintf(stderr, "docs/guide.md:%zu: %s\n", lineNumber, text.c_str());
        ++faults;
    }

    // Walks the guide; returns it with every announced block taken from its example.
    Lines Check(const Lines& guide)
    {
        const std::regex announce(R"(^<!-- snippet: (\S+) (\S+) -->$)");
        const std::regex codeFence(R"(^```(cpp|c\+\+|cmake)\s*$)");
        Lines out;
        for (size_t i = 0; i < guide.size(); ++i) {
            std::smatch match;
            const std::string& line = guide[i];
            out.push_back(line);
            if (std::regex_match(line, codeFence)) {
                Fault(i + 1, "a code block without a snippet line before it");
                continue;
            }
            if (!std::regex_match(line, match, announce))
                continue;
            const std::string path = match[1], name = match[2];
            if (i + 1 >= guide.size() || guide[i + 1].rfind("```", 0) != 0) {
                Fault(i + 1, "the snippet line is not followed by a code block");
                continue;
            }
            out.push_back(guide[++i]);
            Lines block;
            while (++i < guide.size() && guide[i] != "```")
                block.push_back(guide[i]);
            if (i >= guide.size()) {
                Fault(i, "the code block never ends");
                break;
            }
            std::string error;
            std::optional<Lines> file = ReadLines(root + "/" + path);
            std::optional<Lines> region = file ? Region(*file, name, error) : std::nullopt;
            if (!file)
                error = "cannot be read";
            if (!region) {
                Fault(i + 1, path + " " + error);
                out.insert(out.end(), block.begin(), block.end());
            } else {
                if (*region != block && !update)
                    Fault(i + 1, "the block differs from " + path + " [" + name + "]");
                const Lines& kept = update ? *region : block;
                out.insert(out.end(), kept.begin(), kept.end());
            }
            out.push_back(guide[i]);
        }
        return out;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || (argc == 3 && std::string(argv[2]) != "--update") || argc > 3) {
        std::fputs("usage: guide_snippets <source tree> [--update]\n", stderr);
        return 2;
    }
    Checker checker{argv[1], argc == 3};
    const std::string guidePath = checker.root + "/docs/guide.md";
    std::optional<Lines> guide = ReadLines(guidePath);
    if (!guide) {
        std::fprintf(stderr, "guide_snippets: cannot read %s\n", guidePath.c_str());
        return 1;
    }
    const Lines checked = checker.Check(*guide);
    if (checker.update && checked != *guide) {
        std::ofstream file(guidePath, std::ios::trunc);
        for (const std::string& line : checked)
            file << line << '\n';
        std::printf("guide_snippets: %s updated from the examples\n", guidePath.c_str());
    }
    return checker.faults ? 1 : 0;
}
