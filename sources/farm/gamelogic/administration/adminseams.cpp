// The administration view's place in the game frame: its per-frame update (which also runs the log
// window) and input, whether it is on, and leaving it. Every other call goes on to the seam
// installed before.

#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/frameseamchain.h"
#include "farm/gamelogic/gameseams.h"

namespace
{
class TAdminFrame : public TFramePlayerSeamChain
{
public:
    void AdminUpdate(float dt) override { AdminSystem.Update(dt); }
    int AdminIsActive() override { return AdminSystem.IsActive() ? 1 : 0; }
    void AdminOnInput() override { AdminSystem.OnInput(); }
    void AdminDeactivate() override { AdminSystem.Deactivate(); }
};

TAdminFrame sFrame;

struct TAdminInstall
{
    TAdminInstall() { __ChainSeam(&sFrame, gFrameSeams.player); }
} sAdminInstall;
}  // namespace
