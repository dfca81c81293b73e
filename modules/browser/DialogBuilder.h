// SPDX-License-Identifier: MIT
#pragma once

#include "browser/DialogTemplate.h"

#include <QFont>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace norv::browser {

// Turns a dialog template into widgets placed where the template puts them.
// Dialog units scale with the template's font the way Win32 scales them: a
// horizontal unit is a quarter of the font's average character width, a
// vertical unit an eighth of its height. Static operations; GUI thread only
// (they create and read widgets).
class DialogBuilder {
public:
    DialogBuilder() = delete;

    // The font every page is laid out with. The templates name a face this
    // platform lacks; a fixed pixel size without hinting keeps the metrics,
    // and so every window size, the same on every machine and screen.
    static QFont TemplateFont();

    // Average character width and height of the font in pixels: the width
    // is half of (advance of "A".."Z" "a".."z" / 26, plus 1), as Win32 takes it.
    static QSize BaseUnits(const QFont& font);

    // A rectangle in dialog units in pixels. Each edge is scaled on its own,
    // rounded to nearest, so that neighbouring controls still meet.
    static QRect MapDialogRect(int x, int y, int cx, int cy, QSize baseUnits);

    // Gives the page the template's font, caption (as window title) and
    // starting size, which is also its least, and creates one child widget per
    // control at its place: labels, push buttons, combo boxes and report lists
    // (QLabel, QPushButton, QComboBox, QTreeWidget). A list starts with no
    // columns and is never sorted by Qt; its headings are clickable. The Tab
    // key visits the controls in reading order (OrderTabs).
    static void Build(const DialogTemplate& dialog, QWidget* page);

    // How a control follows its page when the page is larger than its
    // template: by default lists grow with it, and the other controls keep
    // their distance to the bottom edge when they lie in the lower half, to
    // the right edge when they lie in the right half.
    enum Anchor : unsigned {
        FollowRight = 1u << 0,
        FollowBottom = 1u << 1,
        StretchWidth = 1u << 2,
        StretchHeight = 1u << 3,
    };
    // Records the control's present geometry as its place at the template's
    // size, and how it follows the page. For controls a page adds itself.
    static void SetAnchors(QWidget* control, unsigned anchors);
    // Adds a control of the page's own beyond its template: named, placed at
    // a rectangle in dialog units as the template's controls are, and
    // following the page as the anchors say.
    template <class T>
    static T* AddControl(QWidget* page, const char* name, int x, int y, int cx, int cy, unsigned anchors)
    {
        auto* control = new T(page);
        control->setObjectName(QString::fromUtf8(name));
        control->setGeometry(MapDialogRect(x, y, cx, cy, BaseUnits(page->font())));
        SetAnchors(control, anchors);
        return control;
    }
    // Places the page's controls for the page's present size.
    static void Relayout(QWidget* page);
    // Chains the page's focusable controls in reading order: rows from the
    // top, each from the left.
    static void OrderTabs(QWidget* page);

    // The control with that id among the page's children, or null.
    static QWidget* FindControl(const QWidget* page, int id);

    template <class T>
    static T* Control(const QWidget* page, int id)
    {
        return qobject_cast<T*>(FindControl(page, id));
    }
};

} // namespace norv::browser
