// The number texts and the status window in the game core's seams: the money text of every message,
// the status window's calls of the game frame and the frame's centred pointer icon.

#include "farm/gamelogic/frameseamchain.h"
#include "farm/gamelogic/gameseams.h"
#include "farm/gamelogic/status/numbertext.h"
#include "farm/gamelogic/status/status.ux.h"

namespace
{
class TStatusGame : public TMenusSeam
{
public:
    const char* GetMoneyText(int amount) override { return ::GetMoneyText(amount); }
    void StoreMenuState(void* block, int size) override { previous->StoreMenuState(block, size); }
    void RestoreMenuTables(void* block) override { previous->RestoreMenuTables(block); }

    TMenusSeam* previous = nullptr;
};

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

TStatusGame sGame;
TStatusFrame sFrame;
TStatusEngine sEngine;

struct TInstall
{
    TInstall() { __InstallStatusSeams(); }
} sInstall;
}  // namespace

void __InstallStatusSeams()
{
    __ChainSeam(&sGame, gGameSeams.menus);
    __ChainSeam(&sFrame, gFrameSeams.menus);
    __ChainSeam(&sEngine, gFrameSeams.engine);
}
