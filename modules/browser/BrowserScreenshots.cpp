// SPDX-License-Identifier: MIT
#include "browser/BrowserScreenshots.h"

#include "browser/ComponentBrowserFrame.h"
#include "browser/ComponentBrowserPropSheet.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>

namespace norv::browser {
namespace {

QStringList WriteWindow(QWidget* window, QTabWidget* sheet, const QString& folder, const QString& prefix)
{
    if (window == nullptr || sheet == nullptr || !QDir().mkpath(folder))
        return {};
    QStringList written;
    const int selected = sheet->currentIndex();
    for (int i = 0; i < sheet->count(); ++i) {
        // Selecting the page activates it as a user's click would, so the
        // picture shows the page filled.
        sheet->setCurrentIndex(i);
        QCoreApplication::processEvents();
        QString caption = sheet->tabText(i);
        caption.replace(QLatin1Char(' '), QLatin1Char('-'));
        const QString path = QDir(folder).filePath(QStringLiteral("%1page-%2-%3.png").arg(prefix).arg(i + 1).arg(caption));
        if (!window->grab().save(path, "PNG")) {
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
    return window->findChild<CComponentBrowserPropSheet*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

QStringList WriteScreenshots(const CComponentBrowserFrame& frame, const QString& folder)
{
    return WriteWindow(frame.GetWindow(), frame.GetSheet(), folder, QString());
}

QStringList WriteAllScreenshots(const QString& folder)
{
    const QList<QWidget*> windows = CComponentBrowserFrame::AllWindows();
    QStringList written;
    for (int k = 0; k < windows.size(); ++k) {
        const QString prefix = windows.size() > 1 ? QStringLiteral("browser-%1-").arg(k + 1) : QString();
        const QStringList files = WriteWindow(windows[k], SheetOf(windows[k]), folder, prefix);
        if (files.isEmpty())
            return {};
        written += files;
    }
    return written;
}

} // namespace norv::browser
