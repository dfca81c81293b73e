// A host that loads the plug-in modules of a folder, lists the classes they
// added, uses one, and shuts down, which unloads them again.
#include "norv/Norv.h"

#include <chrono>
#include <cstdio>
#include <string>

using namespace lorvat;

namespace {

// The framework creates one configuration component at start-up; a plain one will do.
AppConfigFactory<> s_AppConfig; // the configuration component start-up asks for

// [module-list]
void ListModuleClasses(CClassRegistry& classes)
{
    for (CObjectFactory* factory : classes.GetFactoryList()) {
        const std::string name = factory->GetCreatedObjectName();
        if (name == "UpcaseMsg" || name == "Upcaser")
            std::printf("class %s (%s): %s\n", name.c_str(), factory->GetObjectType(), factory->GetDescription());
    }
}
// [module-list]

// [module-use]
// The upcaser answers on its own scheduler's thread; the request waits here
// for the answer, up to two seconds.
std::string Upcase(const std::string& text)
{
    HoldPtr<CComponent> upcaser = Create<CComponent>("Upcaser");
    HoldPtr<StringMsg> request = Create<StringMsg>("UpcaseMsg");
    if (!upcaser || !request)
        return "(the upcase module is not loaded)";
    request->SetString(text);
    HoldPtr<StringMsg> answer = Request<StringMsg>(upcaser.Get(), std::move(request), std::chrono::seconds(2));
    return answer ? answer->GetString() : "(no answer)";
}
// [module-use]

} // namespace

int main(int argc, char** argv)
{
    const char* folder = argc > 1 ? argv[1] : PLUGIN_FOLDER;
    {
        // [module-load]
        NorvSystem system(folder); // loads every *.nrv of the folder
        ListModuleClasses(*CComponent::GetClassRegistry());
        // [time-values]
        const CHighTime started = CHighTime::GetPresentTime(); // local time, to the millisecond
        const std::string upcased = Upcase("hello from a module");
        const CHighTimeSpan took = CHighTime::GetPresentTime() - started;
        std::printf("%s (asked at %s, answered within %lld ms)\n", upcased.c_str(),
                    started.Format("%H:%M:%S.%s").GetString(), static_cast<long long>(took.GetTotalMilliSeconds()));
        // [time-values]
        system.StopAllThreads();
        // [module-load]
    } // the framework shuts down here and unloads its modules
    std::puts("host: done");
    return 0;
}
