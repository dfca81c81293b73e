// SPDX-License-Identifier: MIT
#pragma once

#include <span>

namespace norv::browser {

// The browser's pages are laid out by dialog templates, kept here as data:
// each control with its id, kind, text, and rectangle in dialog units.
// DialogBuilder turns a template into widgets. The tables are constant and may
// be read on any thread.

enum class ControlKind {
    Static,
    PushButton,
    ComboBox,
    ListView,
};

// Style bits of a control; which bits mean something depends on its kind.
namespace ControlStyle {
inline constexpr unsigned None = 0;
inline constexpr unsigned AlignRight = 1u << 0;       // static: text flush right
inline constexpr unsigned DropDownList = 1u << 1;     // combo box: choose from the list only
inline constexpr unsigned DropDown = 1u << 2;         // combo box: editable field with a list
inline constexpr unsigned Sorted = 1u << 3;           // combo box: entries kept in order
inline constexpr unsigned VerticalScroll = 1u << 4;   // combo box: list scrolls
inline constexpr unsigned Report = 1u << 5;           // list view: rows and columns
inline constexpr unsigned SingleSelection = 1u << 6;  // list view
inline constexpr unsigned SortAscending = 1u << 7;    // list view
inline constexpr unsigned NoLabelWrap = 1u << 8;      // list view
inline constexpr unsigned Border = 1u << 9;           // list view
} // namespace ControlStyle

// Id of controls that nothing addresses (labels).
inline constexpr int kNoControlId = -1;

// Templates.
inline constexpr int IDD_CLASS_BROWSER = 200;
inline constexpr int IDD_OBJECT_BROWSER = 202;
inline constexpr int IDD_MESSAGE_LOG = 203;
inline constexpr int IDD_BENCHMARK = 204;

// Controls; an id names the same role on every page that has it.
inline constexpr int IDC_OBJECT_LIST = 2001;
inline constexpr int IDC_TYPE_FILTER = 2002;
inline constexpr int IDC_CLASS_LIST = 2003;
inline constexpr int IDC_POST_TEST = 2004;
inline constexpr int IDC_SHOUT_TEST = 2006;
inline constexpr int IDC_LOCAL_COUNT = 2007;
inline constexpr int IDC_DLL_COUNT = 2008;
inline constexpr int IDC_TOTAL_COUNT = 2009;
inline constexpr int IDC_BENCHMARK = 2010;
inline constexpr int IDC_PRINT_OBJECTS = 2012;

struct DialogControl {
    int id;
    ControlKind kind;
    const char* text;
    // Rectangle in dialog units: left, top, width, height.
    int x;
    int y;
    int cx;
    int cy;
    unsigned style;
};

struct DialogTemplate {
    int id;
    const char* caption;
    // Size in dialog units.
    int cx;
    int cy;
    // The face the template asks for; DialogBuilder substitutes a font that
    // is present here (see DialogBuilder::TemplateFont).
    const char* fontName;
    int fontPointSize;
    std::span<const DialogControl> controls;
};

// The template with that id, or null when there is none.
const DialogTemplate* FindDialogTemplate(int id);

} // namespace norv::browser
