// SPDX-License-Identifier: MIT
#pragma once

// The remote module's public interface, visible to the programs and modules
// that link it (the rest of the module is hidden).
/// \namespace norv::remote
/// The remote module: a bridge that joins this process to other nodes
/// through a NATS server, proxies for their components, and the codecs that
/// carry messages as MessagePack.

/// Makes a class or function of the remote module visible to its users.
#define NORV_REMOTE_EXPORT __attribute__((visibility("default")))
