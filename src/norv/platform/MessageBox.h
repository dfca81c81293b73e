// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <functional>

namespace norv::platform {

/// \file
/// Message boxes: how the framework shows a text to the user and waits for an
/// answer.
///
/// CDebug::Msg shows its texts here, among them the failures that creation by
/// name and the plug-in loader report. The core has no windows: it hands the
/// text to a presenter that the host, or a GUI module, installs.

/// Button styles (the type of MessageBox), with the values a Win32 host
/// expects: buttons and icon are or-ed together.
///@{
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
///@}
/// Answers: the button the user chose.
///@{
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
///@}

/// Shows a text with a caption and returns the button chosen (IDOK, IDCANCEL).
/// May be called on any thread; a presenter that shows a real dialog blocks
/// that thread until the user answers.
using MessageBoxHandler = std::function<int(const char* text, const char* caption, unsigned type)>;

/// Replaces the message-box presenter and returns the previous one (empty for
/// the default). An empty handler restores the default, which writes caption
/// and text to stderr and answers IDOK at once, so a console host or a test
/// never blocks. Thread-safe.
NORV_EXPORT MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

/// Presents the text through the current presenter and returns its answer;
/// null texts count as empty. The presenter is called with no lock held, so
/// it may take long or show another box. Thread-safe.
NORV_EXPORT int MessageBox(const char* text, const char* caption, unsigned type);

/// The caption used when the framework shows a text on its own behalf: the
/// application's name, "Norv". Thread-safe.
NORV_EXPORT const char* ApplicationCaption();

} // namespace norv::platform
