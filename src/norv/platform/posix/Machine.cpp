// SPDX-License-Identifier: MIT
#include "norv/platform/Machine.h"

#include <fstream>
#include <initializer_list>
#include <thread>

#include <cerrno>

#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace norv::platform {
namespace {

// Gathers a description of the host from two text files, uname and sysconf. The files are read as
// key and value lines by one shared helper, and only the system name is unquoted afterwards. Each
// source fails on its own, leaving an empty string or a zero while the rest is still filled in.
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
    // A file that could not be opened ends this loop at once, so it gives the same empty result as
    // a missing key.
    while (std::getline(file, line)) {
        // Only the first separator splits the line, so the value may contain more of them.
        const size_t at = line.find(separator);
        if (at == std::string::npos)
            continue;
        // Keys in /proc/cpuinfo are padded with tabs before the colon. The comparison is
        // case-sensitive, so a numbered "processor" line does not match "Processor".
        const std::string key = Trimmed(line.substr(0, at));
        for (const char* wanted : keys)
            if (key == wanted)
                return Trimmed(line.substr(at + 1));
    }
    return {};
}

std::string Kernel()
{
    utsname system{};
    if (::uname(&system) != 0)
        return {};
    return std::string(system.sysname) + " " + system.release + " " + system.version + " " + system.machine;
}

unsigned long long PhysicalMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // Widened before multiplying: where long has 32 bits, 2097152 pages of 4096 bytes would
    // overflow it.
    return static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize);
}

} // namespace

// The mask is sized for the processors the kernel knows; a machine with more
// than the fixed cpu_set_t holds (1024) needs a larger one, so it grows until
// the kernel takes it.
unsigned UsableProcessors()
{
    for (size_t processors = CPU_SETSIZE; processors <= (size_t{1} << 20); processors *= 2) {
        cpu_set_t* mask = CPU_ALLOC(processors);
        if (!mask)
            return 0;
        const size_t bytes = CPU_ALLOC_SIZE(processors);
        CPU_ZERO_S(bytes, mask);
        const bool read = ::sched_getaffinity(0, bytes, mask) == 0;
        const int error = errno;
        const unsigned count = read ? static_cast<unsigned>(CPU_COUNT_S(bytes, mask)) : 0;
        CPU_FREE(mask);
        if (read || error != EINVAL)
            return count;
    }
    return 0;
}

MachineDescription DescribeMachine()
{
    MachineDescription machine;
    machine.operatingSystem = Unquoted(ValueIn("/etc/os-release", {"PRETTY_NAME"}, '='));
    machine.kernel = Kernel();
    // x86 names its model; ARM kernels name the board or the part instead.
    machine.processor = ValueIn("/proc/cpuinfo", {"model name", "Hardware", "Processor", "cpu model"}, ':');
    machine.logicalProcessors = std::thread::hardware_concurrency();
    machine.usableProcessors = UsableProcessors();
    machine.physicalMemoryBytes = PhysicalMemory();
    return machine;
}

} // namespace norv::platform
