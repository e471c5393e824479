// The status window in the game frame's seams: the status window's calls of the game frame and the
// frame's centred pointer icon.

#include "farm/gamelogic/frameseamchain.h"
#include "farm/gamelogic/numbertext.h"
#include "farm/gamelogic/status/status.ux.h"

namespace
{
class TStatusFrame : public TFrameMenusSeamChain
{
public:
    int StatusInfoWindowIsVisible() override { return IsStatusInfoWindowVisible(); }
    void ShowStatusInfoWindow(int flag) override { ::ShowStatusInfoWindow(flag); }
    void RefreshStatusInfoWindow() override { UpdateStatusInfoWindow(); }
};

// The game frame draws its pointer icon through the engine seam.
class TStatusEngine : public TFrameEngineSeamChain
{
public:
    void DrawImageCentred(void* image) override { DrawImageCentredOnScreen(static_cast<TTexture*>(image)); }
};

TStatusFrame sFrame;
TStatusEngine sEngine;

struct TInstall
{
    TInstall() { __InstallStatusSeams(); }
} sInstall;
}  // namespace

void __InstallStatusSeams()
{
    __ChainSeam(&sFrame, gFrameSeams.menus);
    __ChainSeam(&sEngine, gFrameSeams.engine);
}
