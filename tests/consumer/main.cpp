// A program outside the tree, built against the installed package.
#include <norv/Norv.h>

#include <cstdio>

int main()
{
    norv::platform::OutputDebugString("consumer linked\n");
    std::puts("consumer ok");
    return 0;
}
