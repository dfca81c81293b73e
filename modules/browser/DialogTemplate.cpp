// SPDX-License-Identifier: MIT
#include "browser/DialogTemplate.h"

#include <array>

namespace norv::browser {
namespace {

using namespace ControlStyle;

// Shared by the three list views below; the object and message lists add NoLabelWrap to it.
constexpr unsigned kListStyle = Report | SingleSelection | SortAscending | Border;

// The list ends at 7 + 218 = 225, above the filter row that starts at 229. The combo box's 118
// units run past the page's 250 because, as in Win32, they include the dropped list. Each count
// ends 3 units before its label (308 + 18 = 326, label at 329), so keep both in step when moving
// one.
constexpr std::array kClassBrowserControls = {
    DialogControl{IDC_TYPE_FILTER, ControlKind::ComboBox, "", 26, 229, 89, 118, DropDownList | VerticalScroll},
    DialogControl{kNoControlId, ControlKind::Static, "Filter", 7, 230, 16, 8, None},
    DialogControl{IDC_CLASS_LIST, ControlKind::ListView, "List1", 7, 7, 436, 218, kListStyle},
    DialogControl{IDC_LOCAL_COUNT, ControlKind::Static, "365", 308, 231, 18, 9, AlignRight},
    DialogControl{kNoControlId, ControlKind::Static, "Local", 329, 231, 20, 10, None},
    DialogControl{IDC_DLL_COUNT, ControlKind::Static, "365", 360, 231, 17, 9, AlignRight},
    DialogControl{kNoControlId, ControlKind::Static, "DLL", 380, 231, 13, 10, None},
    DialogControl{IDC_TOTAL_COUNT, ControlKind::Static, "365", 400, 231, 19, 9, AlignRight},
    DialogControl{kNoControlId, ControlKind::Static, "Total", 422, 231, 21, 10, None},
};

// Ids are unique only within a page: the filter, the total and the list id recur in other tables,
// so look a control up through its own page.
constexpr std::array kObjectBrowserControls = {
    DialogControl{IDC_TYPE_FILTER, ControlKind::ComboBox, "", 27, 231, 89, 118, DropDown | Sorted | VerticalScroll},
    DialogControl{kNoControlId, ControlKind::Static, "Filter", 7, 233, 16, 8, None},
    DialogControl{IDC_OBJECT_LIST, ControlKind::ListView, "List1", 7, 7, 436, 218, kListStyle | NoLabelWrap},
    DialogControl{IDC_TOTAL_COUNT, ControlKind::Static, "365", 400, 231, 19, 9, AlignRight},
    DialogControl{kNoControlId, ControlKind::Static, "Total", 422, 231, 21, 10, None},
    DialogControl{IDC_PRINT_OBJECTS, ControlKind::PushButton, "Print Objects", 195, 229, 54, 17, None},
};

// The second button ends at 381 + 62 = 443, flush with the list's right edge at 7 + 436.
constexpr std::array kMessageLogControls = {
    DialogControl{IDC_POST_TEST, ControlKind::PushButton, "Post Test", 309, 227, 58, 16, None},
    DialogControl{IDC_SHOUT_TEST, ControlKind::PushButton, "Shout Test", 381, 227, 62, 16, None},
    DialogControl{IDC_OBJECT_LIST, ControlKind::ListView, "List1", 7, 7, 436, 188, kListStyle | NoLabelWrap},
};

constexpr std::array kBenchmarkControls = {
    DialogControl{IDC_BENCHMARK, ControlKind::PushButton, "Benchmark", 119, 211, 57, 15, None},
};

constexpr const char* kTemplateFont = "MS Sans Serif";

// Each span views an array above and takes its length from it, so adding a control needs no change
// here.
const std::array kTemplates = {
    DialogTemplate{IDD_CLASS_BROWSER, "Class Browser", 450, 250, kTemplateFont, 8, kClassBrowserControls},
    DialogTemplate{IDD_OBJECT_BROWSER, "Object Browser", 450, 250, kTemplateFont, 8, kObjectBrowserControls},
    DialogTemplate{IDD_MESSAGE_LOG, "Message Log", 450, 250, kTemplateFont, 8, kMessageLogControls},
    DialogTemplate{IDD_BENCHMARK, "Benchmark", 450, 250, kTemplateFont, 8, kBenchmarkControls},
};

} // namespace

// The result points into the static table: it stays valid and is not the caller's to delete.
const DialogTemplate* FindDialogTemplate(int id)
{
    // Iterating by reference matters, since the address of a copy would dangle after return.
    for (const DialogTemplate& dialog : kTemplates) {
        if (dialog.id == id)
            return &dialog;
    }
    // Ids have gaps: 201, for example, matches no entry and ends here.
    return nullptr;
}

} // namespace norv::browser
