// SPDX-License-Identifier: MIT
#pragma once

#include <QSize>
#include <QWidget>

namespace norv::browser {

// One page of a PropertySheet, laid out by a dialog template: the template's
// controls are built with the page, and the template's caption names the tab.
// The sheet initialises a page the first time it becomes the active page
// (OnInitDialog) and tells it of every activation (OnSetActive). GUI thread
// only, like every widget.
class PropertyPage : public QWidget {
    Q_OBJECT

public:
    explicit PropertyPage(int templateId, QWidget* parent = nullptr);
    PropertyPage(const PropertyPage&) = delete;
    PropertyPage& operator=(const PropertyPage&) = delete;
    ~PropertyPage() override;

    int TemplateId() const { return m_TemplateId; }

    // The template's size, where the page starts and the least it takes;
    // sheets size themselves from it.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Called by the sheet when the page becomes active: initialises the page
    // once, then reports the activation. Returns OnSetActive's result.
    bool Activate();
    bool IsDialogInitialized() const { return m_DialogInitialized; }

protected:
    // Keeps the controls placed as the page grows and shrinks.
    void resizeEvent(QResizeEvent* event) override;

    // Once, before the first activation. The default does nothing and
    // returns true.
    virtual bool OnInitDialog();
    // At every activation. The default does nothing and returns true.
    virtual bool OnSetActive();

private:
    const int m_TemplateId;
    bool m_DialogInitialized = false;
};

} // namespace norv::browser
