// Furrowdale 2013: the program entry.

#include "core/system/core.h"
#include "core/system/log.h"

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    __SetApplicationName(TName("furrowdale2013"), TName());
    LogMessage("WinMain", "start");
    LogMessage("WinMain", "the end");
    __CoreFinalize();
    return 0;
}
