// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

class CComponentBrowserFrame;

// The browser window as pictures, for a host that documents or checks what
// the browser shows.
namespace norv::browser {

// Writes one PNG per page into the folder (created if missing): the window
// as it looks with that page selected, named "page-<n>-<caption>.png" with n
// counting from 1 and the caption's spaces as dashes. The selected page is
// restored afterwards. Returns the files written; empty when the frame has no
// window or the folder or a file cannot be written, and then the reason, the
// system's own where it gave one, in error (when not null). GUI thread only.
QStringList WriteScreenshots(const CComponentBrowserFrame& frame, const QString& folder, QString* error = nullptr);

// The same for every browser window this module has open or hidden, the
// files of the k-th window prefixed "browser-<k>-" when there are several.
QStringList WriteAllScreenshots(const QString& folder, QString* error = nullptr);

// Makes the folder and the folders above it that are missing. False, with
// the system's reason in error (when not null), when that fails or the path
// names something other than a folder.
bool MakeFolder(const QString& folder, QString* error = nullptr);

} // namespace norv::browser
