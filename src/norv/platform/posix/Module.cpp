// SPDX-License-Identifier: MIT
#include "norv/platform/Module.h"

#include "norv/platform/Event.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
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

bool Read(int file, void* into, size_t size, uint64_t offset)
{
    return ::pread(file, into, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

// What an image's headers say its file holds beyond its size, or 0. The
// loader maps each segment as the headers describe it and touches the pages
// past the end of a cut file, which ends the process with SIGBUS: a file cut
// short by an interrupted copy is refused here instead. Only 64-bit images
// of this kind are looked at; the loader judges everything else itself.
uint64_t BytesMissing(const char* path)
{
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return 0;
    struct stat info {};
    Elf64_Ehdr header{};
    uint64_t needed = 0;
    if (::fstat(file, &info) == 0 && Read(file, &header, sizeof header, 0) &&
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
        header.e_phentsize == sizeof(Elf64_Phdr)) {
        needed = header.e_phoff + uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
        for (uint16_t i = 0; i < header.e_phnum; ++i) {
            Elf64_Phdr segment{};
            if (!Read(file, &segment, sizeof segment, header.e_phoff + uint64_t{i} * sizeof segment))
                break;
            if (segment.p_type == PT_LOAD && segment.p_offset <= UINT64_MAX - segment.p_filesz)
                needed = std::max(needed, segment.p_offset + segment.p_filesz);
        }
    }
    ::close(file);
    const auto size = static_cast<uint64_t>(info.st_size);
    return needed > size ? needed - size : 0;
}

// A module's static initialisation runs inside the loader, which holds its
// own lock meanwhile: an exception from it must end the process there (the
// load notice names the module), never unwind through the loader's frames
// to a caller that would go on with that lock held and the module half made.
// The loader's declaration says it never throws, which would let the
// compiler leave out the end this function's noexcept promises; called
// through a pointer the compiler cannot see through, it keeps it.
void* (*volatile s_Open)(const char*, int) = ::dlopen;

void* OpenImage(const char* path) noexcept
{
    return s_Open(path, RTLD_NOW | RTLD_LOCAL);
}

} // namespace

HMODULE LoadLibrary(const char* path)
{
    if (!path || !*path) {
        t_ModuleError = "LoadLibrary: no path given";
        SetLastError(EINVAL);
        return nullptr;
    }
    // A bare name is for the loader's search; a path names a file to look at.
    const bool bareName = std::string_view(path).find('/') == std::string_view::npos;
    if (const uint64_t missing = bareName ? 0 : BytesMissing(path)) {
        t_ModuleError = std::string(path) + ": file cut short (" + std::to_string(missing) +
                        " bytes missing from what its headers describe)";
        SetLastError(ENOEXEC);
        return nullptr;
    }
    // RTLD_NOW: a missing symbol fails the load, named in the loader's text.
    // RTLD_LOCAL: one module's symbols never satisfy another's by accident.
    void* native = OpenImage(path);
    if (native)
        return static_cast<HMODULE>(native);
    RecordLoaderError(path);
    struct stat info {};
    const bool reachable = bareName || ::stat(path, &info) == 0;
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
