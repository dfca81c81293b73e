// SPDX-License-Identifier: MIT
#include "norv/platform/FileSearch.h"

#include "norv/platform/Event.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace norv::platform {
namespace {

// Lists the regular files of one folder whose names match a shell pattern, as bare names without
// the folder. Each entry is tested by name first, so the kind check, which may cost a stat, runs
// only for matches. On failure the list is left empty and the errno value goes to SetLastError.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

bool IsFile(const std::string& folder, const dirent& entry)
{
    if (entry.d_type == DT_REG)
        return true;
    // Links are followed; some file systems report no type at all.
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
        return false;
    struct stat info {};
    return ::stat((folder + entry.d_name).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

bool FindFiles(const std::string& folder, const std::string& pattern, std::vector<std::string>& names)
{
    names.clear();
    std::string prefix = folder.empty() ? std::string("./") : folder;
    if (prefix.back() != '/')
        prefix += '/';
    std::unique_ptr<DIR, DirCloser> dir(::opendir(prefix.c_str()));
    if (!dir) {
        SetLastError(static_cast<unsigned long>(errno));
        return false;
    }
    for (;;) {
        // readdir returns null both at the end and on failure; only errno tells them apart, and
        // IsFile may have changed it in the previous round.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry)
            break;
        if (::fnmatch(pattern.c_str(), entry->d_name, 0) == 0 && IsFile(prefix, *entry))
            names.emplace_back(entry->d_name);
    }
    if (errno != 0) {
        // A listing cut short would load some modules and silently skip the rest.
        SetLastError(static_cast<unsigned long>(errno));
        names.clear();
        return false;
    }
    // readdir gives no particular order; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return true;
}

} // namespace norv::platform
