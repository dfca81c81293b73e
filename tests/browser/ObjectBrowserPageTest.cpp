// SPDX-License-Identifier: MIT
#include "browser/ObjectBrowserPage.h"

#include "browser/DialogBuilder.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace norv::browser {
namespace {

// What a user can see of the page.
struct Shown {
    int rows;
    int columns;
    int entries;
    QString filter;
    QString total;
    bool operator==(const Shown&) const = default;
};

Shown ShownBy(const QWidget& page)
{
    return {DialogBuilder::Control<QTreeWidget>(&page, IDC_OBJECT_LIST)->topLevelItemCount(),
            DialogBuilder::Control<QTreeWidget>(&page, IDC_OBJECT_LIST)->columnCount(),
            DialogBuilder::Control<QComboBox>(&page, IDC_TYPE_FILTER)->count(),
            DialogBuilder::Control<QComboBox>(&page, IDC_TYPE_FILTER)->currentText(),
            DialogBuilder::Control<QLabel>(&page, IDC_TOTAL_COUNT)->text()};
}

TEST(ObjectBrowserPage, ShowsItsTemplateAsIsAndPrintObjectsChangesNothing)
{
    CObjectBrowserPage page;
    page.Activate();
    EXPECT_EQ(page.windowTitle(), QStringLiteral("Object Browser"));
    const Shown before = ShownBy(page);
    EXPECT_EQ(before, (Shown{0, 0, 0, QString(), QStringLiteral("365")}));
    DialogBuilder::Control<QPushButton>(&page, IDC_PRINT_OBJECTS)->click();
    EXPECT_EQ(ShownBy(page), before);
}

TEST(ObjectBrowserPage, IsCreatableByClass)
{
    std::unique_ptr<QObject> page(CObjectBrowserPage::staticMetaObject.newInstance());
    ASSERT_NE(qobject_cast<CObjectBrowserPage*>(page.get()), nullptr);
}

} // namespace
} // namespace norv::browser
