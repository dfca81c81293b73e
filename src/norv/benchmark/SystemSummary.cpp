// SPDX-License-Identifier: MIT
#include "norv/benchmark/SystemSummary.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/utsname.h>
#include <unistd.h>

#ifndef NORV_BUILD_TYPE
#define NORV_BUILD_TYPE ""
#endif
#ifndef NORV_SANITIZER
#define NORV_SANITIZER ""
#endif

namespace lorvat {
namespace {

constexpr const char* kUnknown = "unknown";

std::string Unquoted(std::string value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The value of the first "key<sep>value" line of a file whose key is one of
// the given ones, or empty.
std::string ValueIn(const char* path, std::initializer_list<const char*> keys, char separator)
{
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        const size_t at = line.find(separator);
        if (at == std::string::npos)
            continue;
        const std::string key = Trimmed(line.substr(0, at));
        for (const char* wanted : keys)
            if (key == wanted)
                return Trimmed(line.substr(at + 1));
    }
    return {};
}

std::string OperatingSystem()
{
    std::string name = Unquoted(ValueIn("/etc/os-release", {"PRETTY_NAME"}, '='));
    return name.empty() ? kUnknown : name;
}

std::string Kernel()
{
    utsname system{};
    if (::uname(&system) != 0)
        return kUnknown;
    return std::string(system.sysname) + " " + system.release + " " + system.version + " " + system.machine;
}

std::string Processor()
{
    // x86 names its model; ARM kernels name the board or the part instead.
    std::string model = ValueIn("/proc/cpuinfo", {"model name", "Hardware", "Processor", "cpu model"}, ':');
    return model.empty() ? kUnknown : model;
}

std::string LogicalProcessors()
{
    const unsigned count = std::thread::hardware_concurrency();
    return count ? std::to_string(count) : kUnknown;
}

std::string Memory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return kUnknown;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f GiB",
                  static_cast<double>(pages) * static_cast<double>(pageSize) / (1024.0 * 1024.0 * 1024.0));
    return text;
}

std::string Compiler()
{
#if defined(__clang__)
    return "Clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#else
    return kUnknown;
#endif
}

std::string Build()
{
    std::string build = NORV_BUILD_TYPE[0] ? NORV_BUILD_TYPE : "no build type";
    if (NORV_SANITIZER[0])
        build += std::string(", sanitizer ") + NORV_SANITIZER;
#ifdef NDEBUG
    build += ", assertions off";
#else
    build += ", assertions on";
#endif
    return build;
}

} // namespace

std::string DescribeSystem()
{
    std::ostringstream text;
    text << "Operating system: " << OperatingSystem() << '\n'
         << "Kernel: " << Kernel() << '\n'
         << "Processor: " << Processor() << '\n'
         << "Logical processors: " << LogicalProcessors() << '\n'
         << "Memory: " << Memory() << '\n'
         << "Compiler: " << Compiler() << '\n'
         << "Build: " << Build() << '\n';
    return text.str();
}

} // namespace lorvat
