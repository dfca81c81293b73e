// SPDX-License-Identifier: MIT
#include "browser/PropertyPage.h"

#include "browser/DialogBuilder.h"

#include <stdexcept>
#include <string>

namespace norv::browser {
namespace {

// Builds a page's controls from a dialog template during construction and lays them out again on
// every resize. Activate runs the OnInitDialog hook on its first call only and the OnSetActive
// hook on every call.
const DialogTemplate& TemplateOf(int templateId)
{
    const DialogTemplate* dialog = FindDialogTemplate(templateId);
    if (dialog == nullptr)
        throw std::invalid_argument("no dialog template " + std::to_string(templateId));
    return *dialog;
}

} // namespace

PropertyPage::PropertyPage(int templateId, QWidget* parent) : QWidget(parent), m_TemplateId(templateId)
{
    // TemplateOf runs first, so an unknown id throws out of the constructor before any control is
    // built.
    DialogBuilder::Build(TemplateOf(templateId), this);
}

PropertyPage::~PropertyPage() = default;

QSize PropertyPage::sizeHint() const
{
    return minimumSize();
}

QSize PropertyPage::minimumSizeHint() const
{
    return minimumSize();
}

void PropertyPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    DialogBuilder::Relayout(this);
}

bool PropertyPage::Activate()
{
    if (!m_DialogInitialized) {
        // Set before the hook runs, so an Activate made from inside OnInitDialog does not
        // initialise again.
        m_DialogInitialized = true;
        OnInitDialog();
    }
    return OnSetActive();
}

bool PropertyPage::OnInitDialog()
{
    return true;
}

bool PropertyPage::OnSetActive()
{
    return true;
}

} // namespace norv::browser
