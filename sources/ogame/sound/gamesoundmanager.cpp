// The game sound manager: the classes of game sounds and game sound nodes, their arrays, and the
// sound service's release notice that moves a game sound's sequence on.

#include "ogame/sound/gamesound.h"

namespace
{
TClusterClass<TGameSound, "TGameSound"> sGameSoundInfo(TGameSound::GetPrototype());
TClusterClass<TGameSoundNode, "TGameSoundNode"> sGameSoundNodeInfo(TGameSoundNode::GetPrototype());

struct TGameSoundClassMembers
{
    TGameSoundClassMembers()
    {
        sGameSoundInfo.AddMember(kClusterMemberReference, 76, kClassSoundData, kGameSoundMaxSamples, "aSoundData");
        sGameSoundInfo.AddMember(kClusterMemberReference, 140, kClassSound, 1, "pSound");
        sGameSoundNodeInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "pNode");
        sGameSoundNodeInfo.AddMember(kClusterMemberReference, 12, kClassGameSound, 1, "pGameSound");
    }
} sGameSoundClassMembers;

// After the classes it declares its arrays with.
TGameSoundManager sManager;
}  // namespace

TGameSoundManager* gGameSoundManager = &sManager;

TGameSoundManager::TGameSoundManager()
{
    rateClass = 0;
    updateFlags &= ~kUpdateSkipZeroStep;
    AddArray(sounds, &sGameSoundInfo);
    AddArray(nodes, &sGameSoundNodeInfo);
    gManagerManager->AddManager("GameSound", "GameSound", &gGameSoundManager, this);
}

TGameSoundManager::~TGameSoundManager() {}

void TGameSoundManager::BeginManager()
{
    if (gSoundManager)
        gSoundManager->AddSoundMethods(this);
}

void TGameSoundManager::OnSoundReleased(TSound* sound)
{
    if (sound && TGameSound::IsGameSound(sound->owner))
        static_cast<TGameSound*>(sound->owner)->_OnReleased(sound);
}
