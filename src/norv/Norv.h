// SPDX-License-Identifier: MIT
// Declares every public class of the core library.
#pragma once

#include "norv/platform/CriticalSection.h"
#include "norv/platform/DebugOutput.h"
#include "norv/platform/MessageBox.h"
#include "norv/platform/Event.h"
#include "norv/platform/Thread.h"
#include "norv/platform/Module.h"
#include "norv/platform/FileSearch.h"
#include "norv/platform/Clock.h"
#include "norv/platform/WaitCursor.h"
#include "norv/platform/WindowQueue.h"
#include "norv/platform/WinTypes.h"
#include "norv/platform/LocalTime.h"
#include "norv/platform/Strftime.h"
#include "norv/platform/String.h"
#include "norv/platform/StringTable.h"
#include "norv/platform/OleDateTime.h"
#include "norv/platform/Time.h"
#include "norv/diagnostics/Debug.h"
#include "norv/diagnostics/HighTime.h"
#include "norv/diagnostics/HighTimeSpan.h"
