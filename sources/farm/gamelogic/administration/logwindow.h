#pragma once
// The HUD log window: short-lived message lines at the bottom of the screen. A new line starts at
// the base position and lifts the older ones by one line height; lines glide to their places at
// 20 pixels a second and live 10 seconds. At most 31 lines are live.
//
// Any thread may add a line: adding only records the line and its text under the window's lock.
// The line controls (UX, main thread only) are those of the bound "LogWindow" layout
// (TUILogWindow), changed by Update on the main thread.

#include <cstdint>

#include "core/system/name.h"
#include "core/system/sync.h"

class TUILogWindow;

enum
{
    kLogLines = 32,
    kLogLiveLines = 31,
    kLogTextLength = 128,
};

class TLogWindow
{
public:
    struct TLine
    {
        float y;
        float target;
        float timeLeft;
        int32_t id;
    };

    TLogWindow();

    // Starts a line (the lifetime is not used: every line lives 10 s); its id, or -1 when the
    // window is full.
    int _AddLog(float lifetime);
    // A line holding a localisation key, or a literal text; the id or -1.
    int AddLogKey(TName key);
    int AddLog(const char16_t* text);
    // Main thread, each frame: shows the new lines, moves, ages and removes lines.
    void Update(float t);
    // Main thread, after Update: anchors the frame, 20 pixels from the left and above the bottom (50
    // while the administration view is on), or at the right while a menu screen, the showroom, the
    // upgrade room or the buildings window covers the left corner.
    void UpdatePlacement();
    int GetLiveCount();

    // The layout the lines show in (bound when the UI repository loads).
    static TUILogWindow* pWindow;

    int _Start(int kind, TName key, const char16_t* text);

    TCriticalSection lock;
    int32_t freeCount;
    int32_t freeIds[kLogLines];
    int32_t lineCount;
    TLine lines[kLogLiveLines];
    // What a new line shows, applied by the next Update: 0 nothing yet, 1 a key, 2 a text.
    int32_t pendingKind[kLogLines];
    TName pendingKey[kLogLines];
    char16_t pendingText[kLogLines][kLogTextLength];
    uint8_t pendingShow[kLogLines];
    float lineHeight;
    float basePosition;
    int32_t anchorRight;
    float anchorBottom;
};

extern TLogWindow gLogWindow;
