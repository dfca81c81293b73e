// SPDX-License-Identifier: MIT
// One message through a receiver: the dynamic_cast chain of an overridden
// MessageReceiver against the table of handlers registered with On, like for
// like (the same three message classes in the same order, the same handler
// bodies), for a message the first handler takes, one the last takes, and
// one that none takes and falls through to CComponent's own tests.
#include "norv/messaging/Component.h"
#include "norv/messaging/Creation.h"
#include "norv/messaging/StandardMessages.h"

#include <benchmark/benchmark.h>

namespace norv::bench {
namespace {

using lorvat::CComponent;
using lorvat::CMessage;
using lorvat::HoldPtr;
using lorvat::IntegerMsg;
using lorvat::PointerMsg;
using lorvat::StringMsg;

class ByChain : public CComponent {
public:
    CMessage* MessageReceiver(CMessage* message) override
    {
        if (auto* number = dynamic_cast<IntegerMsg*>(message))
            return NumberHandler(number);
        if (auto* text = dynamic_cast<StringMsg*>(message))
            return TextHandler(text);
        if (auto* pointer = dynamic_cast<PointerMsg*>(message))
            return PointerHandler(pointer);
        return CComponent::MessageReceiver(message);
    }
    int m_Count = 0;

private:
    CMessage* NumberHandler(IntegerMsg*) { return ++m_Count, nullptr; }
    CMessage* TextHandler(StringMsg*) { return ++m_Count, nullptr; }
    CMessage* PointerHandler(PointerMsg*) { return ++m_Count, nullptr; }
};

class ByTable : public CComponent {
public:
    ByTable()
    {
        On<IntegerMsg>(&ByTable::NumberHandler);
        On<StringMsg>(&ByTable::TextHandler);
        On<PointerMsg>(&ByTable::PointerHandler);
    }
    int m_Count = 0;

private:
    CMessage* NumberHandler(IntegerMsg*) { return ++m_Count, nullptr; }
    CMessage* TextHandler(StringMsg*) { return ++m_Count, nullptr; }
    CMessage* PointerHandler(PointerMsg*) { return ++m_Count, nullptr; }
};

template <class Receiver, class Message>
void BM_Receive(benchmark::State& state)
{
    Receiver receiver;
    HoldPtr<CMessage> message = lorvat::MakeMessage<Message>();
    // Called through the base, as a scheduler calls it.
    CComponent& component = receiver;
    for (auto _ : state)
        benchmark::DoNotOptimize(component.MessageReceiver(message.Get()));
    benchmark::DoNotOptimize(receiver.m_Count);
}

BENCHMARK_TEMPLATE(BM_Receive, ByChain, IntegerMsg)->Name("Receive/Chain/FirstHandler");
BENCHMARK_TEMPLATE(BM_Receive, ByTable, IntegerMsg)->Name("Receive/Table/FirstHandler");
BENCHMARK_TEMPLATE(BM_Receive, ByChain, PointerMsg)->Name("Receive/Chain/LastHandler");
BENCHMARK_TEMPLATE(BM_Receive, ByTable, PointerMsg)->Name("Receive/Table/LastHandler");
BENCHMARK_TEMPLATE(BM_Receive, ByChain, CMessage)->Name("Receive/Chain/NoHandler");
BENCHMARK_TEMPLATE(BM_Receive, ByTable, CMessage)->Name("Receive/Table/NoHandler");

} // namespace
} // namespace norv::bench
