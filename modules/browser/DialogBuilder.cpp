// SPDX-License-Identifier: MIT
#include "browser/DialogBuilder.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>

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
    list->header()->setSectionsClickable(true);
    list->header()->setSectionsMovable(false);
    list->header()->setStretchLastSection(false);
    // The pages order their rows themselves; Qt's own sorting would start
    // from its own idea of the first order.
    list->setSortingEnabled(false);
    list->setFrameShape((control.style & ControlStyle::Border) ? QFrame::StyledPanel : QFrame::NoFrame);
    return list;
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
    page->setFixedSize(MapDialogRect(0, 0, dialog.cx, dialog.cy, units).size());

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
    }
}

QWidget* DialogBuilder::FindControl(const QWidget* page, int id)
{
    if (page == nullptr || id == kNoControlId)
        return nullptr;
    return page->findChild<QWidget*>(ControlObjectName(id), Qt::FindDirectChildrenOnly);
}

} // namespace norv::browser
