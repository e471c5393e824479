// The showroom's services in the running game: the camera manager and the main viewport, the menu
// services' cursor, inputs and projection, the input manager's buffered keys and actions, and the
// localisation. What the program does not link yet says so once in the log.

#include "engine/input/input.h"
#include "engine/localization/localization.h"
#include "ageia/dynamics.h"
#include "engine/render/camera.h"
#include "engine/render/texture.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/chaining.h"
#include "farm/gamelogic/screen.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/orbitcamera.h"
#include "farm/gamelogic/showroom/showroom.h"
#include "ux/ux.draw.h"

TNodeObject* TShowRoomServices::GetCamera() { return gCameraManager ? gCameraManager->GetCamera() : nullptr; }

// The viewport gets the camera even while there is no camera manager. With a manager, its render
// camera and its current camera are both set, so that the two stay in step with the viewport. The
// cast is unchecked, so the node handed in must really be a TCamera.
void TShowRoomServices::SetCamera(TNodeObject* camera)
{
    auto* c = static_cast<TCamera*>(camera);
    __SetViewportCamera(c);
    if (gCameraManager)
    {
        gCameraManager->SetRenderCamera(c);
        gCameraManager->SetCamera(c);
    }
}

void TShowRoomServices::SetCursor(int on) { GetMenuServices()->SetCursorActive(on); }
// Any bufferedUse above zero reads as on, and a missing input manager reads as off.
int TShowRoomServices::IsBufferedInput() { return gInputManager && gInputManager->bufferedUse > 0; }

void TShowRoomServices::SetBufferedInput(int on)
{
    if (!gInputManager)
        return;
    if (on)
        gInputManager->BufferedInputEnable();
    else
        gInputManager->BufferedInputDisable();
}

// Returns 1 with the key filled in, or 0 with the key left untouched when there is no input
// manager or nothing is buffered.
int TShowRoomServices::NextKey(TShowRoomKey* key)
{
    if (!gInputManager || gInputManager->GetBufferedInputCount() == 0)
        return 0;
    const TInputKeyEvent event = *gInputManager->GetBufferedInput();
    key->code = event.key;
    key->character = char16_t(event.extra);
    // Bits outside the mask are dropped, so callers see only the modifiers it names.
    key->modifiers = event.modifiers & kInputModifierMask;
    return 1;
}

float TShowRoomServices::ActionValue(TName action)
{
    if (!gInputManager)
        return 0.0f;
    TInputAction* a = gInputManager->FindAction(action);
    // An action that is not found is created on its first query. ActionPressed and ActionDown only
    // look the action up and answer 0 instead.
    return __ActionValue(a ? a : gInputManager->CreateAction(action, 0));
}

int TShowRoomServices::InputHeld(TName input)
{
    // A missing manager and an unknown input both read as not held.
    TInput* i = gInputManager ? gInputManager->FindInput(input) : nullptr;
    return i && i->IsDown() ? 1 : 0;
}

int TShowRoomServices::InputWentDown(TName input) { return GetMenuServices()->InputWentDown(input); }

// The driven machine's body, else the player on foot; none when the player is neither.
int TShowRoomServices::GetPlayerPosition(TVector* position)
{
    TGameLogicManager* g = gGameLogicManager;
    if (!g)
        return 0;
    // A driven machine decides the answer alone: if its body or node is missing the result is 0,
    // with no fallback to the player on foot. The position is written only when 1 is returned.
    if (g->pVehicle)
    {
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

void TShowRoomServices::Project(const TVector& world, float* x, float* y, float* depth)
{
    // The menu services also hand back w, which the room's callers do not ask for, so it is
    // dropped here.
    float w = 0;
    GetMenuServices()->Project(world, x, y, depth, &w);
}

void TShowRoomServices::GetScreenSize(float* width, float* height) { GetMenuServices()->GetScreenSize(width, height); }

// The icon's picture stretched evenly over the quad, white with the alpha.
void TShowRoomServices::DrawIcon(TTexture* texture, float x0, float y0, float x1, float y1, float alpha)
{
    // The width divides the scale below, so a texture without one is refused.
    if (!texture || texture->width <= 0)
        return;
    const UX::TColor color = {1.0f, 1.0f, 1.0f, alpha};
    // The scale comes from the width alone: a picture 64 wide drawn from x0 = 100 to x1 = 132 gets
    // (132 - 100) / 64 = 0.5. The same scale serves the height, and y1 does not enter.
    UX::DrawRotatedImage(texture, x0, y0, 0.0f, 0.0f, 0.0f, UX::kRotatedAtCorner, (x1 - x0) / float(texture->width),
                         color);
}

const char16_t* TShowRoomServices::Localize(TName key)
{
    // Without a localisation manager the result is null, not an empty text, so callers must be
    // ready for it.
    return gLocalizationManager ? gLocalizationManager->GetText(key, 0) : nullptr;
}

void TShowRoomServices::InvalidateShadows() { __LogUnavailable("TShowRoomServices", "the shadow maps' rebuild"); }

int TShowRoomServices::DriveActionDown(TGameVehicle*, int)
{
    __LogUnavailable("TShowRoomServices", "the drive model's steering actions");
    return 0;
}

void TShowRoomServices::SteerDriveModel(TGameVehicle*, float, float) {}

TGameVehicle* TShowRoomServices::GetDrivenTractor()
{
    return gGameLogicManager ? TGameVehicle::From(gGameLogicManager->pVehicle) : nullptr;
}

int TShowRoomServices::ActionPressed(TName action)
{
    TInputAction* a = gInputManager ? gInputManager->FindAction(action) : nullptr;
    return a && a->IsPressed() ? 1 : 0;
}

int TShowRoomServices::ActionDown(TName action)
{
    TInputAction* a = gInputManager ? gInputManager->FindAction(action) : nullptr;
    return a && a->IsDown() ? 1 : 0;
}
