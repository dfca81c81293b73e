// SPDX-License-Identifier: MIT
#include "browser/DialogBuilder.h"

#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace norv::browser {
namespace {

// Checks that dialog templates, whose sizes are in dialog units, become Qt pages with the right
// controls at the right pixels. The tests first fix the font and its base units, then the
// unit-to-pixel mapping, then the template data, and the later ones rely on those results when
// they compare built widgets. Pages are built afresh for each case and are never shown, so no
// state passes between tests. The ids listed here drive the loops that cover every template, so a
// template left out of the list misses the font, placement and text-fit checks.
const int kTemplateIds[] = {IDD_CLASS_BROWSER, IDD_OBJECT_BROWSER, IDD_MESSAGE_LOG, IDD_BENCHMARK};

// The caller owns the page, and the page owns the controls as its Qt children, so everything goes
// when the pointer does. The id must belong to a known template: the lookup returns null for
// others and its result is dereferenced unchecked.
std::unique_ptr<QWidget> BuiltPage(int id)
{
    auto page = std::make_unique<QWidget>();
    DialogBuilder::Build(*FindDialogTemplate(id), page.get());
    return page;
}

TEST(DialogBuilder, TemplateFontIsPresentAndGivesFixedBaseUnits)
{
    const QFont font = DialogBuilder::TemplateFont();
    // QFontInfo reports the font Qt really resolved, while QFont would just repeat the family that
    // was asked for; a silent substitution therefore fails here.
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("DejaVu Sans"));
    // Without the font Qt draws boxes; every character of every template must have a glyph.
    const QFontMetrics metrics(font);
    for (int id : kTemplateIds) {
        for (const DialogControl& control : FindDialogTemplate(id)->controls) {
            for (QChar c : QString::fromUtf8(control.text))
                EXPECT_TRUE(metrics.inFont(c)) << control.text;
        }
    }
    // The window size follows from these; they must not depend on the machine.
    EXPECT_EQ(DialogBuilder::BaseUnits(font), QSize(7, 13));
}

// Edges are rounded, not sizes: left and right are mapped separately and the width is their
// difference. A horizontal unit is 7/4 px and a vertical one 13/8 px.
TEST(DialogBuilder, MapsEachEdgeRoundedToNearest)
{
    struct Row {
        int x, y, cx, cy;
        QRect pixels;
    };
    const QSize units(7, 13);
    // The third row tells the two ways of rounding apart: top 7 maps to 11.375, so 11, and bottom
    // 225 to 365.625, so 366, which gives a height of 355. Rounding the height alone, 218 * 13/8 =
    // 354.25, would give 354. The first row is the full page: 787.5 goes up to 788 and 406.25 down
    // to 406.
    const Row rows[] = {
        {0, 0, 450, 250, QRect(0, 0, 788, 406)},
        // Edges at 1.75 and 3.5 px across, 1.625 and 3.25 px down.
        {1, 1, 1, 1, QRect(2, 2, 2, 1)},
        {7, 7, 436, 218, QRect(12, 11, 763, 355)},
        {26, 229, 89, 118, QRect(46, 372, 155, 192)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(DialogBuilder::MapDialogRect(row.x, row.y, row.cx, row.cy, units), row.pixels)
            << row.x << "," << row.y << "," << row.cx << "," << row.cy;
}

// Looks at the template data alone, with no widget built. Each template is checked for its
// caption, size and number of controls, and one sample control stands for the rest; the sample's
// style is not compared.
TEST(DialogBuilder, TemplatesHoldTheirControls)
{
    struct Row {
        int dialog;
        const char* caption;
        std::size_t count;
        DialogControl sample;
    };
    const Row rows[] = {
        {IDD_CLASS_BROWSER, "Class Browser", 9,
         {IDC_CLASS_LIST, ControlKind::ListView, "List1", 7, 7, 436, 218, 0}},
        {IDD_OBJECT_BROWSER, "Object Browser", 6,
         {IDC_PRINT_OBJECTS, ControlKind::PushButton, "Print Objects", 195, 229, 54, 17, 0}},
        {IDD_MESSAGE_LOG, "Message Log", 3, {IDC_SHOUT_TEST, ControlKind::PushButton, "Shout Test", 381, 227, 62, 16, 0}},
        {IDD_BENCHMARK, "Benchmark", 1, {IDC_BENCHMARK, ControlKind::PushButton, "Benchmark", 119, 211, 57, 15, 0}},
    };
    for (const Row& row : rows) {
        const DialogTemplate* dialog = FindDialogTemplate(row.dialog);
        ASSERT_NE(dialog, nullptr);
        EXPECT_STREQ(dialog->caption, row.caption);
        EXPECT_EQ(dialog->cx, 450);
        EXPECT_EQ(dialog->cy, 250);
        EXPECT_EQ(dialog->controls.size(), row.count);
        // Without this flag a template lacking the sample's id would pass, because the loop would
        // skip every entry and compare nothing.
        bool found = false;
        for (const DialogControl& c : dialog->controls) {
            if (c.id != row.sample.id)
                continue;
            found = true;
            EXPECT_EQ(c.kind, row.sample.kind);
            EXPECT_STREQ(c.text, row.sample.text);
            EXPECT_EQ(QRect(c.x, c.y, c.cx, c.cy), QRect(row.sample.x, row.sample.y, row.sample.cx, row.sample.cy));
        }
        EXPECT_TRUE(found) << row.caption;
    }
    // An id without a template gives null, not some default template.
    EXPECT_EQ(FindDialogTemplate(201), nullptr);
}

// The control built for the template's entry: by its id, or a label by its text.
QWidget* ControlOf(const QWidget& page, const DialogControl& control)
{
    // Entries with kNoControlId cannot be looked up by id, so they fall through to the search by
    // text.
    if (control.id != kNoControlId)
        return DialogBuilder::FindControl(&page, control.id);
    for (QLabel* label : page.findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        // The empty object name keeps out labels that were given a name, even if they show the
        // same text. Of two unnamed labels with equal text the first is returned for both entries,
        // so such a pair would have to be told apart in another way.
        if (label->objectName().isEmpty() && label->text() == QString::fromUtf8(control.text))
            return label;
    }
    return nullptr;
}

// Every control stands where its template puts it, is of its kind and shows
// its text; the page is the template's size and carries its caption.
TEST(DialogBuilder, BuildsEveryControlAtItsPlace)
{
    for (int id : kTemplateIds) {
        const DialogTemplate& dialog = *FindDialogTemplate(id);
        const auto page = BuiltPage(id);
        // The units come from the built page's own font, so the expected rectangles match only if
        // the builder gave the page the template font.
        const QSize units = DialogBuilder::BaseUnits(page->font());
        EXPECT_EQ(page->size(), QSize(788, 406));
        EXPECT_EQ(page->windowTitle(), QString::fromUtf8(dialog.caption));

        // Direct children only: combo boxes and lists have inner widgets of their own, which would
        // spoil the comparison with the template's count.
        const QList<QWidget*> widgets = page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        ASSERT_EQ(static_cast<std::size_t>(widgets.size()), dialog.controls.size()) << dialog.caption;
        for (std::size_t i = 0; i < dialog.controls.size(); ++i) {
            const DialogControl& control = dialog.controls[i];
            QWidget* widget = ControlOf(*page, control);
            ASSERT_NE(widget, nullptr) << dialog.caption << " control " << i;
            const QRect area = DialogBuilder::MapDialogRect(control.x, control.y, control.cx, control.cy, units);
            const QString text = QString::fromUtf8(control.text);
            SCOPED_TRACE(std::string(dialog.caption) + " control " + std::to_string(i));
            switch (control.kind) {
            case ControlKind::Static: {
                auto* label = qobject_cast<QLabel*>(widget);
                ASSERT_NE(label, nullptr);
                EXPECT_EQ(label->text(), text);
                EXPECT_EQ(widget->geometry(), area);
                const bool right = (control.style & ControlStyle::AlignRight) != 0;
                // The mask drops the vertical alignment bits, so only left or right is compared.
                EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, right ? Qt::AlignRight : Qt::AlignLeft);
                break;
            }
            case ControlKind::PushButton: {
                auto* button = qobject_cast<QPushButton*>(widget);
                ASSERT_NE(button, nullptr);
                EXPECT_EQ(button->text(), text);
                EXPECT_EQ(widget->geometry(), area);
                break;
            }
            case ControlKind::ComboBox: {
                auto* combo = qobject_cast<QComboBox*>(widget);
                ASSERT_NE(combo, nullptr);
                // The DropDown style bit is what makes the combo box editable; without it the user
                // can only pick from the list.
                EXPECT_EQ(combo->isEditable(), (control.style & ControlStyle::DropDown) != 0);
                EXPECT_EQ(combo->count(), 0);
                // The template's height includes the drop-down list.
                EXPECT_EQ(widget->geometry().topLeft(), area.topLeft());
                EXPECT_EQ(widget->width(), area.width());
                // The height is not compared with the mapped area; it is enough that the closed
                // box does not run past the bottom of the page.
                EXPECT_LE(widget->geometry().bottom(), page->height());
                break;
            }
            case ControlKind::ListView: {
                auto* list = qobject_cast<QTreeWidget*>(widget);
                ASSERT_NE(list, nullptr);
                EXPECT_EQ(widget->geometry(), area);
                EXPECT_EQ(list->topLevelItemCount(), 0);
                // A new QTreeWidget starts with one column, so zero means the builder has cleared
                // it and whoever fills the list must set the columns first.
                EXPECT_EQ(list->columnCount(), 0);
                EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
                // Qt's own sorting is off while header sections stay clickable, so a click is
                // reported without reordering the rows by itself.
                EXPECT_FALSE(list->isSortingEnabled());
                EXPECT_FALSE(list->isHeaderHidden());
                EXPECT_TRUE(list->header()->sectionsClickable());
                break;
            }
            }
        }
    }
}

// With the substituted font the texts still fit where the templates put
// them, so nothing is cut off.
TEST(DialogBuilder, TextsFitTheirControls)
{
    for (int id : kTemplateIds) {
        const auto page = BuiltPage(id);
        const QFontMetrics metrics(page->font());
        for (QLabel* label : page->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width()) << label->text().toStdString();
            EXPECT_LE(metrics.height(), label->height()) << label->text().toStdString();
        }
        // Buttons need at least one pixel to spare, where a label may be filled exactly.
        for (QPushButton* button : page->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
            EXPECT_LT(metrics.horizontalAdvance(button->text()), button->width()) << button->text().toStdString();
    }
}

// Lookups fail with null in each case: an id from another template, the marker for no id, a null
// page, and a control that exists but is of another type than the one asked for.
TEST(DialogBuilder, FindsNoControlForUnknownIdsOrLabels)
{
    const auto page = BuiltPage(IDD_CLASS_BROWSER);
    EXPECT_EQ(DialogBuilder::FindControl(page.get(), IDC_PRINT_OBJECTS), nullptr);
    EXPECT_EQ(DialogBuilder::FindControl(page.get(), kNoControlId), nullptr);
    EXPECT_EQ(DialogBuilder::FindControl(nullptr, IDC_CLASS_LIST), nullptr);
    EXPECT_NE(DialogBuilder::Control<QComboBox>(page.get(), IDC_TYPE_FILTER), nullptr);
    EXPECT_EQ(DialogBuilder::Control<QLabel>(page.get(), IDC_TYPE_FILTER), nullptr);
}

// A larger page gives its list the room; the row below the list stays at
// the bottom, the controls of the right half stay at the right edge.
TEST(DialogBuilder, GrownPageStretchesItsListAndKeepsTheBottomRowAtTheEdges)
{
    const auto page = BuiltPage(IDD_CLASS_BROWSER);
    EXPECT_EQ(page->minimumSize(), QSize(788, 406));
    QWidget* list = DialogBuilder::FindControl(page.get(), IDC_CLASS_LIST);
    QWidget* filter = DialogBuilder::FindControl(page.get(), IDC_TYPE_FILTER);
    QWidget* total = DialogBuilder::FindControl(page.get(), IDC_TOTAL_COUNT);
    const QRect listBefore = list->geometry();
    const QRect filterBefore = filter->geometry();
    const QRect totalBefore = total->geometry();

    page->resize(988, 556);
    // Qt holds back the resize event of a hidden widget until it is shown, so the layout is
    // requested directly.
    DialogBuilder::Relayout(page.get());
    // The page grew by 988 - 788 = 200 and 556 - 406 = 150 px. The list keeps its top left corner
    // and takes both amounts, the filter only moves down, and the total moves down and right.
    EXPECT_EQ(list->geometry(), listBefore.adjusted(0, 0, 200, 150));
    EXPECT_EQ(filter->geometry(), filterBefore.translated(0, 150));
    EXPECT_EQ(total->geometry(), totalBefore.translated(200, 150));

    // Going back to the template size must restore the exact rectangles, so growing and shrinking
    // leaves no drift behind.
    page->resize(788, 406);
    DialogBuilder::Relayout(page.get());
    EXPECT_EQ(list->geometry(), listBefore);
    EXPECT_EQ(total->geometry(), totalBefore);
}

// The Tab key reads a page as its user does: rows from the top, each from
// the left, whatever order the template lists them in.
TEST(DialogBuilder, FocusChainFollowsTheReadingOrder)
{
    struct Row {
        int templateId;
        std::vector<int> order;
    };
    for (const Row& row : {Row{IDD_CLASS_BROWSER, {IDC_CLASS_LIST, IDC_TYPE_FILTER}},
                           Row{IDD_OBJECT_BROWSER, {IDC_OBJECT_LIST, IDC_TYPE_FILTER, IDC_PRINT_OBJECTS}},
                           Row{IDD_MESSAGE_LOG, {IDC_OBJECT_LIST, IDC_POST_TEST, IDC_SHOUT_TEST}}}) {
        const auto page = BuiltPage(row.templateId);
        std::vector<int> chain;
        // The focus chain is a ring, so the walk ends when it comes back to the page. It also
        // passes widgets that are not in the expected order, such as labels and the inner parts of
        // lists; those match no id and are skipped.
        for (QWidget* w = page->nextInFocusChain(); w != page.get(); w = w->nextInFocusChain()) {
            for (int id : row.order) {
                if (DialogBuilder::FindControl(page.get(), id) == w)
                    chain.push_back(id);
            }
        }
        // Comparing whole vectors catches a control that is missing from the chain as well as one
        // in the wrong place.
        EXPECT_EQ(chain, row.order) << row.templateId;
    }
}

} // namespace
} // namespace norv::browser
