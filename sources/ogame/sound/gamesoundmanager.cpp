// The game sound manager: the classes of game sounds and game sound nodes, their arrays, and the
// sound service's release notice that moves a game sound's sequence on.

#include "ogame/sound/gamesound.h"

#include "core/cluster/cluster.h"
#include "core/cluster/loadedrecords.h"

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

void TGameSoundManager::EndManager() {}

TGameSound* TGameSoundManager::_FindSound(const void* address) const
{
    for (int i = 0; i < sounds.GetCount(); ++i)
        if (sounds[i] == address)
            return sounds[i];
    // A level's game sounds replace the array of those of the repositories below it (the engine's
    // click of the interface): those stay loaded, and their sounds still move their sequences on.
    if (address && IsLoadedClusterRecord(gCluster, address, kClassGameSound))
        return static_cast<TGameSound*>(const_cast<void*>(address));
    return nullptr;
}

TGameSoundNode* TGameSoundManager::_FindNode(const void* address) const
{
    for (int i = 0; i < nodes.GetCount(); ++i)
        if (nodes[i] == address)
            return nodes[i];
    return nullptr;
}

void TGameSoundManager::OnSoundReleased(TSound* sound)
{
    // The owner word of a sound may be left from a stored record or an earlier cluster: it is taken
    // for a game sound only when it names one of the array's or of the cluster data loaded since the
    // last clear.
    TGameSound* owner = sound ? _FindSound(sound->owner) : nullptr;
    if (owner && TGameSound::IsGameSound(owner))
        owner->_OnReleased(sound);
}
