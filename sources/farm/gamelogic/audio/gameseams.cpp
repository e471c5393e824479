// The sound player in the game: what it reads of the game core (today's weather, the player on
// foot), the game frame's sound calls it answers (entering and leaving vehicles, the menu crossfade;
// the frame's other calls of that seam go on to the seam installed before), and the interface's
// click sounds, which it plays as game sounds.

#include "farm/gamelogic/audio/soundplayer.h"
#include "farm/gamelogic/frameseams.h"
#include "farm/gamelogic/gamelogic.h"
#include "ogame/sound/gamesound.h"
#include "ux/ux.services.h"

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
        *position = gFrameSeams.player->PlayerWorldMatrix(gGameLogicManager->pPlayer).GetTranslation();
        return 1;
    }
} sGameView;

void Bind(int begin)
{
    if (!begin)
    {
        UX::SetClickSoundPlayer(nullptr);
        if (gFrameSeams.net == &sNetSeam)
            gFrameSeams.net = sNetSeam.previous;
        return;
    }
    gSoundPlayer->SetGame(&sGameView);
    UX::SetClickSoundPlayer(&PlayClick);
    if (gFrameSeams.net == &sNetSeam)
        return;
    sNetSeam.previous = gFrameSeams.net;
    gFrameSeams.net = &sNetSeam;
}

struct TBinding
{
    TBinding() { gSoundPlayerBinding = &Bind; }
} sBinding;
}  // namespace
