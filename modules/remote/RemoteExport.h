// SPDX-License-Identifier: MIT
#pragma once

// The remote module's public interface, visible to the programs and modules
// that link it (the rest of the module is hidden).
#define NORV_REMOTE_EXPORT __attribute__((visibility("default")))
