// SPDX-License-Identifier: MIT
#include "browser/DialogBuilder.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <vector>

namespace norv::browser {
namespace {

// Controls are found again by this name, built from the id.
QString ControlObjectName(int id)
{
    return QStringLiteral("control%1").arg(id);
}

// Win32's MulDiv for the non-negative values of dialog geometry: the exact
// product, rounded to nearest.
int MulDiv(int value, int numerator, int denominator)
{
    const long long product = static_cast<long long>(value) * numerator;
    return static_cast<int>((product + denominator / 2) / denominator);
}

QWidget* CreateStatic(const DialogControl& control, QWidget* page)
{
    auto* label = new QLabel(QString::fromUtf8(control.text), page);
    const Qt::Alignment horizontal = (control.style & ControlStyle::AlignRight) ? Qt::AlignRight : Qt::AlignLeft;
    label->setAlignment(horizontal | Qt::AlignTop);
    return label;
}

QWidget* CreateComboBox(const DialogControl& control, QWidget* page, const QRect& area)
{
    auto* combo = new QComboBox(page);
    combo->setEditable((control.style & ControlStyle::DropDown) != 0);
    if (control.style & ControlStyle::Sorted)
        combo->setInsertPolicy(QComboBox::InsertAlphabetically);
    // A combo box's template height includes its drop-down list; the field
    // itself is as tall as the font needs.
    const int fieldHeight = combo->sizeHint().height();
    const int rowHeight = QFontMetrics(page->font()).height();
    combo->setMaxVisibleItems(std::max(1, (area.height() - fieldHeight) / std::max(1, rowHeight)));
    combo->setGeometry(area.x(), area.y(), area.width(), fieldHeight);
    return combo;
}

QWidget* CreateListView(const DialogControl& control, QWidget* page)
{
    auto* list = new QTreeWidget(page);
    // The text of a list control names the window; a report list shows none.
    list->setWindowTitle(QString::fromUtf8(control.text));
    list->setColumnCount(0);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode((control.style & ControlStyle::SingleSelection) ? QAbstractItemView::SingleSelection
                                                                           : QAbstractItemView::ExtendedSelection);
    list->setWordWrap((control.style & ControlStyle::NoLabelWrap) == 0);
    list->setHeaderHidden((control.style & ControlStyle::Report) == 0);
    list->header()->setSectionsMovable(false);
    list->header()->setStretchLastSection(false);
    // The pages order their rows themselves; Qt's own sorting would start
    // from its own idea of the first order. Switching it off also makes the
    // headings unclickable, so they are made clickable after.
    list->setSortingEnabled(false);
    list->header()->setSectionsClickable(true);
    list->setFrameShape((control.style & ControlStyle::Border) ? QFrame::StyledPanel : QFrame::NoFrame);
    return list;
}

const char* const kTemplateGeometry = "norvTemplateGeometry";
const char* const kAnchors = "norvAnchors";
const char* const kTemplateSize = "norvTemplateSize";

// Where a control goes when its page grows: lists take the room, controls in
// the lower half stay with the bottom edge and those in the right half with
// the right edge.
unsigned DefaultAnchors(ControlKind kind, const QRect& area, QSize pageSize)
{
    if (kind == ControlKind::ListView)
        return DialogBuilder::StretchWidth | DialogBuilder::StretchHeight;
    unsigned anchors = 0;
    if (area.top() > pageSize.height() / 2)
        anchors |= DialogBuilder::FollowBottom;
    if (area.left() > pageSize.width() / 2)
        anchors |= DialogBuilder::FollowRight;
    return anchors;
}

} // namespace

QFont DialogBuilder::TemplateFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QSize DialogBuilder::BaseUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int alphabet = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return QSize((alphabet / 26 + 1) / 2, metrics.height());
}

QRect DialogBuilder::MapDialogRect(int x, int y, int cx, int cy, QSize baseUnits)
{
    const int left = MulDiv(x, baseUnits.width(), 4);
    const int right = MulDiv(x + cx, baseUnits.width(), 4);
    const int top = MulDiv(y, baseUnits.height(), 8);
    const int bottom = MulDiv(y + cy, baseUnits.height(), 8);
    return QRect(left, top, right - left, bottom - top);
}

void DialogBuilder::Build(const DialogTemplate& dialog, QWidget* page)
{
    page->setFont(TemplateFont());
    page->setWindowTitle(QString::fromUtf8(dialog.caption));
    const QSize units = BaseUnits(page->font());
    // The template's size is where the page starts and the least it needs.
    const QSize size = MapDialogRect(0, 0, dialog.cx, dialog.cy, units).size();
    page->setProperty(kTemplateSize, size);
    page->setMinimumSize(size);
    page->resize(size);

    for (const DialogControl& control : dialog.controls) {
        const QRect area = MapDialogRect(control.x, control.y, control.cx, control.cy, units);
        QWidget* widget = nullptr;
        switch (control.kind) {
        case ControlKind::Static:
            widget = CreateStatic(control, page);
            widget->setGeometry(area);
            break;
        case ControlKind::PushButton:
            widget = new QPushButton(QString::fromUtf8(control.text), page);
            widget->setGeometry(area);
            break;
        case ControlKind::ComboBox:
            widget = CreateComboBox(control, page, area);
            break;
        case ControlKind::ListView:
            widget = CreateListView(control, page);
            widget->setGeometry(area);
            break;
        }
        if (control.id != kNoControlId)
            widget->setObjectName(ControlObjectName(control.id));
        SetAnchors(widget, DefaultAnchors(control.kind, area, size));
    }
    OrderTabs(page);
}

void DialogBuilder::SetAnchors(QWidget* control, unsigned anchors)
{
    control->setProperty(kTemplateGeometry, control->geometry());
    control->setProperty(kAnchors, anchors);
}

void DialogBuilder::Relayout(QWidget* page)
{
    const QSize start = page->property(kTemplateSize).toSize();
    if (!start.isValid())
        return;
    const int grownX = std::max(0, page->width() - start.width());
    const int grownY = std::max(0, page->height() - start.height());
    for (QWidget* control : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QVariant anchored = control->property(kAnchors);
        if (!anchored.isValid())
            continue;
        const unsigned anchors = anchored.toUInt();
        QRect area = control->property(kTemplateGeometry).toRect();
        if (anchors & StretchWidth)
            area.setWidth(area.width() + grownX);
        if (anchors & StretchHeight)
            area.setHeight(area.height() + grownY);
        if (anchors & FollowRight)
            area.translate(grownX, 0);
        if (anchors & FollowBottom)
            area.translate(0, grownY);
        control->setGeometry(area);
    }
}

// Rows from the top, each from the left: controls whose tops lie above the
// middle of a row's first control share its row.
void DialogBuilder::OrderTabs(QWidget* page)
{
    std::vector<QWidget*> controls;
    for (QWidget* control : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (control->focusPolicy() & Qt::TabFocus)
            controls.push_back(control);
    }
    std::stable_sort(controls.begin(), controls.end(),
                     [](const QWidget* a, const QWidget* b) { return a->y() < b->y(); });
    for (auto row = controls.begin(); row != controls.end();) {
        const int middle = (*row)->geometry().center().y();
        auto end = std::find_if(row, controls.end(), [middle](const QWidget* c) { return c->y() > middle; });
        std::stable_sort(row, end, [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
        row = end;
    }
    // A widget given a parent joins the end of its window's focus chain, so
    // giving each its parent again, in order, makes the chain. (Qt 6.4's
    // QWidget::setTabOrder leaves a chain like this one unchanged.)
    for (QWidget* control : controls) {
        const bool hidden = control->isHidden();
        control->setParent(nullptr);
        control->setParent(page);
        control->setHidden(hidden);
    }
}

QWidget* DialogBuilder::FindControl(const QWidget* page, int id)
{
    if (page == nullptr || id == kNoControlId)
        return nullptr;
    return page->findChild<QWidget*>(ControlObjectName(id), Qt::FindDirectChildrenOnly);
}

} // namespace norv::browser
