// Furrowdale 2013: the program entry.

#include "core/system/sync.h"
#include "engine/system/engine.h"

namespace
{
// One game per user at a time: the lock is taken by static initialisation and held until exit.
TMutex gSingleInstance("Global\\Quellmark.Furrowdale 2013");
}  // namespace

int main()
{
    if (gSingleInstance.IsInvalid())
        return 1;
    return __EngineMain("furrowdale2013");
}
