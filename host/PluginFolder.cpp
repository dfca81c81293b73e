// SPDX-License-Identifier: MIT
#include "PluginFolder.h"

#include "norv/platform/Module.h"

#include <filesystem>

namespace norv::host {
namespace {

// Tries candidate folders in order: the one from the options, the one beside the executable, then
// the compiled-in one. A bad folder from the options ends the search with an error, while a
// missing candidate after it just passes the turn on. When no candidate exists the result is an
// empty string, which callers must tell apart from the empty optional that means failure.
bool IsFolder(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// The installed module folder relative to the installed executable's folder.
std::optional<std::string> BesideTheExecutable()
{
    const std::string executable = norv::platform::GetModuleFileName();
    if (executable.empty())
        return std::nullopt;
    // lexically_normal resolves parent steps by text alone: /opt/bin joined with ../lib becomes
    // /opt/lib.
    const std::filesystem::path folder =
        (std::filesystem::path(executable).parent_path() / NORV_PLUGIN_DIR_FROM_BINDIR).lexically_normal();
    if (!IsFolder(folder))
        return std::nullopt;
    return folder.string();
}

} // namespace

std::optional<std::string> FindPluginFolder(const HostOptions& options, std::string& error)
{
    if (options.pluginFolder) {
        if (IsFolder(*options.pluginFolder))
            return *options.pluginFolder;
        std::error_code ignored;
        error = std::filesystem::exists(*options.pluginFolder, ignored)
                    ? "the plug-in folder " + *options.pluginFolder + " is not a folder"
                    : "the plug-in folder " + *options.pluginFolder + " does not exist";
        return std::nullopt;
    }
    if (std::optional<std::string> installed = BesideTheExecutable())
        return installed;
    return IsFolder(NORV_DEFAULT_PLUGIN_DIR) ? NORV_DEFAULT_PLUGIN_DIR : "";
}

} // namespace norv::host
