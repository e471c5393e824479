// The sound player in the game: what it reads of the game core (today's weather, the player on
// foot) and of the machines (the driven vehicles and their drive models), and the interface's click
// sounds, which it plays as game sounds.

#include "farm/gamelogic/audio/gameside.h"

#include "core/system/core.h"
#include "core/system/timer.h"
#include "farm/gamelogic/audio/soundplayer.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/vehicle2.h"
#include "ageia/dynamics.h"
#include "ogame/sound/gamesound.h"
#include "ux/ux.services.h"

namespace
{
// A style's click sound: the game sound without a node.
void PlayClick(TGameSound* sound)
{
    sound->Play(nullptr);
}

// The game core and the machines as the sound player reads them: the engine timer, today's weather
// type, the player on foot, and a game vehicle with its name (its node's, as the machine names itself
// elsewhere), its body and its drive model (one of the drive model manager's).
class TSoundPlayerGameSide : public TSoundPlayerGameMethods
{
public:
    void JoinGame(TSoundPlayer*) override { UX::SetClickSoundPlayer(&PlayClick); }
    void LeaveGame(TSoundPlayer*) override { UX::SetClickSoundPlayer(nullptr); }

    double GetRealTime() override { return gTimer ? gTimer->GetRealTime() : 0.0; }
    int GetWeatherCode() override { return gGameLogicManager ? gGameLogicManager->status.aWeatherInfo[0].type : 0; }
    int GetPlayerPosition(TVector* position) override
    {
        if (!gGameLogicManager || !gGameLogicManager->pPlayer)
            return 0;
        TNode* body = reinterpret_cast<TFPPlayer*>(gGameLogicManager->pPlayer)->GetBodyNode();
        *position = body ? body->GetWorldMatrix().GetTranslation() : TVector::cZero;
        return 1;
    }

    TName GetModelName(TGameVehicle* vehicle) override
    {
        TNode* node = vehicle->GetNode();
        return node ? node->GetName() : TName();
    }
    TNode* GetBodyNode(TGameVehicle* vehicle) override { return vehicle->pBody ? vehicle->pBody->pNode : nullptr; }
    TVector GetVelocity(TGameVehicle* vehicle) override { return vehicle->Velocity; }
    float GetFuel(TGameVehicle* vehicle) override { return vehicle->Fuel; }
    int GetDrive(TGameVehicle* vehicle, TVehicleSoundDrive* drive) override
    {
        TVehicle2* model = DriveModel(vehicle->pVehicle);
        if (!model)
            return 0;
        const TVehicle2Gearbox& box = model->gearbox;
        const int gear = box.gear >= 0 && box.gear < kVehicle2Gears ? box.gear : 0;
        drive->topSpeed = box.aGear[gear].forwardLimit;
        drive->topSpeedReverse = box.aGear[gear].reverseLimit;
        drive->reverse = model->reverse;
        drive->speed = model->GetSpeed();
        drive->input = model->stateFlags & (kDriveStateThrottle | kDriveStateBrake);
        return 1;
    }

private:
    // The drive model when it is one of the manager's.
    static TVehicle2* DriveModel(TVehicle2* model)
    {
        if (!model || !gVehicle2Manager)
            return nullptr;
        for (int i = 0; i < gVehicle2Manager->aVehicle2.GetCount(); ++i)
            if (gVehicle2Manager->aVehicle2[i] == model)
                return model;
        return nullptr;
    }
};
}  // namespace

TSoundPlayerGameMethods& SoundPlayerGameSide()
{
    static TSoundPlayerGameSide side;
    return side;
}
