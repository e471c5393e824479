// Game vehicles: the driver's input (cameras, horn, cruise control, lights), camera selection with
// the field-of-view variables, the hard reset, and the console commands of the vehicle unit.
#include <cerrno>
#include <cstdlib>

#include "core/system/log.h"
#include "engine/render/camera.h"
#include "engine/system/command.h"
#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/audio/soundplayer.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/vehicle2.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/orbitcamera.h"
#include "farm/gamelogic/syncobject.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/machineseams.h"

namespace
{
// Found by name and read in SelectCamera; the two variables themselves are defined below the
// namespace.
TDeferredVariable sOutsideFov("vehicle_outside_fov");
TDeferredVariable sInsideFov("vehicle_inside_fov");

// An action's state is a small bit set: 1 while the key is held, 2 for the press, 4 for the
// release. A press stays visible until the state is packed again or cleared, as the end of OnInput
// does for a remote driver.
bool Pressed(const TInputActionState& state, int action)
{
    return (state.GetBits(action) & 2) != 0;
}

bool Released(const TInputActionState& state, int action)
{
    return (state.GetBits(action) & 4) != 0;
}

// The driven vehicle of the local player, or null.
TGameVehicle* DrivenVehicle()
{
    return gGameLogicManager ? TGameVehicle::From(gGameLogicManager->pVehicle) : nullptr;
}

// Runs the selection again with the unchanged index, because SelectCamera is the place where the
// field-of-view variables are read. Without a driven vehicle nothing happens; the next selection
// picks the value up.
void ReselectCamera()
{
    if (TGameVehicle* v = DrivenVehicle())
        v->SelectCamera(v->CameraIndex);
}

bool IsMultiplayer()
{
    return gSession->IsActive() != 0;
}

// Flips the node from what it shows now, so no separate on/off field has to be kept in step. Null
// stands for a light the model lacks.
void ToggleNode(TNode* node)
{
    if (node)
        node->SetVisible((node->flags & kNodeVisible) ? 0 : 1, 0);
}
}  // namespace

// The body re-applies the current camera, so the value reaches the driven vehicle at once.
ONDA_VARIABLE(vehicle_outside_fov, TVariableValue::Int(45), 0, "Vehicle Outside Field of View")
{
    ReselectCamera();
}

ONDA_VARIABLE(vehicle_inside_fov, TVariableValue::Int(45), 0, "Vehicle Cockpit Field of View")
{
    ReselectCamera();
}

// ---------------------------------------------------------------------------
// OnInput

void TGameVehicle::OnInput(float dt)
{
    // May be null; the steps below test it before each use, and the camera and light steps work
    // without it.
    TVehicle2* drive = pVehicle;
    // 1.
    for (int i = 0; i < aMachineAction.count; ++i)
        if (aMachineAction[i])
            gCouplingSeam->ActionOnInput(aMachineAction[i]);
    // 2, 3.
    TTutorialManager* tutorial = gTutorialManager;
    // The machine actions above have already had their input by now; a zero answer here holds back
    // everything that follows, the exit key included.
    if (tutorial && tutorial->FilterAction(1003, 0, 0.0f) == 0)
        return;
    const bool local = IsControlledLocally();
    if (local && AdminSystem.IsActive())
        return;
    // 4. Leaving during a tutorial.
    if (Pressed(InputState, kInputExitVehicle) && tutorial && tutorial->IsRunning() &&
        tutorial->FilterAction(1004, 17, 0.0f) != 0)
    {
        // The second way out, for a player who sits in the vehicle but does not control it:
        // InputState may then carry someone else's keys, so the local key itself is asked.
        const bool ownPress = IsLocallyDriven() && !local && aInputAction[kInputExitVehicle] &&
                              aInputAction[kInputExitVehicle]->IsPressed();
        if ((local || ownPress) && gGameLogicManager)
            gGameLogicManager->ExitVehicle(1);
    }
    // 5.
    if (CameraIndex >= 0 && CameraIndex < kVehicleCameras && aCamera[CameraIndex])
        aCamera[CameraIndex]->OnInput();
    // 6.
    if (!IsMultiplayer() || local)
        for (int k = 0; k < kVehicleCameras; ++k)
            if (aCamera[k] && aInputAction[kInputCameraTop + k] && Pressed(InputState, kInputCameraTop + k))
                SelectCamera(k);
    // 7. The horn.
    if (pProxy && local)
    {
        // Press and release are handled separately, so the sound and the drive flag change once
        // per key stroke and stay set in between.
        if (Pressed(InputState, kInputHorn))
        {
            gSoundPlayer->SetVehicleFlags(2, this, 1);
            if (drive)
                drive->stateFlags |= kDriveHorn;
        }
        if (Released(InputState, kInputHorn))
        {
            gSoundPlayer->SetVehicleFlags(2, this, 0);
            if (drive)
                drive->stateFlags &= ~uint32_t(kDriveHorn);
        }
    }
    // 8. The drive input of a multiplayer game: a client reads its own keys once, here; the host
    // applies what the controlling player sent.
    const bool client = IsMultiplayer() && gSession->GetLocalPlayerId() > 0;
    // This branch and step 10 exclude each other: step 10 requires the player not to be a client,
    // so the drive model reads the keys once per frame.
    if (client && local)
    {
        if (drive)
            drive->OnInput(dt);
    }
    else if (IsMultiplayer() && !client)
    {
        // A controlling player id above 0 is a client; 0 is the host itself, whose own keys go
        // through step 10, and -1 means nobody controls the vehicle.
        TSyncObject* sync = GetSyncObject();
        if (sync && sync->controlPlayerId > 0 && drive)
            drive->ApplyReceivedInput(dt);
    }
    // 9.
    if (Flags & kVehicleWorkerDrives)
        return;
    // 10.
    if ((!IsMultiplayer() || (local && !client)) && drive)
        drive->OnInput(dt);
    // 11. Cruise control ends on the driver's input.
    if (CruiseLevel != 0 && drive)
    {
        // Cruise control drives forwards, so reverse is taken out, but not before the vehicle has
        // almost stopped.
        if (drive->reverse && GetSpeed() < 0.1f)
            drive->reverse = 0;
        // Read after the drive model took its input in step 8 or 10. Both branches write back from
        // this copy, each with its own bit changed.
        const uint32_t flags = drive->stateFlags;
        if (flags & kDriveDriverInput)
        {
            // Level 0 means off. The driver's own throttle or brake stays as the drive model left
            // it.
            CruiseLevel = 0;
            drive->stateFlags = flags & ~uint32_t(kDriveCruise);
            drive->SetCruiseSpeed(0.0f);
            gSoundPlayer->PlayGearChange(pBody ? pBody->pNode : nullptr);
        }
        else
        {
            // Written every frame after the drive model's own input, so it replaces the throttle
            // that the idle keys gave.
            drive->throttle = 1.0f;
            drive->stateFlags = flags | kDriveStateThrottle;
        }
    }
    // 12. The cruise levels.
    for (int k = 0; k < 3; ++k)
        if (Pressed(InputState, kInputGear1 + k))
        {
            // Levels run from 1 to 3, as 0 is off: kInputGear1 + 2 gives level 3 and
            // kCruiseSpeeds[3]. If two keys arrive in one frame the higher one wins. Step 11 has
            // already run, so the throttle is first held on the next call.
            CruiseLevel = k + 1;
            if (drive)
                drive->SetCruiseSpeed(kCruiseSpeeds[k + 1] * kKmhToMs);
            gSoundPlayer->PlayGearChange(pBody ? pBody->pNode : nullptr);
        }
    // 13.
    _ApplyLightInput();
    // The host consumed the presses and releases another player sent.
    if (!IsLocallyDriven())
        InputState.ClearBits(kVehicleInputActions, 2 | 4);
}

// Acts on presses only, so a held key switches once. The implements are looked up at each call and
// either may be null.
void TGameVehicle::_ApplyLightInput()
{
    TGameVehicleExtension* coupled[2] = {GetCoupledExtension(0), GetCoupledExtension(1)};
    if (Pressed(InputState, kInputLightFront))
    {
        // Steps to the next mode and falls back to off at the first missing lamp: with nodes 0 and
        // 1 present and node 2 null the modes run 0, 1, 2, 0. The test for more than 3 comes
        // first, so mode 4 never indexes the rear light in slot 3.
        ++LightMode;
        if (LightMode > 3 || !aLightNode[LightMode - 1])
            LightMode = 0;
        // The modes add up: mode 2 shows lamps 0 and 1 and hides lamp 2, mode 0 hides all three.
        for (int k = 0; k < 3; ++k)
            SetLightVisible(k, LightMode >= k + 1);
        // An implement has one front group, lit in any mode but 0.
        for (TGameVehicleExtension* e : coupled)
            if (e)
                e->SetLightGroup(0, LightMode != 0);
    }
    if (Pressed(InputState, kInputLightBack))
    {
        ToggleNode(aLightNode[3]);
        for (TGameVehicleExtension* e : coupled)
            if (e)
                e->ToggleLightGroup(1);
    }
    if (Pressed(InputState, kInputLightWork))
    {
        // Slots 6 and 7 are the beacons; UpdateCommon turns them while they are visible.
        ToggleNode(aLightNode[6]);
        ToggleNode(aLightNode[7]);
    }
}

// ---------------------------------------------------------------------------
// Cameras

void TGameVehicle::SelectCamera(int index)
{
    // Authored data holds 0..3; any other index selects the top camera.
    if (index < 0 || index >= kVehicleCameras)
        index = 0;
    // Stored even when the slot holds no camera. In that case the active camera, its field of view
    // and the driver figure stay as they were.
    CameraIndex = index;
    TOrbitCamera* camera = aCamera[index];
    if (!camera)
        return;
    // Index 1 is the cockpit camera; the others share the outside value.
    const TVariableValue& value = (index == 1 ? sInsideFov : sOutsideFov).GetValue();
    // A value that is not an integer is passed on as -1, like the unused first argument below.
    const float fov = value.type == kValueInt ? float(value.scalar.i) : -1.0f;
    if (camera->pCamera)
        camera->pCamera->SetFieldOfView(-1.0f, fov, camera->pCamera->nearDistance, camera->pCamera->farDistance);
    if (gOrbitCameraManager)
        gOrbitCameraManager->Activate(camera);
    // The driver figure is hidden in the cockpit view, where the camera sits in its place.
    ShowDriver(index != 1);
}

// ---------------------------------------------------------------------------
// Hard reset

void TGameVehicle::HardReset()
{
    LogMessage("TGameVehicle::HardReset", "%s", GetNode() ? GetNode()->GetName().GetString() : "");
    for (int i = 0; i < aVehicleConnector.count; ++i)
    {
        TVehicleConnector* c = aVehicleConnector[i];
        if (!c)
            continue;
        // The implement is reached through the connector's attachment, so it has to be fetched
        // before the disconnect.
        TExtensionAttachment* a = gCouplingSeam->ConnectorAttachment(c);
        TGameVehicleExtension* e = a ? gCouplingSeam->AttachmentExtension(a) : nullptr;
        gCouplingSeam->ConnectorDisconnect(c, 1);
        if (!e)
            continue;
        // Identity plus a translation: the implement stays where it is but loses its tilt and
        // heading. The body's node gives the place where there is one, else the implement's own
        // position.
        TMatrix at = TMatrix::cIdentity;
        at.SetTranslation(e->pBody && e->pBody->pNode ? e->pBody->pNode->GetWorldMatrix().GetTranslation()
                                                      : e->GetPosition());
        e->Reset(at, 0, 1);
        e->StateSave.Restore(e->GetNode(), -1);
    }
    // The vehicle comes last, when nothing hangs on its connectors any more.
    _PlaceUpright();
}

// ---------------------------------------------------------------------------
// Colour arguments

// An unsigned 32-bit value in any base (0x for hexadecimal, a leading 0 for octal); a negative
// decimal keeps its bits. False for an empty text, trailing characters or a value out of range.
bool __ParseColorArgument(const char* text, uint32_t* out)
{
    if (!text || !*text)
        return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    // The sign is taken off by hand because strtoull accepts a minus itself and wraps the result,
    // which would get past the range checks below.
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    // Rejects a second sign or a blank after the sign, both of which strtoull would skip or
    // accept.
    if (*p < '0' || *p > '9')
        return false;
    // strtoull sets errno on overflow but never clears it, so an older error would otherwise fail
    // a good number.
    errno = 0;
    char* end = nullptr;
    const unsigned long long magnitude = strtoull(p, &end, 0);
    // The text must be used up: "12x" stops at the x, and a bare "0x" is read as 0 with the x left
    // over.
    if (errno != 0 || !end || *end != 0)
        return false;
    if (negative)
    {
        // Negative values reach down to the lowest signed 32-bit number: "-1" gives 0xFFFFFFFF,
        // "-2147483648" gives 0x80000000, and anything below is refused.
        if (magnitude > 0x80000000ull)
            return false;
        *out = uint32_t(0u - uint32_t(magnitude));
        return true;
    }
    if (magnitude > 0xFFFFFFFFull)
        return false;
    *out = uint32_t(magnitude);
    return true;
}

// 0xAARRGGBB as a colour.
TColor __ColorFromArgb(uint32_t bits)
{
    // Alpha is the top byte in the number but the last argument here. 0xFF804000 becomes red
    // 0.502, green 0.251, blue 0 and alpha 1; a value written with six digits gets alpha 0.
    return TColor(float((bits >> 16) & 0xFF) / 255.0f, float((bits >> 8) & 0xFF) / 255.0f, float(bits & 0xFF) / 255.0f,
                  float((bits >> 24) & 0xFF) / 255.0f);
}

namespace
{
// The colour commands: exactly one argument, the driven vehicle (else the showroom's), applied by
// the authority only; the vehicle's entry, then every implement on one of its connectors.
int Repaint(TCommandInstruction* instruction, int flag, int entry)
{
    if (flag)
        return 0;
    if (!gCommandManager->CheckParameters(instruction, 1))
        return 1;
    uint32_t bits = 0;
    if (!__ParseColorArgument(instruction->GetText(0), &bits))
    {
        gCommandManager->PrintError("'%s': invalid colour (an unsigned 32-bit value 0xAARRGGBB)",
                                    instruction->GetText(0));
        return 1;
    }
    TGameVehicle* vehicle = DrivenVehicle();
    if (!vehicle)
        vehicle = gCouplingSeam->ShowRoomVehicle();
    if (!vehicle)
        return 0;
    // A client stops here without a message, though a malformed colour has already been reported
    // to it.
    if (gSession->IsActive() && gSession->GetLocalPlayerId() > 0)
        return 0;
    const TColor color = __ColorFromArgb(bits);
    vehicle->VehicleColor[entry] = color;
    vehicle->RefreshAppearance();
    // Goes one level deep: implements hanging on other implements keep their colour.
    for (int i = 0; i < vehicle->aVehicleConnector.count; ++i)
    {
        TVehicleConnector* c = vehicle->aVehicleConnector[i];
        TExtensionAttachment* a = c ? gCouplingSeam->ConnectorAttachment(c) : nullptr;
        if (TGameVehicleExtension* e = a ? gCouplingSeam->AttachmentExtension(a) : nullptr)
        {
            e->VehicleColor[entry] = color;
            e->UpdateAppearance();
        }
    }
    return 0;
}
}  // namespace

ONDA_COMMAND(vehicle_hardreset, "vehicle hard reset", "Mounted vehicle and connected extension hard reset", 0)
{
    if (flag)
        return 0;
    if (TGameVehicle* v = DrivenVehicle())
        v->HardReset();
    return 0;
}

// The commands differ only in the entry of VehicleColor they write: 0 base, 1 and 2 the further
// colours, 3 the wheels.
ONDA_COMMAND(vehicle_basecolor, "set vehicle base color", "Repaint vehicle base color.", 0)
{
    return Repaint(instruction, flag, 0);
}

ONDA_COMMAND(vehicle_color2, "set vehicle color 2", "Repaint vehicle secondary color.", 0)
{
    return Repaint(instruction, flag, 1);
}

ONDA_COMMAND(vehicle_color3, "set vehicle color 3", "Repaint vehicle terciary color.", 0)
{
    return Repaint(instruction, flag, 2);
}

ONDA_COMMAND(vehicle_wheelscolor, "set vehicle wheels color", "Repaint vehicle wheels color.", 0)
{
    return Repaint(instruction, flag, 3);
}
