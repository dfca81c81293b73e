// SPDX-License-Identifier: MIT
// What the sample module makes creatable: the host-side classes the framework
// asks for by name, and the test components and messages of the browser.
#include "AppConfig.h"
#include "Echo.h"
#include "Receivers.h"

#include "norv/messaging/StandardMessages.h"
#include "norv/object/ObjectFactory.h"

namespace norv::samples {
namespace {

using lorvat::ObjectFactoryClass;

// Defines static factory objects whose constructors run when the module loads; the variables are
// not used again by name. The first string of each is what callers pass to CreateComponent,
// CreateObject or CreateMessage, so it must match theirs exactly.
constexpr const char* kNotes = "No usage notes provided";

// CAppComponent creates this at start-up. Without it ToggleBrowser has no component to ask and
// stops with a report.
ObjectFactoryClass<AppConfig> s_AppConfig("CAppConfig", "Component", true, 2, 1,
                                          "Hands out the component browser", kNotes);
// CAppComponent::RequestAppFolderHandler makes its reply by this name and returns null if that
// fails.
ObjectFactoryClass<lorvat::StringReply> s_StringReply("StringReply", "Message", false, 2, 1,
                                                      "A text in answer to a request", kNotes);
// First of the two messages ToggleBrowser creates; without it the method returns before asking for
// the browser.
ObjectFactoryClass<lorvat::RequestBrowserMsg> s_RequestBrowser("RequestBrowserMsg", "Message", false, 2, 1,
                                                               "Asks for the browser component", kNotes);
// Sent once the browser is known, so without this class the browser is found but never told to
// toggle.
ObjectFactoryClass<lorvat::ToggleBrowserMsg> s_ToggleBrowser("ToggleBrowserMsg", "Message", false, 2, 1,
                                                             "Shows or hides the browser", kNotes);
// Echo creates its answers through this factory and the next one.
ObjectFactoryClass<lorvat::TestMessage> s_TestMessage("TestMessage", "Unspecified", false, 2, 1,
                                                      "A test message with an index", kNotes);
ObjectFactoryClass<lorvat::Test2Message> s_Test2Message("Test2Message", "Message", false, 2, 1,
                                                        "A test message", kNotes);
ObjectFactoryClass<lorvat::Test3Message> s_Test3Message("Test3Message", "Message", false, 2, 1,
                                                        "A test message", kNotes);
ObjectFactoryClass<DummyReceiver> s_DummyReceiver("CDummyReceiver", "Component", false, 2, 1,
                                                  "Accepts any message", kNotes);
ObjectFactoryClass<Echo> s_Echo("CEcho", "Component", false, 2, 1,
                                "Sends test messages back to their sender", kNotes);
ObjectFactoryClass<MessageBeep> s_MessageBeep("CMessageBeep", "Component", false, 2, 1,
                                              "Reports every message on the debug output", kNotes);

} // namespace
} // namespace norv::samples
