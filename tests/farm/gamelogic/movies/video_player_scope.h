#pragma once
// The real video player behind the movie controls for the life of the object, the link put back
// afterwards: a fixture whose interface has movie controls derives from it first, so that it outlives
// the controls its other bases own. A program that uses it links farm_movies.

#include "core/system/link_scope.h"
#include "farm/gamelogic/menus/gamecontrols.h"
#include "farm/gamelogic/movies/videoplayer.h"

struct TVideoPlayerScope : TLinkScope<UX::TVideoMethods>
{
    TVideoPlayerScope() : TLinkScope(gVideoPlayer, &VideoPlayer()) {}
};
