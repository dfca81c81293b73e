// SPDX-License-Identifier: MIT
#include "FrameworkFixture.h"
#include "SchedulerFixture.h"

#include "norv/app/Module.h"
#include "norv/app/Schema.h"
#include "norv/object/HoldPtr.h"

#include <gtest/gtest.h>

namespace lorvat::test {
namespace {

// A schema that fills in the three hooks, to show that the framework calls
// none of them, and reads the shared filter manager.
class HookedSchema : public CSchema {
public:
    HookedSchema() : CSchema("hooked") {}
    // Static, because the pointer belongs to the class and not to one schema; load() reads it in a
    // single step.
    static CFilterManager* FilterManager() { return s_FilterManager.load(); }

    // Each hook appends its own name, so a failing comparison with the empty text tells which
    // hooks ran and in what order.
    Trace m_Hooks;

protected:
    CMessage* Configure(SetContentMsg*) override
    {
        m_Hooks.Add("Configure,");
        return nullptr;
    }
    CMessage* Control(ControlMessage*) override
    {
        m_Hooks.Add("Control,");
        return nullptr;
    }
    void Execute() override { m_Hooks.Add("Execute,"); }
};

// Adds nothing to its base: it shows that a message class derived from SetModuleMessage binds just
// as the base does.
class DerivedSetModule : public SetModuleMessage {
public:
    explicit DerivedSetModule(CComponent* module) : SetModuleMessage(module) {}
};
class DerivedTest : public TestMessage {};

class SchemaTest : public FrameworkFixture {
protected:
    // Calls the schema with the message and returns the answer.
    CMessage* Call(CMessage* message)
    {
        // This hold is for the call to use up. A caller with a HoldPtr of its own can therefore
        // still ask its message something afterwards.
        message->HoldObject();
        return m_Sender.CallMessage(&m_Schema, message);
    }

    Probe m_Sender{"Sender"};
    HookedSchema m_Schema;
};

TEST(ModuleAndSchemaNames, DirectlyMadeModulesAndSchemasAreNamedUnspecified)
{
    // The constructor's text does not become the object's name.
    CModule module("MyModule");
    CSchema schema("MySchema");
    EXPECT_EQ(module.GetName(), "Unspecified");
    EXPECT_EQ(schema.GetName(), "Unspecified");
    EXPECT_EQ(schema.GetModule(), nullptr);
}

TEST(ModuleMainFrame, OneMainFrameIsSharedByAllModules)
{
    int frame = 0;
    CModule::SetMainFrame(&frame);
    CModule other("other");
    EXPECT_EQ(CModule::GetMainFrame(), &frame);
    // The frame is a local of this test, so the shared pointer must let go of it before the test
    // returns.
    CModule::SetMainFrame(nullptr);
    EXPECT_EQ(CModule::GetMainFrame(), nullptr);
}

TEST_F(SchemaTest, EachSetModuleMessageRebindsTheSchema)
{
    CModule first("first"), second("second");
    struct Step {
        CMessage* message;
        CComponent* boundTo;
    };
    // Neighbouring steps bind to different targets, so an ignored message would show as the
    // previous module: the third step has to bring back the first module after the second, and the
    // last one has to clear the binding.
    const Step steps[] = {
        {new SetModuleMessage(&first), &first},
        {new SetModuleMessage(&second), &second},
        {new DerivedSetModule(&first), &first},
        {new SetModuleMessage(nullptr), nullptr},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(Call(step.message), nullptr) << "no answer";
        EXPECT_EQ(m_Schema.GetModule(), step.boundTo);
    }
    m_Schema.SetModule(&second);
    EXPECT_EQ(m_Schema.GetModule(), &second);
}

TEST_F(SchemaTest, TestMessagesAreConsumedAndTheRestGoesToTheComponent)
{
    CModule module("module");
    m_Schema.SetModule(&module);
    EXPECT_EQ(Call(new TestMessage()), nullptr);
    EXPECT_EQ(Call(new DerivedTest()), nullptr);
    EXPECT_EQ(m_Schema.GetModule(), &module);

    HoldPtr<EventMessage> event(new EventMessage());
    EXPECT_EQ(Call(event.Get()), nullptr);
    // A wait of 0 gives no extra time: the event must already be signalled when the call returns.
    EXPECT_TRUE(event->WaitFor(0)) << "signalled by the component's own handling";

    EXPECT_EQ(m_Schema.m_Hooks.Text(), "") << "the framework calls no hook";
}

TEST_F(SchemaTest, FilterManagerIsSharedByAllSchemas)
{
    // The schema's address serves only as a recognisable non-null value; the test never uses it as
    // a manager.
    auto* manager = reinterpret_cast<CFilterManager*>(&m_Schema);
    CSchema::SetFilterManager(manager);
    EXPECT_EQ(HookedSchema::FilterManager(), manager);
    CSchema::SetFilterManager(nullptr);
}

} // namespace
} // namespace lorvat::test
