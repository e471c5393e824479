#pragma once
// The sound service's backend ("Sound", group "XAudio2") on the audio layer (sources/audio): the
// output device and its reverb, the pool of sounds with the free, playing and release lists, sound
// data decoded when it loads, the buses, the frame update that mixes every sound (fades, ramps, 3D
// positioning, Doppler, fixed channel maps) and commits the frame's changes at once, and the
// reverb presets.
//
// A sound with a node is positional: the layer pans a mono form of its data by direction, and the
// level comes from its distance curve. A sound without a node plays its data mixed through the
// channel map into the output's channels.

#include <cstdint>

#include "audio/audio.h"
#include "core/system/templates/darray.h"
#include "core/system/templates/marray.h"
#include "core/system/templates/sarray.h"
#include "core/system/templates/sset.h"
#include "engine/render/device.h"
#include "engine/sound/sound.h"
#include "engine/system/prototype.h"
#include "engine/system/resourcemanager.h"
#include "engine/system/statesave.h"

class TXAudio2SoundManager;

enum : int
{
    kXAudio2PoolSize = 256,
    kXAudio2MaxPlaying = 255,
    kXAudio2ListBytes = 1028,
    kXAudio2MaxReverbPresets = 31,
    kXAudio2MaxMatrix = 64,
    kXAudio2ClusterId = kClassSound,
};

// Flags of the manager.
enum : uint32_t
{
    kXAudio2ListsLoaded = 0x1,  // the index lists were just loaded from cluster data
    kXAudio2Started = 0x2,
};

// The channel map from `source` to `destination` channels (level of source s to destination d at
// d x source + s).
void BuildChannelMap(int source, int destination, float* matrix);

class TXAudio2SoundData : public TSoundData
{
public:
    ONDA_PROTOTYPE_GETTER(TXAudio2SoundData)
    // Reads, checks and decodes the sample; a sample that cannot be played is logged and stays unloaded.
    void OnResourceLoad() override;
    void OnResourceUnload() override;
};

class TXAudio2SoundGroup : public TSoundGroup
{
public:
    ONDA_PROTOTYPE_GETTER(TXAudio2SoundGroup)
    void SetVolume(float volume, float time) override;
    void SetVolume(float volume) override { SetVolume(volume, 0.0f); }
    void SetPitch(float pitch, float time) override;
    void SetPitch(float pitch) override { SetPitch(pitch, 0.0f); }
    float GetVolume() override;
    void SetPaused(int flag) override;
    void StopSounds() override;
    // The frame's ramps of the own volume and pitch, and the effective values.
    void Update(float dt);
};

class TXAudio2SoundDataLibrary : public TSoundDataLibrary
{
public:
    ONDA_PROTOTYPE_GETTER(TXAudio2SoundDataLibrary)
};

class TXAudio2SoundParameter : public TSoundParameter
{
public:
    ONDA_PROTOTYPE_GETTER(TXAudio2SoundParameter)
    float GetValue() override { return 0.0f; }
    void SetValue(float value) override {}
};

class TXAudio2SoundReverb : public TSoundReverb
{
public:
    ONDA_PROTOTYPE_GETTER(TXAudio2SoundReverb)
    void SetRange(float nearRange, float farRange) override;
    void SetPresetIndex(int index) override;
};

// Geometry data: loaded as soon as it is requested (it carries no data this backend reads).
class TXAudio2SoundGeometryData : public TResource
{
public:
    TXAudio2SoundGeometryData() { type = kResourceSoundGeometry; }
};

class TXAudio2SoundGeometry : public TSoundGeometry
{
public:
    ONDA_PROTOTYPE_GETTER(TXAudio2SoundGeometry)
    void OnVisibilityChanged(int visible) override;
    void OnNodeUpdate(TName reason) override;
};

class TXAudio2Sound : public TSound
{
public:
    ONDA_PROTOTYPE_GETTER(TXAudio2Sound)
    void OnVisibilityChanged(int visible) override {}
    void OnNodeUpdate(TName reason) override {}

    int GetParameterCount() override { return 0; }
    TSoundParameter* GetParameter(int index) override { return nullptr; }
    TSoundParameter* FindParameter(TName name) override;
    void SetParameter(int id, float value) override;
    void SetParameterInt(int id, int value) override;
    void Pause() override;
    void Resume(int flag) override;
    void Stop(int immediate) override;
    void Play(int startArgument, const float* curve) override;

    // Advances the fade; true when a fade-out reached 0 and the sound stops after it.
    bool _UpdateFade(float dt);
    // The per-sound update of the frame (delay, ramps, fade, mixing, voice volume and pitch, start).
    void _Update(float dt);
    audio::Voice* _GetVoice() const { return static_cast<audio::Voice*>(voice); }
};

// A loaded sample: its 16-bit (or 8-bit) frames and the layer's buffers made from them.
struct TXAudio2Samples
{
    TSoundData* data;
    int32_t channels;
    int32_t rate;
    int32_t bits;
    int32_t frames;
    DArray<uint8_t, 0> bytes;
    audio::Buffer* native;  // as stored
    audio::Buffer* mixed;   // through the channel map into the output's channels
    audio::Buffer* mono;    // the channels' mean, for positional sounds

    audio::Samples GetSamples() const;
};

class TXAudio2SoundManager : public TSoundManager,
                             public TResourceMethods,
                             public TClusterMethods,
                             public TStateMethods,
                             public TDeviceMethods
{
public:
    TXAudio2SoundManager();
    ~TXAudio2SoundManager() override;

    // TClusterManager
    int SetArray(int classId, void* elements, int count) override;
    int GetSectionCount() override { return 3; }
    int GetSectionsSize() override { return 3 * kXAudio2ListBytes; }
    int GetSection(int index, void** data, int* size) override;
    int SetSection(int index, void* data, int size) override;

    // TManager
    int InitializeManager() override;
    void FinalizeManager() override {}
    void BeginManager() override;
    void EndManager() override;
    void RenderManager() override;
    void ThreadUpdateManager(float step) override;
    void UpdateManager(float step) override;

    // TSoundManager
    int GetSoundGroupCount() override { return groups.GetCount(); }
    TSoundGroup* GetSoundGroup(int index) override { return groups[index]; }
    int GetSoundDataLibraryCount() override { return 0; }
    TSoundDataLibrary* GetSoundDataLibrary(int index) override;
    TSoundDataLibrary* CreateSoundDataLibrary() override;
    int GetSoundDataCount() override { return datas.GetCount(); }
    TSoundData* GetSoundData(int index) override { return datas[index]; }
    int GetSoundCount() override { return sounds.GetCount(); }
    TSound* GetSound(int index) override { return sounds[index]; }
    TSound* CreateSound() override;
    int GetSoundReverbCount() override { return presets.GetCount(); }
    TSoundReverb* GetSoundReverb(int index) override;
    TSoundReverb* CreateSoundReverb() override;
    int GetReverbPresetIndex(TName name, int fallback) override;
    void SetReverbPreset(int index) override;
    void SetReverb(TName name) override;
    void SetAmbientReverbPreset(int index) override { ambientReverbPreset = index; }
    void SetAmbientReverb(TName name) override;
    int GetSoundGeometryCount() override { return 0; }
    TSoundGeometry* GetSoundGeometry(int index) override;
    TSoundGeometry* CreateSoundGeometry() override;
    TSound* PlaySound(TSoundData* data, TNode* node, int startArgument, int play) override;
    TSound* PlaySoundWithParameters(TSoundData* data, TNode* node, int id1, float value1, int id2,
                                    float value2) override;
    void FlushSounds() override;
    void PauseAllSounds(int flag) override;
    int IsSoundActive() override;

    // TClusterMethods
    void OnClusterClear() override;
    void OnClusterLoad() override;
    // TStateMethods
    int OnStateSave(int pass, TStream* stream) override;
    int OnStateLoad(int pass, TStream* stream) override;
    // TDeviceMethods
    void OnDeviceActivate() override { PauseAllSounds(0); }
    void OnDeviceDeactivate() override { PauseAllSounds(1); }

    // The engine's start and stop.
    void _Start();
    void _Stop();
    int _GetDeviceIndex();
    int _CanSoundPlay();
    void _OnSoundPlayed(TSound* sound);
    int _GetSoundIndex(TSound* sound);
    TXAudio2Sound* _AllocDynamicSound();
    int _FreeDynamicSound(TSound* sound);
    // A sound taken from the pool that Play did not start goes back to the free list.
    void _ReturnUnplayed(TXAudio2Sound* sound);
    // Sets up an allocated sound for the data and the node.
    void _InitSound(TXAudio2Sound* sound, TSoundData* data, TNode* node);
    // The sound update: restored voices, buffer ends, the per-sound updates and the release list.
    void _UpdateSounds(float dt);
    void _ReleaseSound(TXAudio2Sound* sound);
    void _ReleaseSounds();
    // Voices of the playing sounds whose voice had started, made again after their lists were loaded,
    // each once its data is read; a sound whose data cannot be read ends.
    void _RestoreVoices();
    // Requests every sound data and bus (the first pass of a state save or load).
    void _RequestStateResources();
    // A voice for the sound's data (positional with a node); null when none can be made.
    audio::Voice* _CreateVoice(TXAudio2Sound* sound);
    void _DestroyVoice(TXAudio2Sound* sound);
    // The samples of loaded data (null when not loaded).
    TXAudio2Samples* _FindSamples(const TSoundData* data);
    int _LoadSamples(TSoundData* data);
    void _FreeSamples(TSoundData* data);
    void _ReleaseBuffers();
    // Sets the volume of the named groups at once (a missing group is skipped).
    void _SetGroupVolumes(const char* const* names, int count, float volume);
    // The listener of this frame.
    void _UpdateListener(float dt);
    // Checks the lists restored from cluster data and rebuilds them when they do not describe the pool.
    void _CheckLists();
    // Cuts every cycle of parent buses.
    void _CutGroupCycles();
    // The presets in name order.
    void _BuildPresets();
    // The index of a preset, or -1 (logged as the method's error).
    int _FindPreset(TName name, const char* method);

    // The device list the engine opens (the machine's playback devices unless replaced).
    void SetDevices(audio::Devices* list) { devices = list; }
    audio::Output* GetOutput() const { return output; }
    int GetOutputChannels() const { return details.channels; }

public:
    uint32_t flags;
    int32_t reverbPreset;
    int32_t ambientReverbPreset;
    MArray<TXAudio2Sound, 1, 1024> sounds;
    MArray<TXAudio2SoundData, 1, 1024> datas;
    MArray<TXAudio2SoundGroup, 1, 1024> groups;
    MArray<TXAudio2SoundGeometryData, 1, 1024> geometryDatas;
    MArray<TXAudio2SoundGeometry, 1, 1024> geometries;
    MArray<TXAudio2SoundReverb, 1, 1024> reverbs;
    MArray<TXAudio2SoundParameter, 1, 1024> parameters;
    SArray<int32_t, kXAudio2PoolSize, 0> freeList;
    SArray<int32_t, kXAudio2PoolSize, 0> playingList;
    SArray<int32_t, kXAudio2PoolSize, 0> releaseList;

    // Engine state.
    audio::Devices* devices;
    audio::Output* output;
    audio::DeviceDetails details;  // the chosen device, its output format clamped
    audio::Listener listener;
    SSet<TMapKey<TName, audio::ReverbProperties>, kXAudio2MaxReverbPresets, TName, 0> presets;
    uint32_t operationSet;
    uint32_t serialCounter;
    int32_t spatialPending;  // the 3D layout is not yet set up for the output
    int32_t clearing;
    int32_t active;
    int32_t listsBad;        // a restored list was refused
    TDefaultSoundListenerHandler defaultListener;
    MArray<TXAudio2Samples, 1, 64> samples;
};

// The backend (registered as "Sound").
extern TXAudio2SoundManager* gXAudio2SoundManager;
