// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace lorvat {

/// While it lives, a fatal signal (the abort of an exception thrown from a
/// module's static initialisation, a crash in it) first writes "the process
/// ended while loading <file>" to stderr, then takes its course as before. At
/// the default log level no "loading" line precedes the load, so this is what
/// names a module that ends the process. Internal to the loader.
///
/// Threads: one at a time, on the starting thread; a fatal signal on another
/// thread meanwhile names the module too.
class LoadingNotice {
public:
    /// Installs the handlers for the load of the module at path.
    explicit LoadingNotice(const std::string& path);
    LoadingNotice(const LoadingNotice&) = delete;
    LoadingNotice& operator=(const LoadingNotice&) = delete;
    /// Gives the fatal signals back to the actions they had.
    ~LoadingNotice() noexcept;
};

} // namespace lorvat
