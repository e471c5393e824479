// The sound player in the game: what it reads of the game core (the timer, today's weather, the
// player on foot), and the game frame's sound calls it answers (entering and leaving vehicles, the
// menu crossfade); the frame's other calls of that seam go on to the seam installed before.

#include "core/system/core.h"
#include "core/system/timer.h"
#include "farm/gamelogic/audio/soundplayer.h"
#include "farm/gamelogic/frameseams.h"
#include "farm/gamelogic/gamelogic.h"

namespace
{
class TSoundNetSeam : public TFrameNetSeam
{
public:
    void PlayEnterExitVehicle(TNode* node) override { gSoundPlayer->PlayEnterExitVehicle(node); }
    void SetMenuMode(int flag) override { gSoundPlayer->SetMenuMode(flag); }
    int RequestControl(TSyncObject* object) override { return previous->RequestControl(object); }
    int ReleaseControl(TSyncObject* object) override { return previous->ReleaseControl(object); }
    void StartGame() override { previous->StartGame(); }
    void SendToServer(const void* message, int size) override { previous->SendToServer(message, size); }

    TFrameNetSeam* previous = nullptr;
} sNetSeam;
}  // namespace

double TSoundPlayerGame::GetRealTime()
{
    return gTimer ? gTimer->GetRealTime() : 0.0;
}

int TSoundPlayerGame::GetWeatherCode()
{
    return gGameLogicManager ? gGameLogicManager->status.aWeatherInfo[0].type : 0;
}

int TSoundPlayerGame::GetPlayerPosition(TVector* position)
{
    if (!gGameLogicManager || !gGameLogicManager->pPlayer)
        return 0;
    *position = gFrameSeams.player->PlayerWorldMatrix(gGameLogicManager->pPlayer).GetTranslation();
    return 1;
}

void __InstallSoundNetSeam()
{
    if (gFrameSeams.net == &sNetSeam)
        return;
    sNetSeam.previous = gFrameSeams.net;
    gFrameSeams.net = &sNetSeam;
}

void __RemoveSoundNetSeam()
{
    if (gFrameSeams.net == &sNetSeam)
        gFrameSeams.net = sNetSeam.previous;
}
