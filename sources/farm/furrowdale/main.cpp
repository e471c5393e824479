// Furrowdale 2013: the program entry.

#include "core/system/sync.h"
#include "farm/gamelogic/application.h"

namespace
{
// One game per user at a time: the lock is taken by static initialisation and held until exit.
TMutex gSingleInstance("Global\\Quellmark.Furrowdale 2013");
}  // namespace

// The entry reads none of its arguments: the engine reads the command line.
int WinMain(void* instance, void* previousInstance, char* commandLine, int show)
{
    return __GameMain(&gSingleInstance);
}

int main()
{
    return WinMain(nullptr, nullptr, nullptr, 0);
}
