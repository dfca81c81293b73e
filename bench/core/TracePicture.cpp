// SPDX-License-Identifier: MIT
// The README's picture of a short traced run: three pairs of components
// bouncing a ball ten times each on a pool of three workers. Writes the
// trace's SVG (and, when given, its JSON):
//
//   norv_trace_picture PICTURE.svg [TRACE.json]
#include "norv/Norv.h"

#include <cstdio>
#include <latch>
#include <string>
#include <vector>

namespace {

using namespace lorvat;

class Ball : public CMessage {
public:
    Ball() : CMessage("Ball") {}
    int m_Left = 0;
};

// Sends the ball back until it has no bounces left; then the rally is over.
class Bouncer : public CComponent {
public:
    CMessage* MessageReceiver(CMessage* message) override
    {
        auto* ball = dynamic_cast<Ball*>(message);
        if (!ball)
            return CComponent::MessageReceiver(message);
        if (ball->m_Left == 0) {
            m_Over->count_down();
            return nullptr;
        }
        auto* back = new Ball;
        back->HoldObject();
        back->m_Left = ball->m_Left - 1;
        DispatchMessage(m_Partner, back);
        return nullptr;
    }

    Bouncer* m_Partner = nullptr;
    std::latch* m_Over = nullptr;
};

ObjectFactoryClass<Bouncer> s_Bouncer("Bouncer", "Component", false, 0, 1, "", "");
ObjectFactoryClass<CComponent> s_AppConfig("CAppConfig", "Component", true, 2, 1, "", "");

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s PICTURE.svg [TRACE.json]\n", argv[0]);
        return 2;
    }
    constexpr int kBounces = 10;
    MessageTrace::NameThisThread("main thread");
    NorvSystem system("");
    auto* pool = dynamic_cast<PoolScheduler*>(CreateObject("PoolScheduler"));
    pool->Start(3);
    std::latch over(3);
    std::vector<Bouncer*> bouncers;
    for (const char* name : {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"}) {
        bouncers.push_back(dynamic_cast<Bouncer*>(CComponent::CreateComponentExternal("Bouncer", name)));
        bouncers.back()->AttachScheduler(pool);
        bouncers.back()->m_Over = &over;
    }
    for (size_t i = 0; i < bouncers.size(); i += 2) {
        bouncers[i]->m_Partner = bouncers[i + 1];
        bouncers[i + 1]->m_Partner = bouncers[i];
    }
    MessageTrace::Start();
    for (size_t i = 0; i < bouncers.size(); i += 2) {
        auto* ball = new Ball;
        ball->HoldObject();
        ball->m_Left = kBounces - 1;
        bouncers[i]->EnqueueMessage(ball);
    }
    over.wait();
    std::string error;
    const bool written =
        MessageTrace::WriteSvg(argv[1], &error) && (argc < 3 || MessageTrace::Write(argv[2], &error));
    if (!written)
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    for (Bouncer* bouncer : bouncers)
        bouncer->ReleaseObject();
    pool->StopScheduler();
    system.StopAllThreads();
    return written ? 0 : 1;
}
