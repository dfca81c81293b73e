// A first program: a component on a worker thread of its own adds up the
// numbers that main sends it by name, main waits for the answer to the last
// one, and a name that does not exist is reported as a std::exception. No
// hold is taken or given back by hand, and main has no component of its own.
#include "norv/Norv.h"

#include <chrono>
#include <cstdio>
#include <exception>

using namespace lorvat;
using namespace std::chrono_literals;

// [tally-component]
// Adds up the numbers it is sent; answers each with the count so far.
class Tally : public CComponent {
public:
    Tally() { On<IntegerMsg>(&Tally::NumberHandler); }

private:
    HoldPtr<IntegerMsg> NumberHandler(IntegerMsg* number)
    {
        m_Total += number->GetNum();
        auto answer = MakeMessage<IntegerMsg>();
        answer->SetNum(++m_Count);
        return answer; // to the sender: a request's waiter; with no sender it is released
    }
    long m_Total = 0;
    int m_Count = 0;
};
// [tally-component]

// [tally-factories]
ObjectFactoryClass<Tally> s_Tally({.className = "Tally", .threadAffinity = ThreadAffinity::OwnThread});
AppConfigFactory<> s_AppConfig; // the configuration component start-up asks for
// [tally-factories]

int main()
{
    // [tally-main]
    NorvSystem system;
    HoldPtr<Tally> tally = Create<Tally>("Tally", "tally"); // released when it goes
    if (!tally)
        return 1;
    for (int i = 1; i < 1000; ++i) {
        auto number = MakeMessage<IntegerMsg>();
        number->SetNum(i);
        Dispatch("tally", std::move(number)); // by name, from outside any component
    }
    // The thousandth as a request: handled on the tally's thread after the
    // others, its answer comes back here.
    auto last = MakeMessage<IntegerMsg>();
    last->SetNum(1000);
    HoldPtr<IntegerMsg> answer = Request<IntegerMsg>("tally", std::move(last), 5s);
    if (!answer)
        return 1;
    std::printf("tally answered: %d messages\n", answer->GetNum());
    try {
        Dispatch("tallly", MakeMessage<IntegerMsg>());
    } catch (const std::exception& error) {
        std::printf("sending to \"tallly\": %s\n", error.what());
    }
    tally.Reset();
    system.StopAllThreads();
    // [tally-main]
    return answer->GetNum() == 1000 ? 0 : 1;
}
