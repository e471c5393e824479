#pragma once
// The behaviour of the movie control UX::TVideo: one movie played in the control's rectangle, or
// letterboxed over the whole screen, with play, pause and full-screen buttons and the subtitles of
// the current language read from the SubRip file beside the movie ("intro.ogv" -> "intro.en.srt").
// While it shows an open movie its keys work: Space pauses and plays, Right skips (the skip event:
// the menu that lists the movies plays the next), Esc ends the movie (stopped, out of full screen).
//
//     video->... OpenVideo(video, "movies/tutorial_plough.ogv");   // then the player presses play
//
// The movie comes from the movie manager.

#include <cstdint>

#include "core/system/name.h"
#include "farm/gamelogic/menus/gamecontrols.h"
#include "farm/gamelogic/movies/subtitles.h"
#include "ux/ux.core.h"

class TMovie;

enum
{
    kMoviePathSize = 128,  // movie and subtitle paths: at most 127 characters
};

// What the control keeps while it lives.
struct TVideoState
{
    TMovie* movie = nullptr;
    int32_t open = 0;
    TSubtitleList subtitles;
    int32_t fullScreen = 0;
    float saved[4] = {};  // x, y, width, height while in full screen
    uint32_t savedHitOutside = 0;  // the control's own hit-outside-parent flag while in full screen
    UX::TEventCallbackList fullScreenChanged;
    // The skip key went down: whoever lists the movies plays the next one.
    UX::TEventCallbackList skipRequested;
};

// The video player that the program installs in gVideoPlayer (menus/gamecontrols.h).
UX::TVideoMethods& VideoPlayer();

// The state of a control (made on first use).
TVideoState* GetVideoState(UX::TVideo* video);

// The subtitle file of a movie: every ".ogv" replaced by ".<language>.srt"; false when the result
// would not fit 127 characters.
bool SubtitlePath(const char* moviePath, const char* language, char out[kMoviePathSize]);
// The letterboxed picture on a screen: 16:9 at full width, or at full height when that is too tall.
void LetterboxRect(float screenWidth, float screenHeight, float rect[4]);

void OpenVideo(UX::TVideo* video, const char* moviePath);
void RefreshVideoButtons(UX::TVideo* video);
void ToggleVideoPlay(UX::TVideo* video);
void SetVideoFullScreen(UX::TVideo* video, int on);
// Stops the movie and leaves full screen.
void EndVideo(UX::TVideo* video);
