// SPDX-License-Identifier: MIT
// Declares every public class of the core library.
#pragma once

#include "norv/platform/CriticalSection.h"
#include "norv/platform/DebugOutput.h"
#include "norv/platform/MessageBox.h"
#include "norv/platform/Event.h"
#include "norv/platform/Thread.h"
#include "norv/diagnostics/Debug.h"
