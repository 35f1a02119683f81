#include "platform/Log.h"

#include <cstdio>

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    Log::bootstrap();
    std::fputs("corvane: the window is not available in this build\n", stderr);
    return 2;
}
