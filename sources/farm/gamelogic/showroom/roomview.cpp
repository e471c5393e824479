// The rooms' view of the engine and the game: the camera manager and the main viewport, the menus'
// cursor and projection, the input manager's buffered keys, actions and inputs, the localisation,
// the shadow manager and the drive model.
#include "farm/gamelogic/showroom/roomview.h"

#include "ageia/dynamics.h"
#include "engine/input/input.h"
#include "engine/localization/localization.h"
#include "engine/render/camera.h"
#include "engine/render/texture.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/screen.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/orbitcamera.h"
#include "farm/gamelogic/showroom/showroom.h"
#include "farm/gamelogic/vehicle2.h"
#include "ogame/shadow/shadow.h"
#include "ux/ux.draw.h"

TNodeObject* RoomCurrentCamera() { return gCameraManager ? gCameraManager->GetCamera() : nullptr; }

// The cast is unchecked, so the caller must pass a TCamera or null. The viewport is set even when
// there is no camera manager.
void RoomUseCamera(TNodeObject* camera)
{
    auto* c = static_cast<TCamera*>(camera);
    __SetViewportCamera(c);
    if (gCameraManager)
    {
        gCameraManager->SetRenderCamera(c);
        gCameraManager->SetCamera(c);
    }
}

void RoomSetCursor(int on) { SetPointerCursor(on); }
// Without an input manager this reads as off.
int RoomIsBufferedInput() { return gInputManager && gInputManager->bufferedUse > 0; }

void RoomSetBufferedInput(int on)
{
    if (!gInputManager)
        return;
    if (on)
        gInputManager->BufferedInputEnable();
    else
        gInputManager->BufferedInputDisable();
}

// Returns 0 and leaves the key untouched when nothing is queued. The count is tested first because
// the event pointer is dereferenced at once.
int RoomNextKey(TShowRoomKey* key)
{
    if (!gInputManager || gInputManager->GetBufferedInputCount() == 0)
        return 0;
    const TInputKeyEvent event = *gInputManager->GetBufferedInput();
    key->code = event.key;
    key->character = char16_t(event.extra);
    // Masked down to the known modifier bits, so that a caller can test for a plain key with
    // modifiers == 0.
    key->modifiers = event.modifiers & kInputModifierMask;
    return 1;
}

// A missing action is created here, so a call whose result is dropped still makes sure the action
// exists. FindRoomScene relies on that.
float RoomActionValue(TName action)
{
    if (!gInputManager)
        return 0.0f;
    TInputAction* a = gInputManager->FindAction(action);
    return __ActionValue(a ? a : gInputManager->CreateAction(action, 0));
}

// Unlike RoomActionValue, a missing action is not created; it counts as not pressed.
int RoomActionPressed(TName action)
{
    TInputAction* a = gInputManager ? gInputManager->FindAction(action) : nullptr;
    return a && a->IsPressed() ? 1 : 0;
}

int RoomActionDown(TName action)
{
    TInputAction* a = gInputManager ? gInputManager->FindAction(action) : nullptr;
    return a && a->IsDown() ? 1 : 0;
}

int RoomInputHeld(TName input)
{
    TInput* i = gInputManager ? gInputManager->FindInput(input) : nullptr;
    return i && i->IsDown() ? 1 : 0;
}

int RoomInputWentDown(TName input) { return ::InputWentDown(input); }

// The driven machine's body, else the player on foot; none when the player is neither.
int RoomPlayerPosition(TVector* position)
{
    TGameLogicManager* g = gGameLogicManager;
    if (!g)
        return 0;
    if (g->pVehicle)
    {
        // A machine without a body or node ends the search with 0. It does not fall back to the
        // figure on foot, and the position is left unwritten.
        const TDynamicsBody* body = TGameVehicle::From(g->pVehicle)->pBody;
        if (!body || !body->pNode)
            return 0;
        *position = body->pNode->GetWorldMatrix().GetTranslation();
        return 1;
    }
    TNode* body = g->pPlayer ? reinterpret_cast<TFPPlayer*>(g->pPlayer)->GetBodyNode() : nullptr;
    if (!body)
        return 0;
    *position = body->GetWorldMatrix().GetTranslation();
    return 1;
}

TGameVehicle* RoomDrivenTractor()
{
    return gGameLogicManager ? TGameVehicle::From(gGameLogicManager->pVehicle) : nullptr;
}

void RoomProject(const TVector& world, float* x, float* y, float* depth)
{
    // ProjectToScreen also returns w, which the rooms do not use.
    float w = 0;
    ProjectToScreen(world, x, y, depth, &w);
}

void RoomScreenSize(float* width, float* height) { GetMenuScreenSize(width, height); }

void RoomDrawIcon(TTexture* texture, float x0, float y0, float x1, float y1, float alpha)
{
    // The width is the divisor of the scale below, so a texture without one is skipped.
    if (!texture || texture->width <= 0)
        return;
    const UX::TColor color = {1.0f, 1.0f, 1.0f, alpha};
    // One scale is passed, taken from the quad's width: a 64-pixel texture over a 48-pixel quad
    // gets 0.75.
    UX::DrawRotatedImage(texture, x0, y0, 0.0f, 0.0f, 0.0f, UX::kRotatedAtCorner, (x1 - x0) / float(texture->width),
                         color);
}

const char16_t* RoomLocalize(TName key)
{
    // Null without a localisation manager, so callers must test the result, as the showroom's name
    // search does.
    return gLocalizationManager ? gLocalizationManager->GetText(key, 0) : nullptr;
}

void RoomInvalidateShadows()
{
    if (gShadowManagerObject)
        gShadowManagerObject->Invalidate();
}

void RoomSteerTractor(TGameVehicle* tractor, float dt)
{
    auto* drive = tractor ? static_cast<TVehicle2*>(tractor->pVehicle) : nullptr;
    if (!drive)
        return;
    // Turn 0 reads action 2 and steers at -1, turn 1 reads action 3 and steers at +1. With both
    // down, two steps of dt run, and the second starts from the steerAngle read after the first.
    for (int turn = 0; turn < 2; ++turn)
    {
        TInputAction* action = drive->aInputAction[2 + turn];
        if (!action || !action->IsDown())
            continue;
        // The record carries the present steerAngle, so it has to be built anew for each step.
        drive->SetInput(TVehicle2Input{turn ? 1.0f : -1.0f, 0.0f, 0.0f, 0, dt, drive->steerAngle, 0});
        drive->Update(dt);
    }
}
