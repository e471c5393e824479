#pragma once
// The sound service: the abstract sound manager ("Sound") and its classes. Sounds (TSound) are pooled
// node objects that play sample resources (TSoundData) through mixing buses (TSoundGroup, named like
// paths: "/master/game/effects"); parameter ids shape a playing sound. Game code talks to these
// classes only; a backend implements them. The records are stored raw in repositories and state
// saves: their layout is part of those formats.

#include <cstddef>
#include <cstdint>

#include "core/math/vector.h"
#include "core/system/name.h"
#include "core/system/templates/sarray.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/resource.h"

class TCamera;
class TScript;
class TSound;
class TSoundData;
class TSoundDataLibrary;
class TSoundGeometry;
class TSoundGroup;
class TSoundReverb;

// Cluster class ids of the sound classes (and of the scripts sounds run).
enum : int
{
    kClassScript = 60,
    kClassSoundGroup = 69,
    kClassSoundDataLibrary = 70,
    kClassSoundData = 71,
    kClassSoundParameter = 72,
    kClassSound = 73,
    kClassSoundGeometryData = 74,
    kClassSoundGeometry = 75,
    kClassSoundReverb = 76,
};

// Parameter ids of TSound::SetParameter (values are floats unless said otherwise; other ids are ignored).
enum : int
{
    SOUND_PARAMETER_VOLUME = 1,          // target of the volume ramp
    SOUND_PARAMETER_VOLUME_NOW = 2,      // volume target and current volume at once
    SOUND_PARAMETER_PITCH = 4,           // target of the pitch ramp (frequency ratio)
    SOUND_PARAMETER_PITCH_NOW = 5,       // pitch target and current pitch at once
    SOUND_PARAMETER_PITCH_RANDOM = 9,    // v: pitch set at once to 1 + r1 - r2, r1 and r2 in [0, v)
    SOUND_PARAMETER_REVERB_LEVEL = 35,   // reverb send of a sound without a node (0.5)
    SOUND_PARAMETER_FADE_IN_TIME = 37,   // seconds; a sound not playing gets fade level 0
    SOUND_PARAMETER_FADE_OUT_TIME = 38,  // seconds; a sound not playing gets fade level 1
    SOUND_PARAMETER_DIRECT_LEVEL = 39,   // direct output of a sound without a node (1.0)
    SOUND_PARAMETER_START_DELAY = 40,    // seconds before the voice starts
    SOUND_PARAMETER_STOP_AFTER_FADE = 45,  // int (SetParameterInt): 0 keeps a faded-out sound playing
    SOUND_PARAMETER_FADE_LEVEL = 46,     // the fade level (0..1)
    SOUND_PARAMETER_PITCH_TIME = 47,     // pitch rate = 1 / value
    SOUND_PARAMETER_VOLUME_TIME = 48,    // volume rate = 1 / value
    SOUND_PARAMETER_NOSTART = 49,        // PlaySoundWithParameters only: create the sound, do not start it
};

// States of a sound.
enum : int32_t
{
    kSoundFree = 0,     // in the pool, or released
    kSoundPlaying = 1,  // also while waiting for its start delay or fading
    kSoundPaused = 2,
    kSoundStopped = 3,  // waiting to be released
};

// Flags of a sound.
enum : uint32_t
{
    kSoundVoiceStarted = 0x01,
    kSoundStopAfterFade = 0x02,
    kSoundFadeIn = 0x08,
    kSoundFadeOut = 0x18,
    kSoundEnded = 0x20,  // ended, waiting for release
};

// Flags of sound data.
enum : uint32_t
{
    kSoundDataLoop = 0x80000000u,        // loop the sample endlessly
    kSoundDataCompressed = 0x40000000u,  // the audio bytes are an Ogg Vorbis stream
};

// Record sizes.
enum : int
{
    kSoundGroupRecordSize = 128,
    kSoundDataLibraryRecordSize = 68,
    kSoundDataRecordSize = 88,
    kSoundParameterRecordSize = 8,
    kSoundRecordSize = 156,
    kSoundGeometryRecordSize = 16,
    kSoundReverbRecordSize = 28,
    kSoundMaxMethods = 16,
};

// A value moving toward its target at a rate per second.
struct TSoundRamp
{
    float current;
    float target;
    float rate;
    int32_t changed;

    // Moves current toward target by rate x dt, stopping exactly at it; changed tells whether it moved.
    void Update(float dt);
    // Current and target at once (the rate stays).
    void Set(float value)
    {
        current = value;
        target = value;
    }
};
ONDA_STORED_LAYOUT(TSoundRamp, 16, target, 4, rate, 8, changed, 12);

// Told when a sound ends and returns to the pool.
class TSoundMethods
{
public:
    virtual ~TSoundMethods() {}
    virtual void OnSoundReleased(TSound* sound) = 0;
};

// The 3D listener: four vectors of 16 bytes.
struct TSoundListener
{
    TVector position;
    TVector forward;
    TVector up;
    TVector velocity;
};

// Supplies the 3D listener.
class TSoundListenerMethods
{
public:
    virtual ~TSoundListenerMethods() {}
    virtual void GetListener(float dt, TSoundListener* listener) = 0;
};

// The listener of the active camera: forward is its third row, up its second row negated, position
// its translation; velocity from its movement, measured at most every `sound.updateinterval` seconds.
class TDefaultSoundListenerHandler : public TSoundListenerMethods
{
public:
    void GetListener(float dt, TSoundListener* listener) override;

    TCamera* lastCamera = nullptr;
    TVector position = TVector(0, 0, 0, 1);
    TVector lastPosition = TVector(0, 0, 0, 1);
    TVector velocity = TVector(0, 0, 0, 0);
    TVector forward = TVector(0, 0, 1, 0);
    TVector up = TVector(0, -1, 0, 0);
    float elapsed = 0.0f;
};

// Runs a script (class 60) that a sound carries: the sound goes into the script's parameter 0 (an
// object pointer) and, for a sync point, the value into parameter 1 (an integer); then it runs unless
// `run` is 0 (the start script runs at once, the end script when the sound is released).
void RunSoundScript(TScript* script, TSound* sound, int run = 1, const int* value = nullptr);

// A named parameter of a sound (class 72).
class TSoundParameter
{
public:
    virtual TName GetName() { return name; }
    virtual float GetValue() = 0;
    virtual void SetValue(float value) = 0;
    virtual void _Reserved() {}

    TName name;
};
ONDA_STORED_LAYOUT(TSoundParameter, kSoundParameterRecordSize, name, 4);

// A sample resource (class 71, resource type 12). Its data: a WAVEFORMATEX and its extension, a
// u32 byte length N of the packet table, N bytes of table, then the audio bytes.
class TSoundData : public TResource
{
public:
    TSoundData();

    uint32_t flags;
    TSoundDataLibrary* pLibrary;
    TSoundGroup* pGroup;
    float defaultVolume;
    uint32_t unused;
};
ONDA_STORED_LAYOUT(TSoundData, kSoundDataRecordSize, flags, 68, pLibrary, 72, pGroup, 76, defaultVolume, 80, unused, 84);

// A mixing bus (class 69, resource type 13): its parent bus is the resource its first link names.
class TSoundGroup : public TResource
{
public:
    TSoundGroup();

    // time 0: at once; above 0: the rate becomes 1 / time per second; below 0: only the target.
    virtual void SetVolume(float volume, float time) = 0;
    virtual void SetVolume(float volume) = 0;
    // As SetVolume; time 0 also resets the rate to 1 per second.
    virtual void SetPitch(float pitch, float time) = 0;
    virtual void SetPitch(float pitch) = 0;
    // Enabled (0 or 1) x own volume x the parent's GetVolume x the volume factor.
    virtual float GetVolume() = 0;
    virtual void SetEnabled(int flag);
    // Pauses (nonzero) or resumes every playing sound whose data plays through this group.
    virtual void SetPaused(int flag) = 0;
    // Stops every playing sound of the group, letting fade-outs run.
    virtual void StopSounds() = 0;

    // The parent bus, or null for a root.
    TSoundGroup* GetParent() const;

    int32_t enabled;
    uint32_t reserved;
    float volume;
    float pitch;
    float effectiveVolume;
    float effectivePitch;
    TSoundRamp volumeRamp;
    TSoundRamp pitchRamp;
    float volumeFactor;
};
ONDA_STORED_LAYOUT(TSoundGroup, kSoundGroupRecordSize, enabled, 68, reserved, 72, volume, 76, pitch, 80,
                   effectiveVolume, 84, effectivePitch, 88, volumeRamp, 92, pitchRamp, 108, volumeFactor, 124);

// A library of samples (class 70, resource type 16).
class TSoundDataLibrary : public TResource
{
public:
    TSoundDataLibrary();
};
ONDA_STORED_LAYOUT(TSoundDataLibrary, kSoundDataLibraryRecordSize);

// A reverb zone (class 76).
class TSoundReverb : public TNodeObject
{
public:
    TSoundReverb();

    virtual TName GetPresetName() { return presetName; }
    virtual void SetRange(float nearRange, float farRange) = 0;
    virtual void SetPresetIndex(int index) = 0;

    TName presetName;
    int32_t presetIndex;
    float nearRange;
    float farRange;
};
ONDA_STORED_LAYOUT(TSoundReverb, kSoundReverbRecordSize, pNode, 4, className, 8, presetName, 12, presetIndex, 16,
                   nearRange, 20, farRange, 24);

// Sound geometry (class 75): references a geometry data resource (type 14).
class TSoundGeometry : public TNodeObject
{
public:
    TSoundGeometry() : pGeometryData(nullptr) {}

    TResource* pGeometryData;
};
ONDA_STORED_LAYOUT(TSoundGeometry, kSoundGeometryRecordSize, pNode, 4, pGeometryData, 12);

// A playing sound (class 73), taken from the pool; its serial tells a holder whether it was reused.
class TSound : public TNodeObject
{
public:
    TSound();

    virtual int IsPaused() { return state == kSoundPaused; }
    virtual int IsPlaying() { return state == kSoundPlaying; }
    virtual int GetState() { return state; }
    virtual uint32_t GetSerial() { return serial; }
    virtual int GetParameterCount() = 0;
    virtual TSoundParameter* GetParameter(int index) = 0;
    virtual TSoundParameter* FindParameter(TName name) = 0;
    virtual void SetParameter(int id, float value) = 0;
    virtual void SetParameterInt(int id, int value) = 0;
    virtual void Pause() = 0;
    // A nonzero flag resumes a paused sound; zero leaves it paused.
    virtual void Resume(int flag) = 0;
    // immediate 0 lets a configured fade-out run first.
    virtual void Stop(int immediate) = 0;
    // The start argument has no effect; the curve is five (distance, level) points or null.
    virtual void Play(int startArgument, const float* curve) = 0;
    virtual void _Reserved1() {}
    virtual void _Reserved2() {}
    // Runs the sync-point script with the value.
    virtual void OnSyncPoint(int value);

    // Back to the pool's state (state 0, no voice, default levels and ramps).
    void Reset();

    TSoundData* pSoundData;
    TScript* pScriptStart;
    TScript* pScriptEnd;
    TScript* pScriptSyncPoint;
    void* owner;                  // whoever started the sound (opaque)
    float curveDistanceScaler;
    const float* curve;           // five (distance, level) points, or null for the default attenuation
    int32_t state;
    uint32_t flags;
    void* voice;                  // the backend's voice
    TVector previousPosition;
    TVector velocity;
    float velocityTimer;
    float startDelay;
    float fadeInTime;
    float fadeOutTime;
    float fadeLevel;
    float reverbLevel;            // sounds without a node
    float directLevel;            // sounds without a node
    float volume;
    float pitch;
    TSoundRamp volumeRamp;
    TSoundRamp pitchRamp;
    uint32_t serial;
};
ONDA_STORED_LAYOUT(TSound, kSoundRecordSize, pNode, 4, className, 8, pSoundData, 12, pScriptStart, 16, pScriptEnd, 20,
                   pScriptSyncPoint, 24, owner, 28, curveDistanceScaler, 32, curve, 36, state, 40, flags, 44, voice, 48,
                   previousPosition, 52, velocity, 68, velocityTimer, 84, startDelay, 88, fadeInTime, 92, fadeOutTime, 96,
                   fadeLevel, 100, reverbLevel, 104, directLevel, 108, volume, 112, pitch, 116, volumeRamp, 120,
                   pitchRamp, 136, serial, 152);

// The sound service. Beside its slots it keeps up to 16 TSoundMethods listeners.
class TSoundManager : public TManager
{
public:
    TSoundManager();
    ~TSoundManager() override;

    virtual int GetSoundGroupCount() = 0;
    virtual TSoundGroup* GetSoundGroup(int index) = 0;
    virtual TSoundGroup* FindSoundGroup(TName name);
    virtual int GetSoundDataLibraryCount() = 0;
    virtual TSoundDataLibrary* GetSoundDataLibrary(int index) = 0;
    virtual TSoundDataLibrary* CreateSoundDataLibrary() = 0;
    virtual int GetSoundDataCount() = 0;
    virtual TSoundData* GetSoundData(int index) = 0;
    virtual TSoundData* FindSoundData(TName name);
    virtual int GetSoundCount() = 0;
    virtual TSound* GetSound(int index) = 0;
    virtual TSound* CreateSound() = 0;
    virtual int GetSoundReverbCount() = 0;
    virtual TSoundReverb* GetSoundReverb(int index) = 0;
    virtual TSoundReverb* CreateSoundReverb() = 0;
    virtual TSoundReverb* FindSoundReverb(TName name);
    // The preset's index or -1; the fallback for the zero name.
    virtual int GetReverbPresetIndex(TName name, int fallback) = 0;
    virtual void SetReverbPreset(int index) = 0;
    virtual void SetReverb(TName name) = 0;
    virtual void SetAmbientReverbPreset(int index) = 0;
    virtual void SetAmbientReverb(TName name) = 0;
    virtual int GetSoundGeometryCount() = 0;
    virtual TSoundGeometry* GetSoundGeometry(int index) = 0;
    virtual TSoundGeometry* CreateSoundGeometry() = 0;
    virtual TSound* PlaySound(TSoundData* data, TNode* node, int startArgument, int play) = 0;
    virtual TSound* PlaySoundWithParameters(TSoundData* data, TNode* node, int id1, float value1, int id2,
                                            float value2) = 0;
    virtual void SetListenerHandler(TSoundListenerMethods* handler) { listenerHandler = handler; }
    virtual TSoundListenerMethods* GetListenerHandler() { return listenerHandler; }
    virtual void FlushSounds() = 0;
    virtual void PauseAllSounds(int flag) = 0;
    virtual int IsSoundActive() = 0;

    // Appends a listener unless it is listed: 0 appended, 1 already listed, 2 refused (the list is full).
    int AddSoundMethods(TSoundMethods* methods);
    int GetSoundMethodCount() const { return soundMethods.GetCount(); }
    TSoundMethods* GetSoundMethods(int index) const { return soundMethods[index]; }

    SArray<TSoundMethods*, kSoundMaxMethods, 0> soundMethods;
    TSoundListenerMethods* listenerHandler;
};

// The sound service (registered as "Sound"; null until a backend is constructed).
extern TSoundManager* gSoundManager;
