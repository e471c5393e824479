// The game's own engine seam alone in gFrameSeams for the life of the object (earlier tests of the
// program may have left recording seams or the defaults there); the slots as they were afterwards.
#pragma once

#include "farm/gamelogic/frameseamengine.h"
#include "farm/gamelogic/frameseams.h"

class TRealEngineSeam
{
public:
    TRealEngineSeam() : saved(gFrameSeams)
    {
        gFrameSeams.Reset();
        __InstallEngineSeams();
    }
    ~TRealEngineSeam() { gFrameSeams = saved; }
    TFrameEngineSeam* operator->() const { return gFrameSeams.engine; }

private:
    TFrameSeams saved;
};
