// SPDX-License-Identifier: MIT
#include "remote/RemoteCallTimeout.h"

namespace norv::remote {
namespace {

// Each thread has its own value, which a scope saves, replaces and later puts back; 0 means that
// no scope is open.
thread_local int t_TimeoutMs = 0;

} // namespace

RemoteCallTimeout::RemoteCallTimeout(int milliseconds) : m_Previous(t_TimeoutMs)
{
    t_TimeoutMs = milliseconds > 0 ? milliseconds : 1;
}

RemoteCallTimeout::~RemoteCallTimeout()
{
    t_TimeoutMs = m_Previous;
}

int RemoteCallTimeout::Current()
{
    return t_TimeoutMs;
}

} // namespace norv::remote
