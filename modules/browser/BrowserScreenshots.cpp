// SPDX-License-Identifier: MIT
#include "browser/BrowserScreenshots.h"

#include "browser/ComponentBrowserFrame.h"
#include "browser/ComponentBrowserPropSheet.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>

#include <filesystem>
#include <system_error>

namespace norv::browser {
namespace {

// Photographs browser windows page by page: WriteWindow selects each tab in turn, grabs the whole
// window and saves it as a numbered PNG. Both public writers go through it, one for a given frame
// and one for all open windows. Failure shows as an empty list, with the reason passed through
// SetError, which accepts a null pointer from callers who do not want it. Pictures saved before a
// failure stay on disk.
void SetError(QString* error, const QString& text)
{
    if (error != nullptr)
        *error = text;
}

// The file is opened here, not by the image writer, so that a failure
// comes with the system's reason.
bool SavePicture(const QPixmap& picture, const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        SetError(error, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    if (!picture.save(&file, "PNG")) {
        SetError(error, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        // Removes the partly written picture. The reason is read first, while the file still holds
        // it.
        file.remove();
        return false;
    }
    return true;
}

QStringList WriteWindow(QWidget* window, QTabWidget* sheet, const QString& folder, const QString& prefix,
                        QString* error)
{
    if (window == nullptr || sheet == nullptr) {
        SetError(error, QStringLiteral("the browser has no window"));
        return {};
    }
    if (!MakeFolder(folder, error))
        return {};
    QStringList written;
    const int selected = sheet->currentIndex();
    for (int i = 0; i < sheet->count(); ++i) {
        // Selecting the page activates it as a user's click would, so the
        // picture shows the page filled.
        sheet->setCurrentIndex(i);
        // Lets pending layout and paint events run before the window is grabbed.
        QCoreApplication::processEvents();
        QString caption = sheet->tabText(i);
        caption.replace(QLatin1Char(' '), QLatin1Char('-'));
        // The second page, captioned "Class List", becomes page-2-Class-List.png, after the prefix
        // if there is one.
        const QString path = QDir(folder).filePath(QStringLiteral("%1page-%2-%3.png").arg(prefix).arg(i + 1).arg(caption));
        if (!SavePicture(window->grab(), path, error)) {
            // The cleared list signals the failure. Leaving by break rather than return still
            // restores the user's page below.
            written.clear();
            break;
        }
        written.append(path);
    }
    sheet->setCurrentIndex(selected);
    return written;
}

QTabWidget* SheetOf(QWidget* window)
{
    // Only direct children are searched, so a sheet nested deeper is not taken. Without a match
    // the result is null, which WriteWindow reports as having no window.
    return window->findChild<CComponentBrowserPropSheet*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

bool MakeFolder(const QString& folder, QString* error)
{
    std::error_code failure;
    // A folder that already exists is no failure, so repeated calls are fine.
    std::filesystem::create_directories(std::filesystem::path(folder.toStdString()), failure);
    if (!failure)
        return true;
    SetError(error, QStringLiteral("cannot make the folder: %1").arg(QString::fromStdString(failure.message())));
    return false;
}

QStringList WriteScreenshots(const CComponentBrowserFrame& frame, const QString& folder, QString* error)
{
    return WriteWindow(frame.GetWindow(), frame.GetSheet(), folder, QString(), error);
}

QStringList WriteAllScreenshots(const QString& folder, QString* error)
{
    const QList<QWidget*> windows = CComponentBrowserFrame::AllWindows();
    QStringList written;
    for (int k = 0; k < windows.size(); ++k) {
        // A single window gets no prefix, so its files are named as WriteScreenshots names them.
        // With two, browser-1- and browser-2- keep equal page names from overwriting each other.
        const QString prefix = windows.size() > 1 ? QStringLiteral("browser-%1-").arg(k + 1) : QString();
        const QStringList files = WriteWindow(windows[k], SheetOf(windows[k]), folder, prefix, error);
        if (files.isEmpty())
            return {};
        written += files;
    }
    return written;
}

} // namespace norv::browser
