// SPDX-License-Identifier: MIT
#include "norv/platform/Module.h"

#include "norv/platform/Event.h"

#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norv::platform {
namespace {

thread_local std::string t_ModuleError;

// dlerror's text is per thread and cleared by reading it, so it is copied at
// once, next to what was being done.
void RecordLoaderError(const std::string& subject)
{
    const char* text = ::dlerror();
    const std::string words = text ? text : "unknown loader error";
    // The loader usually names the file itself; it is not said twice.
    t_ModuleError = words.rfind(subject + ": ", 0) == 0 ? words : subject + ": " + words;
}

void* Native(HMODULE module)
{
    return static_cast<void*>(module);
}

} // namespace

HMODULE LoadLibrary(const char* path)
{
    if (!path || !*path) {
        t_ModuleError = "LoadLibrary: no path given";
        SetLastError(EINVAL);
        return nullptr;
    }
    // RTLD_NOW: a missing symbol fails the load, named in the loader's text.
    // RTLD_LOCAL: one module's symbols never satisfy another's by accident.
    void* native = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (native)
        return static_cast<HMODULE>(native);
    RecordLoaderError(path);
    struct stat info {};
    const bool reachable = std::string_view(path).find('/') == std::string_view::npos || ::stat(path, &info) == 0;
    SetLastError(reachable ? ENOEXEC : static_cast<unsigned long>(errno));
    return nullptr;
}

HMODULE GetLoadedModule(const char* path)
{
    if (!path || !*path) {
        t_ModuleError = "GetLoadedModule: no path given";
        SetLastError(EINVAL);
        return nullptr;
    }
    if (void* native = ::dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD))
        return static_cast<HMODULE>(native);
    ::dlerror(); // the loader's text would only say that it did not load it
    t_ModuleError = std::string(path) + ": not loaded";
    SetLastError(ENOENT);
    return nullptr;
}

bool FreeLibrary(HMODULE module)
{
    if (!module) {
        t_ModuleError = "FreeLibrary: null module handle";
        SetLastError(EBADF);
        return false;
    }
    if (::dlclose(Native(module)) == 0)
        return true;
    RecordLoaderError("FreeLibrary");
    SetLastError(EINVAL);
    return false;
}

void* GetProcAddress(HMODULE module, const char* name)
{
    if (!module || !name) {
        t_ModuleError = "GetProcAddress: null module handle or symbol name";
        SetLastError(module ? EINVAL : EBADF);
        return nullptr;
    }
    ::dlerror(); // a null symbol value is only an error if dlerror says so
    void* address = ::dlsym(Native(module), name);
    if (!address) {
        if (const char* text = ::dlerror()) {
            t_ModuleError = std::string(name) + ": " + text;
            SetLastError(ENOENT);
        }
    }
    return address;
}

std::string LastModuleError()
{
    return t_ModuleError;
}

std::string ModuleFileOf(const void* address)
{
    Dl_info info{};
    if (!address || ::dladdr(address, &info) == 0 || !info.dli_fname)
        return {};
    return info.dli_fname;
}

std::string GetModuleFileName()
{
    // readlink neither terminates nor reports truncation: a result that fills
    // the buffer may have been cut, so the buffer grows until it does not.
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            SetLastError(static_cast<unsigned long>(errno));
            return {};
        }
        if (static_cast<std::size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        buffer.resize(buffer.size() * 2);
    }
}

ModuleOwner& ModuleOwner::operator=(ModuleOwner&& other) noexcept
{
    if (this != &other)
        Reset(other.Release());
    return *this;
}

HMODULE ModuleOwner::Release() noexcept
{
    return std::exchange(m_Module, nullptr);
}

void ModuleOwner::Reset(HMODULE module) noexcept
{
    if (HMODULE old = std::exchange(m_Module, module))
        FreeLibrary(old);
}

} // namespace norv::platform
