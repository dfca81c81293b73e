// SPDX-License-Identifier: MIT
#include "SchedulerFixture.h"

#include "norv/object/ObjectFactory.h"
#include "norv/platform/Thread.h"

#include <gtest/gtest.h>


namespace lorvat::test {
namespace {

using norv::platform::WAIT_OBJECT_0;

// A component class to give factories of any thread affinity.
class Attachee : public Probe {
public:
    // The constructor takes no arguments, so that ObjectFactoryClass can make it; the affinity is
    // given to the factory and not to the component.
    Attachee() : Probe("Attachee") {}
};

class AttachmentTest : public SchedulerFixture {
protected:
    // Puts all recorded boxes into one text, so that an empty string means none was shown and a
    // failure can print them.
    std::string Boxes()
    {
        std::string text;
        for (const std::string& box : m_Output.Boxes())
            text += box + "\n";
        return text;
    }
};

// Where a new component is expected to end up; Nowhere means that it is created but has no
// scheduler.
enum class Goes { OwnThread, Default, UI, Creators, Nowhere };

// Makes one component for each affinity and checks its scheduler. The low five bits choose the
// kind, and 0x20 to 0x100 give the priority of a thread of its own.
TEST_F(AttachmentTest, ThreadAffinityChoosesTheSchedulerAndThePriority)
{
    struct Row {
        short affinity;
        Goes goes;
        int priority; // of the worker thread, for a thread of its own
    };
    // Kinds are compared as a whole: 0x03 is 1 and 2 together and goes nowhere. For 0x41 the kind
    // is 1 and 0x40 gives -2; 0x61 has 0x60, no known priority, so 0. 0x7e81 acts like 0x81, so
    // the bits from 0x200 up change nothing.
    const Row rows[] = {
        {0x01, Goes::OwnThread, 0},   {0x21, Goes::OwnThread, 0},  {0x41, Goes::OwnThread, -2},
        {0x81, Goes::OwnThread, 2},   {0x101, Goes::OwnThread, 15}, {0x61, Goes::OwnThread, 0},
        {0x7e81, Goes::OwnThread, 2}, {0x02, Goes::Default, 0},    {0x42, Goes::Default, 0},
        {0x08, Goes::UI, 0},          {0x04, Goes::Creators, 0},   {0x00, Goes::Nowhere, 0},
        {0x03, Goes::Nowhere, 0},     {0x10, Goes::Nowhere, 0},    {0x1f, Goes::Nowhere, 0},
        {0x0a, Goes::Nowhere, 0},     {0x40, Goes::Nowhere, 0},
    };
    // The creator has a worker of its own, so following it (kind 4) is told
    // apart from the two shared schedulers.
    Probe creator("Creator");
    creator.CreateNewScheduler(0);
    // Without this check the row for the creator's scheduler could pass by comparing null with
    // null.
    ASSERT_NE(creator.GetScheduler(), nullptr);

    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "affinity 0x" << std::hex << row.affinity);
        // Lives for one round, so the next row can use the same class name. It is declared before
        // the component and therefore outlives it.
        ObjectFactoryClass<Attachee> factory("Attachee", "Component", false, row.affinity, 1, "", "");
        auto component = HoldPtr<CComponent>::Adopt(creator.CreateComponent("Attachee"));
        ASSERT_TRUE(component) << Boxes();
        BaseScheduler* scheduler = component->GetScheduler();
        switch (row.goes) {
        case Goes::OwnThread: {
            auto* own = dynamic_cast<ThreadScheduler*>(scheduler);
            ASSERT_NE(own, nullptr);
            // The cast alone is not enough, as another ThreadScheduler would pass it too; the
            // scheduler must be neither of the two that already exist.
            EXPECT_NE(own, m_DefaultScheduler);
            EXPECT_NE(own, creator.GetScheduler());
            EXPECT_EQ(own->GetCreator(), component.Get()) << "made through the component's own CreateObject";
            EXPECT_EQ(own->GetHoldCount(), 2) << "its factory's and the component's";
            EXPECT_EQ(own->GetThreadPriority(), row.priority);
            // The component takes its thread and scheduler with it.
            norv::platform::ThreadHandle thread = own->GetThread();
            // The name gives a way to ask for the scheduler after the pointer has become invalid.
            // The thread handle is copied out beforehand for the same reason.
            own->SetName("Own");
            component.Reset();
            EXPECT_EQ(thread->WaitForEnd(10000), WAIT_OBJECT_0);
            EXPECT_FALSE(m_Registry->ObjectExists("Own"));
            break;
        }
        case Goes::Default:
            EXPECT_EQ(scheduler, m_DefaultScheduler);
            break;
        case Goes::UI:
            EXPECT_EQ(scheduler, m_UIScheduler);
            break;
        case Goes::Creators:
            EXPECT_EQ(scheduler, creator.GetScheduler());
            break;
        case Goes::Nowhere:
            EXPECT_EQ(scheduler, nullptr);
            break;
        }
    }
    // Even an affinity that leads nowhere is no error: the component is made and no box appears.
    EXPECT_EQ(Boxes(), "");
}

TEST_F(AttachmentTest, ComponentWithoutFactoryGoesToTheDefaultSchedulerIfThereIsOne)
{
    Probe early("Early");
    // Takes the default away while the first component is filed, then puts it back before the
    // check, which shows that the component is not attached afterwards.
    CComponent::SetDefaultScheduler(nullptr);
    early.Filed();
    CComponent::SetDefaultScheduler(m_DefaultScheduler);
    EXPECT_EQ(early.GetScheduler(), nullptr);

    Probe late("Late");
    late.Filed();
    EXPECT_EQ(late.GetScheduler(), m_DefaultScheduler);
}

TEST_F(AttachmentTest, SecondInitialisationChangesNothing)
{
    // The two factories differ in type and affinity, UI against default scheduler, so anything
    // taken over from the second would show in the checks.
    ObjectFactoryClass<Attachee> first("Attachee", "Component", false, 0x08, 1, "", "");
    ObjectFactoryClass<Attachee> second("Other", "Other", false, 0x02, 1, "", "");
    auto component = HoldPtr<CComponent>::Adopt(CComponent::CreateComponentExternal("Attachee"));
    ASSERT_TRUE(component);
    component->BaseInitialize(&second);
    EXPECT_EQ(component->GetFactory(), &first);
    EXPECT_EQ(component->GetScheduler(), m_UIScheduler);
    EXPECT_EQ(component->GetType(), "Component");
}

TEST_F(AttachmentTest, OneSchedulerAtATime)
{
    const std::string twice = "SchedulerException: Attaching component to more than one scheduler";
    Probe creator("Creator");
    // The creator uses the UI scheduler and the component the default one, so following the
    // creator would be a visible change.
    creator.AttachUIScheduler();
    Probe component("Component");
    component.SetCreator(&creator);
    component.AttachDefaultScheduler();
    ASSERT_EQ(component.GetScheduler(), m_DefaultScheduler);

    struct Row {
        const char* call;
        std::function<void()> attach;
    };
    // Includes attaching the default scheduler again: the same scheduler a second time is refused
    // like a different one.
    const Row rows[] = {
        {"AttachScheduler", [&] { component.AttachScheduler(m_UIScheduler); }},
        {"AttachDefaultScheduler", [&] { component.AttachDefaultScheduler(); }},
        {"AttachUIScheduler", [&] { component.AttachUIScheduler(); }},
        {"AttachCreatorsScheduler", [&] { component.AttachCreatorsScheduler(); }},
        {"CreateNewScheduler", [&] { component.CreateNewScheduler(0); }},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ThrownText(row.attach), twice) << row.call;
        EXPECT_EQ(component.GetScheduler(), m_DefaultScheduler) << row.call << " keeps the old one";
    }
    EXPECT_EQ(m_DefaultScheduler->GetHoldCount(), 2) << "no hold left behind by the refusals";

    // Detaching lifts the refusal. The component then follows its creator and so gets the UI
    // scheduler.
    component.DetachScheduler();
    EXPECT_EQ(component.GetScheduler(), nullptr);
    EXPECT_EQ(ThrownText([&] { component.AttachCreatorsScheduler(); }), "nothing thrown");
    EXPECT_EQ(component.GetScheduler(), m_UIScheduler);
}

TEST_F(AttachmentTest, DetachAndPriorityWithoutASchedulerDoNothing)
{
    Probe loose("Loose");
    // Neither call needs a guard by the caller: without a scheduler both return without an
    // exception.
    EXPECT_EQ(ThrownText([&] {
                  loose.DetachScheduler();
                  loose.SetSchedulerPriority(0x80);
              }),
              "nothing thrown");
    EXPECT_EQ(loose.GetScheduler(), nullptr);
}

TEST_F(AttachmentTest, PriorityIsPassedToAPrivateWorker)
{
    Probe component("Component");
    // Takes the same priority bits as an affinity, without a kind: 0x40 gives -2.
    component.CreateNewScheduler(0x40);
    auto* own = dynamic_cast<ThreadScheduler*>(component.GetScheduler());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetCreator(), &component);
    EXPECT_EQ(own->GetThreadPriority(), -2);
    component.SetSchedulerPriority(0x100);
    EXPECT_EQ(own->GetThreadPriority(), 15);
    // An unknown combination sets 0 and does not keep the 15 from the call before.
    component.SetSchedulerPriority(0x60);
    EXPECT_EQ(own->GetThreadPriority(), 0) << "0x40 with 0x20 is no known priority";

}

TEST_F(AttachmentTest, FollowingTheCreatorNeedsACreator)
{
    ObjectFactoryClass<Attachee> factory("Attachee", "Component", false, 0x04, 1, "", "");

    // Created from outside, the component has no creator to follow. The exception does not reach
    // the caller here: it becomes a box, and the result is null.
    EXPECT_EQ(CComponent::CreateComponentExternal("Attachee"), nullptr);
    ASSERT_EQ(m_Output.Boxes().size(), 1u);
    EXPECT_EQ(m_Output.Boxes()[0].rfind("Exception -- CreateObject : ", 0), 0u);
    EXPECT_NE(Boxes().find("No creator exists in AttachCreatorsScheduler"), std::string::npos) << Boxes();

    // A creator without a scheduler leaves the component without one.
    Probe unattached("Unattached");
    // The creator exists but has no scheduler, which is accepted: the component is returned
    // unattached, and a repeated attach does not throw either.
    auto component = HoldPtr<CComponent>::Adopt(unattached.CreateComponent("Attachee"));
    ASSERT_TRUE(component);
    EXPECT_EQ(component->GetScheduler(), nullptr);
    EXPECT_EQ(ThrownText([&] { component->AttachCreatorsScheduler(); }), "nothing thrown");
    EXPECT_EQ(component->GetScheduler(), nullptr);

    Probe orphan("Orphan");
    // Called directly, the same condition throws to the caller instead of showing a box.
    EXPECT_EQ(ThrownText([&] { orphan.AttachCreatorsScheduler(); }),
              "SchedulerException: No creator exists in AttachCreatorsScheduler");
}

// A kind-1 creation that yields no scheduler (here: no "ThreadScheduler"
// class at all) is an error, not a component left without a worker.
TEST_F(AttachmentTest, ThreadOfItsOwnThatCannotBeMadeIsAnError)
{
    // The swapped-in registry has no ThreadScheduler class. The inner block makes the factory and
    // the component go before the library's own registry is put back.
    CClassRegistry* library = NorvTestAccess::SwapInClassRegistry();
    {
        ObjectFactoryClass<Attachee> factory("Attachee", "Component", false, 0x01, 1, "", "");
        EXPECT_EQ(CComponent::CreateComponentExternal("Attachee"), nullptr);
        const std::vector<std::string> boxes = m_Output.Boxes();
        ASSERT_FALSE(boxes.empty());
        // Looks at the last box, since others may come before it, and compares just the beginning
        // of the text.
        EXPECT_EQ(boxes.back().rfind("Exception -- CreateObject : Exception:SchedulerException", 0), 0u) << Boxes();

        Probe component("Component");
        EXPECT_EQ(ThrownText([&] { component.CreateNewScheduler(0); }).rfind("SchedulerException: ", 0), 0u);
        // After the failed creation the component is left as it was, without a scheduler.
        EXPECT_EQ(component.GetScheduler(), nullptr);
    }
    NorvTestAccess::RestoreClassRegistry(library);
}

} // namespace
} // namespace lorvat::test
