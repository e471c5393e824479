// Game sounds: the sequence of samples (play modes, plays left, the limit of simultaneous plays),
// the sounds' random levels and fades, and the game sound at a scene node.

#include <cstring>

#include "core/system/log.h"
#include "core/system/random.h"
#include "ogame/sound/gamesound.h"

namespace
{
// A uniform integer in [0, n] (masked draws of the engine's generator, drawn again above n).
int RandomIndex(int n)
{
    return int(gRandom.GetInt(uint32_t(n)));
}
}  // namespace

TGameSound::TGameSound()
    : identifier(0),
      playMode(kGameSoundInOrder),
      loop(0),
      unused16{},
      maxPlays(1),
      volume(1.0f),
      volumeRange(0.0f),
      pitch(1.0f),
      pitchRange(0.0f),
      unused48(0.0f),
      startDelay(0.0f),
      fadeInTime(0.0f),
      fadeOutTime(0.0f),
      unused64(0.0f),
      curveDistanceScaler(100.0f),
      sampleCount(0),
      aSoundData{},
      pSound(nullptr),
      pNode(nullptr),
      active(0),
      playing(0),
      current(0),
      playsLeft(-1),
      unused164{},
      curve{{0.0f, 1.0f}, {0.25f, 0.75f}, {0.5f, 0.5f}, {0.75f, 0.25f}, {1.0f, 0.0f}}
{
}

bool TGameSound::IsGameSound(const void* object)
{
    if (!object)
        return false;
    void* header = nullptr;
    void* own = nullptr;
    std::memcpy(&header, object, sizeof(header));
    std::memcpy(&own, GetPrototype(), sizeof(own));
    return header == own;
}

int TGameSound::_GetSampleCount(bool log) const
{
    if (sampleCount >= 0 && sampleCount <= kGameSoundMaxSamples)
        return sampleCount;
    if (log)
        LogError("TGameSound::Play", "sound set %u: %d samples (at most %d are played)", identifier, sampleCount,
                 int(kGameSoundMaxSamples));
    return sampleCount < 0 ? 0 : kGameSoundMaxSamples;
}

int TGameSound::_GetPlayMode(bool log) const
{
    if (playMode >= kGameSoundInOrder && playMode <= kGameSoundOneRandom)
        return playMode;
    if (log)
        LogError("TGameSound::Play", "sound set %u: play mode %d (played in order)", identifier, playMode);
    return kGameSoundInOrder;
}

int TGameSound::Play(TNode* node)
{
    playsLeft = -1;
    pNode = node;
    const int count = _GetSampleCount(true);
    const int mode = _GetPlayMode(true);
    if (mode == kGameSoundShuffled)
    {
        current = -1;
        _Shuffle(count);
    }
    else if (mode == kGameSoundRandom || mode == kGameSoundRandomNoRepeat || mode == kGameSoundOneRandom)
        current = count > 0 ? RandomIndex(count - 1) : 0;
    else
        current = -1;
    if (count != 0 && loop == 0)
        playsLeft = mode == kGameSoundOneRandom ? 1 : count;
    const int result = _PlayNext();
    if (result == kGameSoundStarted)
        active = 1;
    return result;
}

void TGameSound::_Shuffle(int count)
{
    TSoundData* copy[kGameSoundMaxSamples];
    for (int i = 0; i < count; ++i)
        copy[i] = aSoundData[i];
    int left = count;
    for (int i = 0; i < count; ++i)
    {
        const int k = RandomIndex(left - 1);
        aSoundData[i] = copy[k];
        copy[k] = copy[--left];
    }
}

int TGameSound::_PlayNext()
{
    if (playing >= maxPlays)
        return kGameSoundLimit;
    if (playsLeft == 0)
    {
        Stop(0);
        return kGameSoundEnded;
    }
    if (playsLeft > 0)
        --playsLeft;
    const int count = _GetSampleCount(false);
    // Without samples the sequence has nothing to play.
    if (count == 0)
    {
        Stop(0);
        return kGameSoundEnded;
    }
    int next;
    switch (_GetPlayMode(false))
    {
    case kGameSoundRandom:
        next = RandomIndex(count - 1);
        break;
    case kGameSoundRandomNoRepeat:
        next = RandomIndex(count - 1);
        if (next == current)
            next = current + 1 >= count ? 0 : current + 1;
        break;
    case kGameSoundOneRandom:
        next = current >= 0 && current < count ? current : 0;
        break;
    default:
        next = current + 1;
        if (next >= count || next < 0)
        {
            if (!loop)
            {
                Stop(0);
                return kGameSoundEnded;
            }
            next = 0;
        }
        break;
    }
    current = next;

    TSound* sound = gSoundManager ? gSoundManager->PlaySound(aSoundData[current], pNode, loop, 0) : nullptr;
    if (!sound)
        return kGameSoundNoSound;
    ++playing;
    sound->owner = this;
    sound->SetParameter(SOUND_PARAMETER_VOLUME, __RandomFloat(volume, volumeRange));
    sound->SetParameter(SOUND_PARAMETER_PITCH, __RandomFloat(pitch, pitchRange));
    // The fade-out time first: set on a sound not yet playing it puts the fade level at 1, which
    // would leave no fade-in to run.
    sound->SetParameter(SOUND_PARAMETER_FADE_OUT_TIME, fadeOutTime);
    sound->SetParameter(SOUND_PARAMETER_FADE_IN_TIME, fadeInTime);
    sound->SetParameter(SOUND_PARAMETER_START_DELAY, startDelay);
    sound->curveDistanceScaler = curveDistanceScaler;
    if (maxPlays == 1)
        pSound = sound;
    sound->Play(loop, &curve[0].distance);
    // A sound the service could not start went back to its pool: it is neither counted nor kept.
    if (sound->GetState() == kSoundFree)
    {
        --playing;
        if (pSound == sound)
            pSound = nullptr;
        return kGameSoundNoSound;
    }
    return kGameSoundStarted;
}

void TGameSound::Stop(int immediate)
{
    active = 0;
    if (!pSound)
        return;
    playing = 0;
    TSound* sound = pSound;
    pSound = nullptr;
    // The stopped sound is no longer this set's: its release must not end a sequence started after it.
    if (sound->owner == this)
        sound->owner = nullptr;
    sound->Stop(immediate);
}

void TGameSound::SetParameter(int id, float value)
{
    if (pSound)
        pSound->SetParameter(id, value);
}

void TGameSound::SetParameterInt(int id, int value)
{
    if (pSound)
        pSound->SetParameterInt(id, value);
}

void TGameSound::_OnReleased(TSound* sound)
{
    // The pool reuses the sound: the set keeps no reference to it.
    if (pSound == sound)
        pSound = nullptr;
    if (playing > 0)
        --playing;
    if (_GetSampleCount(false) == 1 || _GetPlayMode(false) == kGameSoundOneRandom || sound->GetState() == kSoundStopped)
        Stop(0);
    else
        _PlayNext();
}

// ---------------------------------------------------------------------------
// The game sound at a node

void TGameSoundNode::OnVisibilityChanged(int visible)
{
    if (visible && autoplay)
    {
        if (pGameSound)
            pGameSound->Play(pNode);
        return;
    }
    if (pGameSound)
        pGameSound->Stop(0);
    if (gSoundManager)
        gSoundManager->FlushSounds();
}

int TGameSoundNode::Play(int startArgument)
{
    return pGameSound ? pGameSound->Play(pNode) : kGameSoundNoSound;
}

void TGameSoundNode::Stop()
{
    if (pGameSound)
        pGameSound->Stop(0);
}

void TGameSoundNode::SetParameter(int id, float value)
{
    if (pGameSound)
        pGameSound->SetParameter(id, value);
}

void TGameSoundNode::SetIntParameter(int id, int value)
{
    if (pGameSound)
        pGameSound->SetParameterInt(id, value);
}
