// The sound player in the game: what it reads of the game core (today's weather, the player on
// foot) and of the machines (the driven vehicles and their drive models), and the interface's click
// sounds, which it plays as game sounds.

#include "farm/gamelogic/audio/gameside.h"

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

// The game core as the sound player reads it: today's weather type, the player on foot.
class TGameView : public TSoundPlayerGame
{
public:
    int GetWeatherCode() override { return gGameLogicManager ? gGameLogicManager->status.aWeatherInfo[0].type : 0; }
    int GetPlayerPosition(TVector* position) override
    {
        if (!gGameLogicManager || !gGameLogicManager->pPlayer)
            return 0;
        TNode* body = reinterpret_cast<TFPPlayer*>(gGameLogicManager->pPlayer)->GetBodyNode();
        *position = body ? body->GetWorldMatrix().GetTranslation() : TVector::cZero;
        return 1;
    }
} sGameView;

// The machines as the sound player reads them: a game vehicle, its name (its node's, as the machine
// names itself elsewhere), its body and its drive model (one of the drive model manager's).
class TMachineView : public TVehicleSoundView
{
public:
    TName GetModelName(void* vehicle) override
    {
        TNode* node = TGameVehicle::From(vehicle)->GetNode();
        return node ? node->GetName() : TName();
    }
    TNode* GetBodyNode(void* vehicle) override
    {
        TDynamicsBody* body = TGameVehicle::From(vehicle)->pBody;
        return body ? body->pNode : nullptr;
    }
    TVector GetVelocity(void* vehicle) override { return TGameVehicle::From(vehicle)->Velocity; }
    float GetFuel(void* vehicle) override { return TGameVehicle::From(vehicle)->Fuel; }
    int GetDrive(void* vehicle, TVehicleSoundDrive* drive) override
    {
        TVehicle2* model = DriveModel(TGameVehicle::From(vehicle)->pVehicle);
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
    static TVehicle2* DriveModel(void* address)
    {
        if (!address || !gVehicle2Manager)
            return nullptr;
        for (int i = 0; i < gVehicle2Manager->aVehicle2.GetCount(); ++i)
            if (gVehicle2Manager->aVehicle2[i] == address)
                return gVehicle2Manager->aVehicle2[i];
        return nullptr;
    }
} sMachineView;

class TSoundPlayerGameSide : public TSoundPlayerGameMethods
{
public:
    void JoinGame(TSoundPlayer* player) override
    {
        player->SetGame(&sGameView);
        player->SetVehicleView(&sMachineView);
        UX::SetClickSoundPlayer(&PlayClick);
    }
    void LeaveGame(TSoundPlayer*) override { UX::SetClickSoundPlayer(nullptr); }
};
}  // namespace

TSoundPlayerGameMethods& SoundPlayerGameSide()
{
    static TSoundPlayerGameSide side;
    return side;
}
