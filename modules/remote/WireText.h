// SPDX-License-Identifier: MIT
#pragma once

#include "remote/RemoteExport.h"

#include <cstddef>
#include <string>

namespace norv::remote {

/// Texts that come from the wire, before anything keeps or shows them: a
/// name is accepted only when it is short and printable, and a text that
/// reaches the debug output is cut short and has its control characters
/// replaced, so that no peer can grow a table or forge a log line.
class NORV_REMOTE_EXPORT WireText {
public:
    /// The longest text that a report shows of something from the wire.
    static constexpr size_t kMaxShownBytes = 80;

    /// Whether a component or class name from the wire may be kept: 1 to
    /// 256 bytes, none of them a control character.
    static bool IsKeepableName(const std::string& name);
    /// The text as a report may show it: control characters as '?', cut
    /// after kMaxShownBytes with "..." behind.
    static std::string Shown(const std::string& text);
};

} // namespace norv::remote
