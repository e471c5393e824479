// The help system's place in the game frame: the frame's help steps. Every other call goes on to the
// seam installed before.

#include "farm/gamelogic/frameseamchain.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/help/helpmessage.h"

namespace
{
class THelpFrame : public TFramePlayerSeamChain
{
public:
    void HelpUpdate(float dt) override { HelpMessageSystem->Update(dt); }
    void HelpFindNearby() override { HelpMessageSystem->FindNearby(); }
    void HelpResetDone() override { HelpMessageSystem->ResetDone(); }
    void HelpRender() override { HelpMessageSystem->RenderEditorLabels(); }
};

THelpFrame sFrame;

struct THelpInstall
{
    THelpInstall() { __InstallHelpSeams(); }
} sHelpInstall;
}  // namespace

void __InstallHelpSeams()
{
    static THelpMessageSystem system;
    HelpMessageSystem = &system;
    __ChainSeam(&sFrame, gFrameSeams.player);
}
