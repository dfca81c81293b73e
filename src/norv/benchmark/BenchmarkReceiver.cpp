// SPDX-License-Identifier: MIT
#include "norv/benchmark/BenchmarkReceiver.h"

#include "norv/messaging/StandardMessages.h"

namespace lorvat {

CBenchmarkReceiver::CBenchmarkReceiver() : CComponent("Unspecified")
{
}

CBenchmarkReceiver::~CBenchmarkReceiver() noexcept = default;

void CBenchmarkReceiver::Initialize()
{
}

CMessage* CBenchmarkReceiver::MessageReceiver(CMessage* message)
{
    if (auto* test = dynamic_cast<TestMessage*>(message)) {
        // The compiler takes a type test for a pure function and would make
        // one of the n; hiding the pointer from it before each test keeps
        // all n, which is what the section measures.
        uint64_t missed = 0;
        for (long i = 0, count = test->GetIndex(); i < count; ++i) {
            CMessage* tested = message;
            asm volatile("" : "+r"(tested));
            if (!dynamic_cast<Test2Message*>(tested))
                ++missed;
        }
        m_MissedTypeTests.store(m_MissedTypeTests.load(std::memory_order_relaxed) + missed,
                                std::memory_order_relaxed);
        return TestHandler(test);
    }
    return ParentMessageReceiver(message);
}

CMessage* CBenchmarkReceiver::ParentMessageReceiver(CMessage* message)
{
    return CComponent::MessageReceiver(message);
}

CMessage* CBenchmarkReceiver::TestHandler(TestMessage*)
{
    m_Handled.store(m_Handled.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return nullptr;
}

} // namespace lorvat
