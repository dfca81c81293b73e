// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <string>

namespace norv::platform {

/// \file
/// Dynamic libraries loaded at run time: plug-in modules and the like. The
/// loader resolves every symbol at load time, so a module missing one fails
/// here, in the loader's report, rather than at its first call; each module's
/// symbols stay private to it. All functions are thread-safe; a module's static
/// constructors run inside LoadLibrary on the calling thread.
struct ModuleObject;
/// One load of a library, as LoadLibrary and GetLoadedModule return it;
/// opaque, given back by FreeLibrary or owned by a ModuleOwner.
using HMODULE = ModuleObject*;

/// Loads the library at path (a path containing no '/' is looked up by the
/// system loader's search rules). Loading a library already loaded returns the
/// same handle and counts one more load. Returns null on failure, with
/// LastModuleError() giving the path and the loader's own words, and
/// GetLastError set: the errno of looking at the file when it cannot be reached
/// (ENOENT for a missing file), ENOEXEC when it is there but cannot be loaded.
NORV_EXPORT HMODULE LoadLibrary(const char* path);

/// The library at path when it is loaded already, counting one more load
/// (undo it with FreeLibrary, or hand it to a ModuleOwner); null when it is not
/// loaded, with LastModuleError saying so. Never loads it, so no static
/// constructor runs.
NORV_EXPORT HMODULE GetLoadedModule(const char* path);

/// Undoes one LoadLibrary or GetLoadedModule; the library is unmapped when its
/// count reaches 0, running its static destructors on the calling thread.
/// Returns false for a null handle (EBADF) or when the loader refuses
/// (LastModuleError says why).
NORV_EXPORT bool FreeLibrary(HMODULE module);

/// The address of the exported symbol name in module, or null when the module
/// does not export it or module or name is null (LastModuleError says which).
NORV_EXPORT void* GetProcAddress(HMODULE module, const char* name);

/// The description of the calling thread's last failed module call: the path or
/// symbol concerned and the loader's text. Empty until one has failed.
NORV_EXPORT std::string LastModuleError();

/// The file of the loaded library (or the executable) whose image holds the
/// address, as the loader knows it: a code or data address of a module gives
/// that module's path. Empty when no loaded image holds it (a heap address)
/// or the address is null.
NORV_EXPORT std::string ModuleFileOf(const void* address);

/// The full path of the running executable, with symbolic links resolved and no
/// length limit. Empty on failure, with GetLastError set to the errno.
NORV_EXPORT std::string GetModuleFileName();

/// Owns one load of a module and undoes it on destruction. Move-only.
///
/// Threads: not thread-safe itself (one owner at a time).
class NORV_EXPORT ModuleOwner {
public:
    /// Owns nothing.
    ModuleOwner() = default;
    /// Takes over the load that module stands for (null: owns nothing).
    explicit ModuleOwner(HMODULE module) : m_Module(module) {}
    ModuleOwner(const ModuleOwner&) = delete;
    ModuleOwner& operator=(const ModuleOwner&) = delete;
    /// Takes over other's load; other owns nothing afterwards.
    ModuleOwner(ModuleOwner&& other) noexcept : m_Module(other.Release()) {}
    /// Frees the load owned, if any, and takes over other's.
    ModuleOwner& operator=(ModuleOwner&& other) noexcept;
    /// Frees the load owned, if any.
    ~ModuleOwner() noexcept { Reset(); }

    /// The module owned, or null; ownership stays here.
    HMODULE Get() const { return m_Module; }
    /// True while a module is owned.
    explicit operator bool() const { return m_Module != nullptr; }

    /// Gives up ownership without freeing, and returns the module; the caller
    /// frees it.
    HMODULE Release() noexcept;
    /// Frees the module owned, if any, and owns module instead.
    void Reset(HMODULE module = nullptr) noexcept;

private:
    HMODULE m_Module = nullptr;
};

} // namespace norv::platform
