// The administration view's camera, the level's camera named "spectator", the figure on foot, which
// stands still and unseen while the view is on, and whether the pointer is over the interface.

#include "engine/render/camera.h"
#include "farm/gamelogic/chaining.h"
#include "farm/gamelogic/administration/adminseamchain.h"
#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/screen.h"
#include "ux/ux.manager.h"

namespace
{
class TAdminCamera : public TAdminSeamChain
{
public:
    int FindSpectator() override { return Spectator() ? 1 : previous->FindSpectator(); }
    TMatrix CameraWorld() override
    {
        TCamera* camera = Spectator();
        return camera && camera->GetNode() ? camera->GetNode()->GetWorldMatrix() : previous->CameraWorld();
    }
    void SetCameraWorld(const TMatrix& world) override
    {
        TCamera* camera = Spectator();
        if (camera && camera->GetNode())
            camera->GetNode()->SetWorldMatrix(world, TName());
        else
            previous->SetCameraWorld(world);
    }
    // The main viewport's, the render and the active camera.
    void UseSpectator() override
    {
        TCamera* camera = Spectator();
        if (!camera)
            return previous->UseSpectator();
        __SetViewportCamera(camera);
        gCameraManager->SetRenderCamera(camera);
        gCameraManager->SetCamera(camera);
    }

    int PointerOverInterface() override { return gUXManager && gUXManager->pointerResult ? 1 : 0; }
    // Off: the figure stops taking input and its body is hidden; on: shown and simulated again.
    void SwitchPlayerBody(int on) override
    {
        TFPPlayer* figure = static_cast<TFPPlayer*>(PlayerBody());
        if (!figure)
            return previous->SwitchPlayerBody(on);
        if (on)
            figure->Activate();
        else
            figure->Deactivate();
    }

private:
    static TCamera* Spectator() { return gCameraManager ? gCameraManager->FindCamera(TName("spectator")) : nullptr; }
};

TAdminCamera sCamera;

struct TAdminInstall
{
    TAdminInstall() { __InstallAdminSeams(); }
} sAdminInstall;
}  // namespace

void __InstallAdminSeams()
{
    __ChainSeam(&sCamera, TAdminSystem::pSeam);
}
