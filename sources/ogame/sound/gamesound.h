#pragma once
// Game sounds: sound sets of the level and vehicle data. A TGameSound holds up to 16 samples with
// a play mode, a loop flag, a limit of simultaneous plays, random volume and pitch, fades, a start
// delay and a five-point distance curve; each released sound of the set starts the next sample. A
// TGameSoundNode plays a game sound at its scene node while the node is visible. The manager
// ("GameSound") owns both arrays and hears the sound service's releases. Both classes are stored
// raw in repositories.

#include <cstdint>

#include "core/system/templates/marray.h"
#include "engine/sound/sound.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/prototype.h"

enum : int
{
    kClassGameSound = 111,
    kClassGameSoundNode = 129,
    kGameSoundMaxSamples = 16,
    kGameSoundCurvePoints = 5,
};

// Play modes of a game sound.
enum : int32_t
{
    kGameSoundInOrder = 0,
    kGameSoundInOrder1 = 1,
    kGameSoundRandom = 2,         // repeats allowed
    kGameSoundRandomNoRepeat = 3, // a draw of the current sample takes the following one
    kGameSoundShuffled = 4,       // shuffled once at Play, then in order
    kGameSoundOneRandom = 5,      // one random sample, then the sequence ends
};

// Results of TGameSound::Play.
enum : int
{
    kGameSoundStarted = 0,
    kGameSoundLimit = 1,    // the maximum of simultaneous plays is reached
    kGameSoundNoSound = 2,  // the sound service gave no playing sound
    kGameSoundEnded = 3,    // the sequence has ended
};

struct TGameSoundCurvePoint
{
    float distance;
    float level;
};

class TGameSound
{
public:
    ONDA_PROTOTYPE_GETTER(TGameSound)
    TGameSound();
    virtual ~TGameSound() {}

    // Starts the sequence at the node (null: a sound without position); a kGameSound* result.
    int Play(TNode* node);
    // Ends the sequence; the remembered sound (maximum 1) stops, fading out unless immediate.
    void Stop(int immediate);
    // Forwarded to the remembered sound, when there is one.
    void SetParameter(int id, float value);
    void SetParameterInt(int id, int value);

    // Starts the next sample of the sequence; a kGameSound* result.
    int _PlayNext();
    // One of this game sound's sounds was released.
    void _OnReleased(TSound* sound);
    // Samples in random order (mode 4).
    void _Shuffle(int count);
    // The sample count and play mode as played: a count above 16 counts 16, a mode outside 0..5
    // plays as 0 (logged when asked).
    int _GetSampleCount(bool log) const;
    int _GetPlayMode(bool log) const;
    // Whether the object's header is a game sound's.
    static bool IsGameSound(const void* object);

    uint32_t identifier;
    int32_t playMode;
    int32_t loop;
    int32_t unused16[3];
    int32_t maxPlays;
    float volume;
    float volumeRange;
    float pitch;
    float pitchRange;
    float unused48;
    float startDelay;
    float fadeInTime;
    float fadeOutTime;
    float unused64;
    float curveDistanceScaler;
    int32_t sampleCount;
    TSoundData* aSoundData[kGameSoundMaxSamples];
    TSound* pSound;      // the remembered playing sound (maximum 1)
    TNode* pNode;        // where the sequence plays (run time)
    int32_t active;      // run time
    int32_t playing;     // number of its sounds playing (run time)
    int32_t current;     // current sample index (run time)
    int32_t playsLeft;   // -1 unlimited (run time)
    int32_t unused164[2];
    TGameSoundCurvePoint curve[kGameSoundCurvePoints];
};
ONDA_STORED_LAYOUT(TGameSound, 212, identifier, 4, playMode, 8, loop, 12, maxPlays, 28, volume, 32, volumeRange, 36,
                   pitch, 40, pitchRange, 44, startDelay, 52, fadeInTime, 56, fadeOutTime, 60,
                   curveDistanceScaler, 68, sampleCount, 72, aSoundData, 76, pSound, 140, pNode, 144, active, 148,
                   playing, 152, current, 156, playsLeft, 160, curve, 172);

// A game sound at a scene node: played while the node is visible (with autoplay), stopped when it
// is hidden.
class TGameSoundNode : public TNodeObject
{
public:
    ONDA_PROTOTYPE_GETTER(TGameSoundNode)
    TGameSoundNode() : pGameSound(nullptr), autoplay(1) {}

    void OnVisibilityChanged(int visible) override;

    // The game sound at the node: play (the start argument has no effect), stop, parameters.
    int Play(int startArgument);
    void Stop();
    void SetParameter(int id, float value);
    void SetIntParameter(int id, int value);

    TGameSound* pGameSound;
    int32_t autoplay;
};
ONDA_STORED_LAYOUT(TGameSoundNode, 20, pNode, 4, className, 8, pGameSound, 12, autoplay, 16);

class TGameSoundManager : public TManager, public TSoundMethods
{
public:
    TGameSoundManager();
    ~TGameSoundManager() override;

    int InitializeManager() override { return 0; }
    void FinalizeManager() override {}
    // Listens to the sound service's releases.
    void BeginManager() override;
    void EndManager() override;
    void UpdateManager(float step) override {}

    // TSoundMethods: a released sound of a game sound continues its sequence.
    void OnSoundReleased(TSound* sound) override;
    // The game sound (node) of the array at the address, or null (the address is not read).
    TGameSound* _FindSound(const void* address) const;
    TGameSoundNode* _FindNode(const void* address) const;

    MArray<TGameSound, 1, 1024> sounds;
    MArray<TGameSoundNode, 1, 1024> nodes;
};

// The game sound manager (registered as "GameSound").
extern TGameSoundManager* gGameSoundManager;
