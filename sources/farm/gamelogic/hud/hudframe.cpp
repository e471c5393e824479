// The machine-actions window in the game core's frame calls.

#include "farm/gamelogic/frameseamchain.h"
#include "farm/gamelogic/hud/machineaction.ux.h"

namespace
{
// Forwards the game core's calls about the machine-actions window to free functions, with sInstall
// hooking sFrame into the menus seam chain during static initialisation. Inside the class, the
// leading :: reaches the free function; without it the method would call itself.
class THudFrame : public TFrameMenusSeamChain
{
public:
    int MachineActionsWindowIsVisible() override
    {
        TMachineActionsWindow* window = GetMachineActionsWindow();
        return window && window->IsVisible();
    }
    void ShowMachineActionsWindow(int flag) override { ::ShowMachineActionsWindow(flag); }
    void RefreshMachineActionsWindow() override { RefreshMachineActionButtons(); }
    void MachineActionsWindowThreadUpdate(float) override { CollectMachineActionKeys(); }
    void UpdateMachineActionButtons() override { ::UpdateMachineActionButtons(); }
};

THudFrame sFrame;

struct TInstall
{
    // sFrame is declared above sInstall, so it is constructed before being chained.
    TInstall() { __InstallHudSeams(); }
} sInstall;
}  // namespace

void __InstallHudSeams() { __ChainSeam(&sFrame, gFrameSeams.menus); }
