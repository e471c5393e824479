// The backend's manager: classes, start and stop, device choice, the pool and its lists, the frame
// update, the bus volume settings and the hooks into the cluster, state and device services.

#include <cstring>

#include "core/system/fatal.h"
#include "core/system/log.h"
#include "core/system/timer.h"
#include "core/system/core.h"
#include "engine/render/canvas.h"
#include "engine/system/command.h"
#include "xaudio2/xaudio2.h"

#include "engine/system/scriptservice.h"

namespace
{
// Runs the sound backend: it opens an output device, hands out sounds from a fixed pool and keeps
// them in step with cluster loads and saved states. Sounds are named by their index in the sounds
// array, and three index lists say which are free, playing or waiting for release. A played sound
// enters the playing list, the frame update moves it to the release list once it has ended, and
// the release returns its index to the free list. Voices and buffers belong to the output and must
// be destroyed before it. Loaded lists are checked before they are used.
TClusterClass<TXAudio2SoundGroup, "TSoundGroup"> sGroupInfo(TXAudio2SoundGroup::GetPrototype());
TClusterClass<TXAudio2SoundDataLibrary, "TSoundDataLibrary"> sLibraryInfo(TXAudio2SoundDataLibrary::GetPrototype());
TClusterClass<TXAudio2SoundData, "TSoundData"> sDataInfo(TXAudio2SoundData::GetPrototype());
TClusterClass<TXAudio2SoundParameter, "TSoundParameter"> sParameterInfo(TXAudio2SoundParameter::GetPrototype());
TClusterClass<TXAudio2Sound, "TSound"> sSoundInfo(TXAudio2Sound::GetPrototype());
TClusterClass<TXAudio2SoundGeometry, "TSoundGeometry"> sGeometryInfo(TXAudio2SoundGeometry::GetPrototype());
TClusterClass<TXAudio2SoundReverb, "TSoundReverb"> sReverbInfo(TXAudio2SoundReverb::GetPrototype());

// Its constructor runs during static initialisation. Objects of one source file are built in the
// order they are defined, so it must stay below the class objects it adds members to.
struct TSoundClassMembers
{
    TSoundClassMembers()
    {
        TResource::DescribeClass(&sGroupInfo);
        TResource::DescribeClass(&sLibraryInfo);
        TResource::DescribeClass(&sDataInfo);
        sDataInfo.AddMember(kClusterMemberReference, 72, kClassSoundDataLibrary, 1, "pLibrary");
        sDataInfo.AddMember(kClusterMemberReference, 76, kClassSoundGroup, 1, "pGroup");
        sSoundInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "pNode");
        sSoundInfo.AddMember(kClusterMemberReference, 12, kClassSoundData, 1, "pSoundData");
        // The scripts (class 60) and the geometry data (class 74) are not registered classes here:
        // the references take any class, so null ones load now and others once their class exists.
        sSoundInfo.AddMember(kClusterMemberReference, 16, 0, 1, "pScriptStart");
        sSoundInfo.AddMember(kClusterMemberReference, 20, 0, 1, "pScriptEnd");
        sSoundInfo.AddMember(kClusterMemberReference, 24, 0, 1, "pScriptSyncPoint");
        sGeometryInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "pNode");
        sGeometryInfo.AddMember(kClusterMemberReference, 12, 0, 1, "pGeometryData");
        sReverbInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "pNode");
    }
} sSoundClassMembers;

// After the classes it declares its arrays with.
TXAudio2SoundManager sManager;

TDeferredVariable sEnabled("sound_enabled");
TDeferredVariable sDeviceIndex("sound_device_index");
TDeferredVariable sUpdateInterval("sound_updateinterval");

// Shared by _Start and its two lambdas, so that all the log lines of a start carry the same
// prefix.
const char* const kStartPrefix = "TXAudio2SoundManager::_Start";

const char* const kMainGroups[] = {"/master"};
const char* const kAmbientGroups[] = {"/master/game/ambient"};
// One volume variable drives the same kind of bus in the game, menu and common branches.
const char* const kEffectsGroups[] = {"/master/game/effects", "/master/menu/effects", "/master/common/effects"};
const char* const kMusicGroups[] = {"/master/game/music", "/master/menu/music", "/master/common/music"};
const char* const kSpeechGroups[] = {"/master/game/speech", "/master/menu/speech", "/master/common/speech"};

void Unimplemented(const char* method)
{
    __Abort(method, __FILE__, __LINE__, "unimplemented");
}

bool Listed(const SArray<int32_t, kXAudio2PoolSize, 0>& list, int index)
{
    return list.IndexOf(index) >= 0;
}

// A pooled sound points at its node without taking one of the node's object places; a sound that
// a node lists leaves the list.
void DetachFromNode(TSound* sound)
{
    TNode* node = sound->pNode;
    if (!node)
        return;
    for (int i = 0; i < node->GetObjectCount(); ++i)
        if (node->GetObject(i) == sound)
        {
            // The search ends here because the deletion changes the list being walked.
            node->DeleteObject(sound);
            break;
        }
    sound->pNode = nullptr;
}
}  // namespace

TXAudio2SoundManager* gXAudio2SoundManager = &sManager;

// ---------------------------------------------------------------------------
// Variables and commands

ONDA_VARIABLE(sound_reverb, TVariableValue::Int(0), 0, "Disable sound reverb")
{
    audio::Output* output = gXAudio2SoundManager->output;
    if (output && output->HasReverb())
        output->EnableReverb(value.GetInt() != 0);
}
ONDA_VARIABLE(device_audio_mainvolume, TVariableValue::Float(0.0f), 0, "")
{
    gXAudio2SoundManager->_SetGroupVolumes(kMainGroups, 1, value.GetFloat() / 10.0f);
}
ONDA_VARIABLE(device_audio_ambientvolume, TVariableValue::Float(0.0f), 0, "")
{
    gXAudio2SoundManager->_SetGroupVolumes(kAmbientGroups, 1, value.GetFloat() / 10.0f);
}
// The setting is divided by 10 to get the bus volume: the default 8 becomes 0.8.
ONDA_VARIABLE(device_audio_effectsvolume, TVariableValue::Float(8.0f), 0, "Set the volume for the 'effects' sound group.")
{
    gXAudio2SoundManager->_SetGroupVolumes(kEffectsGroups, 3, value.GetFloat() / 10.0f);
}
ONDA_VARIABLE(device_audio_musicvolume, TVariableValue::Float(4.0f), 0, "Set the volume for the 'music' sound group.")
{
    gXAudio2SoundManager->_SetGroupVolumes(kMusicGroups, 3, value.GetFloat() / 80.0f);
}
ONDA_VARIABLE(device_audio_speechvolume, TVariableValue::Float(4.0f), 0, "Set the volume for the 'speech' sound group.")
{
    gXAudio2SoundManager->_SetGroupVolumes(kSpeechGroups, 3, value.GetFloat() / 10.0f);
}

// Prints only while an output is open. The number in brackets is the device index that
// _GetDeviceIndex compares with sound_device_index.
ONDA_COMMAND(sound_device_list, "Lists available sound devices.", "", 0)
{
    TXAudio2SoundManager* m = gXAudio2SoundManager;
    if (flag || !m->output || !m->devices)
        return 0;
    int count = 0;
    if (m->devices->GetCount(&count) != audio::kResultOk)
        return 0;
    for (int i = 0; i < count; ++i)
    {
        audio::DeviceDetails d;
        if (m->devices->GetDetails(i, &d) != audio::kResultOk)
            break;
        gCommandManager->Print("[%d] %s", i, d.name.c_str());
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Construction

TXAudio2SoundManager::TXAudio2SoundManager()
    : flags(0),
      reverbPreset(0),
      ambientReverbPreset(0),
      devices(nullptr),
      output(nullptr),
      listener(),
      operationSet(0),
      serialCounter(0),
      spatialPending(1),
      clearing(0),
      active(0),
      listsBad(0)
{
    // Both globals must be set before other code reaches the backend through them;
    // InitializeManager sets the second one again.
    gSoundManager = this;
    gXAudio2SoundManager = this;
    // Until a frame asks the listener handler: at the origin, as the default listener faces.
    listener.forward[2] = 1.0f;
    listener.up[1] = -1.0f;
    rateClass = 0;
    workerNumber = 1;
    // UpdateManager counts on one call per frame with the whole frame time, as it polls for ended
    // voices and advances the sounds once per call.
    updateFlags = kUpdateOncePerFrame | kUpdateWholeTime;
    SetClusterId(kXAudio2ClusterId);
    AddArray(sounds, &sSoundInfo);
    AddArray(datas, &sDataInfo);
    AddArray(groups, &sGroupInfo);
    AddArray(geometries, &sGeometryInfo);
    AddArray(reverbs, &sReverbInfo);
    AddArray(parameters, &sParameterInfo);
    gManagerManager->AddManager("Sound", "XAudio2", &gSoundManager, static_cast<TSoundManager*>(this));
}

TXAudio2SoundManager::~TXAudio2SoundManager()
{
    // Does nothing if EndManager has already stopped the output, because _Stop returns when there
    // is none.
    _Stop();
}

// ---------------------------------------------------------------------------
// TManager

int TXAudio2SoundManager::InitializeManager()
{
    LogMessage("TXAudio2SoundManager::InitializeManager", "XAudio2 initializing.");
    gXAudio2SoundManager = this;
    return 0;
}

void TXAudio2SoundManager::BeginManager()
{
    // The cluster must exist by now; the other three services are optional and are skipped when
    // null. Through these registrations the manager hears of loads, clears and state passes.
    gCluster->AddMethod(this);
    if (gResourceManager)
        gResourceManager->AddMethod(this);
    if (gStateManager)
        gStateManager->AddMethod(this);
    if (gDeviceManager)
        gDeviceManager->AddMethod(this);
    SetListenerHandler(&defaultListener);
}

void TXAudio2SoundManager::EndManager()
{
    _Stop();
}

void TXAudio2SoundManager::RenderManager()
{
    if (gCanvasManager)
        gCanvasManager->Flush();
}

// The buses advance here and not in UpdateManager, so their ramps also run while no output is
// open.
void TXAudio2SoundManager::ThreadUpdateManager(float step)
{
    for (int i = 0; i < groups.GetCount(); ++i)
        groups[i]->Update(step);
}

void TXAudio2SoundManager::UpdateManager(float step)
{
    if (!output)
        return;
    active = 1;
    // The step of a manager updated once a frame is the frame's time.
    float dt = step;
    // A long frame is cut to a tenth of a second: after a stall of 0.5 the sounds and the listener
    // advance by 0.1.
    if (dt > 0.1f)
        dt = 0.1f;
    // The changes of one frame are gathered between Defer and Commit, so that the listener and all
    // sounds change together. Ended sounds are released inside the same bracket, after
    // _UpdateSounds has listed them.
    output->Defer();
    _UpdateListener(dt);
    _UpdateSounds(dt);
    _ReleaseSounds();
    output->Commit();
    // The counter wraps from 0xFFFFFFFF to 1, so zero does not come up again after the first
    // frame.
    operationSet = operationSet == 0xFFFFFFFFu ? 1 : operationSet + 1;
}

void TXAudio2SoundManager::_UpdateListener(float dt)
{
    // With no time passed the last listener is kept, and the handler is not asked.
    if (dt == 0.0f)
        return;
    TSoundListenerMethods* handler = GetListenerHandler();
    if (!handler)
        handler = &defaultListener;
    // The record starts with the values of the last frame, so whatever the handler leaves alone
    // stays as it was.
    TSoundListener record;
    record.position = TVector(listener.position[0], listener.position[1], listener.position[2], 1);
    record.forward = TVector(listener.forward[0], listener.forward[1], listener.forward[2], 0);
    record.up = TVector(listener.up[0], listener.up[1], listener.up[2], 0);
    record.velocity = TVector(listener.velocity[0], listener.velocity[1], listener.velocity[2], 0);
    handler->GetListener(dt, &record);
    const TVector* from[4] = {&record.forward, &record.up, &record.position, &record.velocity};
    float* to[4] = {listener.forward, listener.up, listener.position, listener.velocity};
    for (int k = 0; k < 4; ++k)
    {
        to[k][0] = from[k]->x;
        to[k][1] = from[k]->y;
        to[k][2] = from[k]->z;
    }
}

// ---------------------------------------------------------------------------
// Start and stop

int TXAudio2SoundManager::_GetDeviceIndex()
{
    int count = 0;
    if (devices->GetCount(&count) != audio::kResultOk)
        return 0;
    int preferred = sDeviceIndex.GetValue().GetInt();
    // Brings the wish into the range of the list: with 3 devices, 5 becomes 2 and -4 becomes 0.
    // With no devices it ends at 0.
    if (preferred > count - 1)
        preferred = count - 1;
    if (preferred < 0)
        preferred = 0;
    // The first usable device is taken, and the preferred one replaces it if it is usable too. If
    // devices 1 and 2 are usable and 2 is preferred, the choice goes from 1 to 2.
    int choice = -1;
    for (int i = 0; i < count; ++i)
    {
        audio::DeviceDetails d;
        if (devices->GetDetails(i, &d) != audio::kResultOk)
            return 0;
        LogMessage("_GetDeviceIndex",
                   "Candidate Device [%d]: '%s' [Format: %d Hz, %d channels, %d bits, 0x%X type, channel mask: 0x%X].",
                   i, d.name.c_str(), d.rate, d.channels, d.bits, unsigned(d.formatTag), unsigned(d.channelMask));
        if (d.rate > 48000)
            LogMessage("_GetDeviceIndex", "Would rather not use: Sample rate above 48000.");
        else if (d.channels < 2)
            LogMessage("_GetDeviceIndex", "Can't use: Number of channels < 2.");
        else if (choice < 0 || i == preferred)
            choice = i;
    }
    // With no usable device this still names device 0, so _Start checks the channel count of the
    // chosen device itself.
    return choice < 0 ? 0 : choice;
}

void TXAudio2SoundManager::_Start()
{
    // An open output makes a second call harmless, so OnClusterLoad can call this without asking.
    if (output)
        return;
    if (sEnabled.GetValue().GetInt() == 0)
    {
        LogMessage(kStartPrefix, "Sound disabled.");
        return;
    }
    const char* step = nullptr;
    uint32_t code = 0xFFFFFFFFu;
    // Remembers the step and its result before judging them, so that fail can report the step that
    // went wrong.
    auto check = [&](const char* name, audio::Result result) {
        step = name;
        code = result;
        if (result == audio::kResultOk)
            LogMessage(kStartPrefix, "%s.", name);
        return result == audio::kResultOk;
    };
    // Undoes a start at whatever point it broke off. The buffers go while the output still exists,
    // and sound_enabled is set to 0 so that later calls give up at the check above instead of
    // failing again.
    auto fail = [&]() {
        LogError(kStartPrefix, "%s FAILED [0x%X]. Disabling audio.", step, code);
        _ReleaseBuffers();
        delete output;
        output = nullptr;
        flags &= ~kXAudio2Started;
        if (TVariable* enabled = sEnabled.GetVariable())
            enabled->SetInt(0);
    };

    // The device list is fetched once and kept over later stops and starts.
    if (!devices)
        devices = audio::PlaybackDevices();
    check("creating XAudio2 interface", audio::kResultOk);
    int count = 0;
    if (!check("getting device count", devices->GetCount(&count)))
        return fail();
    LogMessage(kStartPrefix, "Device count: %d", count);
    // Handled apart from check, because the query itself succeeded; step and code are set by hand
    // for the error line.
    if (count == 0)
    {
        step = "getting device details audio";
        code = 0xFFFFFFFFu;
        return fail();
    }
    const int index = _GetDeviceIndex();
    if (!check("getting device details", devices->GetDetails(index, &details)))
        return fail();
    LogMessage(kStartPrefix, "Device:     '%s'", details.name.c_str());
    if (details.channels < 2)
    {
        step = "checking number of channels";
        code = 0xFFFFFFFFu;
        return fail();
    }
    check("checking number of channels", audio::kResultOk);
    // The limits change the manager's own copy of the details. A device of 8 channels at 48000 Hz
    // is opened with 6 channels at 44100 Hz, and _CreateVoice later mixes for those 6.
    if (details.channels > 6)
    {
        details.channels = 6;
        LogMessage(kStartPrefix, "Channels reduced to 5.1.");
    }
    if (details.rate > 44100)
    {
        details.rate = 44100;
        LogMessage(kStartPrefix, "Samples per second reduced to 44100.");
    }
    if (details.bits > 16)
    {
        details.bits = 16;
        LogMessage(kStartPrefix, "Bits per sample reduced to 16.");
    }
    LogMessage(kStartPrefix, "Format:      %d Hz, %d channels, %d bits, 0x%X type.", details.rate, details.channels,
               details.bits, unsigned(details.formatTag));
    LogMessage(kStartPrefix, "ChannelMask: 0x%X", unsigned(details.channelMask));
    if (!check("creating mastering voice", devices->Open(index, details.channels, details.rate, &output)))
        return fail();
    // The panning follows the layout of the output just opened, at every start.
    LogMessage(kStartPrefix, "Initializing X3DAudio.");
    LogMessage(kStartPrefix, "Initializing reverb parameters.");
    _BuildPresets();
    const int reverbRate = details.rate < 44100 ? details.rate : 44100;
    LogMessage(kStartPrefix, "Reverb sample rate is %d", reverbRate);
    // The steps build on each other, and the || chain stops at the first that fails, leaving its
    // name in step for the error line.
    if (!check("creating reverb submix voice", output->CreateReverbSlot()) ||
        !check("creating reverb", output->CreateReverbEffect()) ||
        !check("setting effect chain for reverb", output->AttachReverb()) ||
        !check("setting output matrices on reverb voice", output->SetReverbOutputLevel(2.0f)))
        return fail();
    // The effect starts with the current preset.
    if (reverbPreset >= 0 && reverbPreset < presets.GetCount())
        output->SetReverb(presets[reverbPreset].value);
    LogMessage(kStartPrefix, "Releasing reverb creation interfaces.");

    // From here on PlaySound accepts requests.
    flags |= kXAudio2Started;
    // Buses hold no data: requested here, they are ready for the volume settings.
    for (int i = 0; i < groups.GetCount(); ++i)
        groups[i]->Load();
    static const char* const kVolumes[] = {"device_audio_mainvolume", "device_audio_ambientvolume",
                                           "device_audio_effectsvolume", "device_audio_musicvolume",
                                           "device_audio_speechvolume"};
    for (const char* name : kVolumes)
    {
        TDeferredVariable variable(name);
        // Writing each variable's own value back runs its setting again, now that the buses are
        // loaded and take a volume.
        if (TVariable* v = variable.GetVariable())
            v->_Set(v->GetValue());
    }
    spatialPending = 0;
}

void TXAudio2SoundManager::_Stop()
{
    if (!output)
        return;
    // Cleared first: _UpdateSounds then treats every playing sound as finished, and a callback or
    // end script that runs during the release cannot start a new sound.
    flags &= ~kXAudio2Started;
    for (int i = 0; i < sounds.GetCount(); ++i)
        sounds[i]->Stop(1);
    output->Commit();
    // Moves the playing sounds to the release list so that the release can destroy their voices.
    // Voices, then buffers, then the output is the order needed, since the output destroys the
    // other two.
    _UpdateSounds(0.0f);
    _ReleaseSounds();
    _ReleaseBuffers();
    delete output;
    output = nullptr;
    // The lists are made afresh with the whole pool free, whatever was in them.
    releaseList.Clear();
    playingList.Clear();
    freeList.Clear();
    for (int i = 0; i < sounds.GetCount() && i < kXAudio2PoolSize; ++i)
        freeList.Add(i);
}

// ---------------------------------------------------------------------------
// The pool

int TXAudio2SoundManager::_GetSoundIndex(TSound* sound)
{
    if (!sound)
    {
        LogError("TXAudio2SoundManager::_GetSoundIndex", "null sound.");
        return -1;
    }
    // Compares addresses one by one; a sound outside the manager's array gives -1.
    for (int i = 0; i < sounds.GetCount(); ++i)
        if (sounds[i] == sound)
            return i;
    return -1;
}

TXAudio2Sound* TXAudio2SoundManager::_AllocDynamicSound()
{
    // Restored lists are checked before an index is taken from them. The flag stays set here,
    // because _RestoreVoices still has to give the restored sounds their voices.
    if (flags & kXAudio2ListsLoaded)
        _CheckLists();
    if (freeList.GetCount() == 0)
    {
        LogError("TXAudio2SoundManager::_AllocDynamicSound", "No free dynamic sounds left.");
        return nullptr;
    }
    // The last entry is taken, so the index freed most recently is the first to be used again.
    const int index = freeList[freeList.GetCount() - 1];
    freeList.SetCount(freeList.GetCount() - 1);
    TXAudio2Sound* sound = sounds[index];
    // Zero is skipped when the counter wraps, as _ReturnUnplayed takes a serial of 0 to mean that
    // the sound is not handed out.
    serialCounter = serialCounter + 1 == 0 ? 1 : serialCounter + 1;
    sound->serial = serialCounter;
    return sound;
}

// Only checks that the sound belongs to the pool. Its index goes back to the free list in
// _ReleaseSounds.
int TXAudio2SoundManager::_FreeDynamicSound(TSound* sound)
{
    const int index = _GetSoundIndex(sound);
    if (index < 0 || index >= sounds.GetCount())
    {
        LogError("TXAudio2SoundManager::_FreeDynamicSound", "Tried to free a non-dynamic sound.");
        return 1;
    }
    return 0;
}

// Counts the playing list, which still holds ended sounds until the release of the frame removes
// them.
int TXAudio2SoundManager::_CanSoundPlay()
{
    if (playingList.GetCount() < kXAudio2MaxPlaying)
        return 1;
    LogError("TXAudio2SoundManager::_CanSoundPlay", "Maximum number of simultaneous sounds reached.");
    return 0;
}

void TXAudio2SoundManager::_OnSoundPlayed(TSound* sound)
{
    const int index = _GetSoundIndex(sound);
    if (index < 0)
    {
        LogError("TXAudio2SoundManager::_OnSoundPlayed", "Unknown sound index.");
        return;
    }
    playingList.Add(index);
}

// Without data the volume starts at 1. The previous position is set to where the node is now, so
// that the first update does not measure a move from an older place.
void TXAudio2SoundManager::_InitSound(TXAudio2Sound* sound, TSoundData* data, TNode* node)
{
    sound->pSoundData = data;
    const float volume = data ? data->defaultVolume : 1.0f;
    sound->volumeRamp.Set(volume);
    if (node)
    {
        sound->pNode = node;
        sound->previousPosition = node->GetWorldMatrix().GetTranslation();
    }
}

// Returns null when sound is off, the pool is empty or the start is refused. With play at 0 the
// sound comes back set up but in none of the three lists, and stays out of the pool until it is
// played or returned.
TSound* TXAudio2SoundManager::PlaySound(TSoundData* data, TNode* node, int startArgument, int play)
{
    if (!output || !(flags & kXAudio2Started))
        return nullptr;
    TXAudio2Sound* sound = _AllocDynamicSound();
    if (!sound)
        return nullptr;
    _InitSound(sound, data, node);
    if (!play)
        return sound;
    sound->Play(startArgument, nullptr);
    // A refused sound went back to the pool.
    return sound->state != kSoundFree ? sound : nullptr;
}

TSound* TXAudio2SoundManager::PlaySoundWithParameters(TSoundData* data, TNode* node, int id1, float value1, int id2,
                                                      float value2)
{
    if (!output || !(flags & kXAudio2Started))
        return nullptr;
    TXAudio2Sound* sound = _AllocDynamicSound();
    if (!sound)
        return nullptr;
    _InitSound(sound, data, node);
    // A negative id means that the pair is not used.
    if (id1 >= 0)
        sound->SetParameter(id1, value1);
    if (id2 >= 0)
        sound->SetParameter(id2, value2);
    // This id in either place leaves the sound unplayed, so that the caller can set more before it
    // starts.
    if (id1 == SOUND_PARAMETER_NOSTART || id2 == SOUND_PARAMETER_NOSTART)
        return sound;
    sound->Play(-1, nullptr);
    return sound->state != kSoundFree ? sound : nullptr;
}

void TXAudio2SoundManager::_ReturnUnplayed(TXAudio2Sound* sound)
{
    // Takes back only a sound that was handed out and is in none of the lists. A listed one is
    // either free already or will come back through the release, and adding it here would put its
    // index in the pool twice.
    const int index = _GetSoundIndex(sound);
    if (index < 0 || index >= kXAudio2PoolSize || sound->serial == 0 || Listed(freeList, index) ||
        Listed(playingList, index) || Listed(releaseList, index))
        return;
    _DestroyVoice(sound);
    DetachFromNode(sound);
    sound->pSoundData = nullptr;
    sound->Reset();
    freeList.Add(index);
}

// Releases the sounds that have ended without waiting for the next frame; the time of 0 moves no
// sound forward.
void TXAudio2SoundManager::FlushSounds()
{
    _UpdateSounds(0.0f);
    _ReleaseSounds();
}

// Goes over the whole array and not the playing list, so sounds that were set up but not played
// are reached too.
void TXAudio2SoundManager::PauseAllSounds(int flag)
{
    for (int i = 0; i < sounds.GetCount(); ++i)
    {
        if (flag)
            sounds[i]->Pause();
        else
            sounds[i]->Resume(1);
    }
}

// The active mark is set by the first UpdateManager with an open output and cleared by a cluster
// clear or load, so this stays 0 until a frame has run after a load.
int TXAudio2SoundManager::IsSoundActive()
{
    return output && active && (flags & kXAudio2Started) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// The sound update and the release of sounds

void TXAudio2SoundManager::_UpdateSounds(float dt)
{
    if (flags & kXAudio2ListsLoaded)
        _RestoreVoices();
    const bool started = (flags & kXAudio2Started) != 0;
    for (int k = 0; k < playingList.GetCount(); ++k)
    {
        TXAudio2Sound* sound = sounds[playingList[k]];
        // The end of a voice's buffer, polled once a frame.
        audio::Voice* voice = sound->_GetVoice();
        // A voice that was not started yet is not asked, so that it is not taken for one that has
        // finished.
        if (voice && (sound->flags & kSoundVoiceStarted) && voice->HasEnded())
            sound->flags |= kSoundEnded;
        if ((sound->flags & kSoundEnded) || !started)
        {
            // The index stays in the playing list until the release, so a second update before
            // that would otherwise add it twice.
            if (!Listed(releaseList, playingList[k]))
                releaseList.Add(playingList[k]);
            continue;
        }
        sound->_Update(dt);
    }
}

void TXAudio2SoundManager::_ReleaseSound(TXAudio2Sound* sound)
{
    sound->flags &= ~kSoundVoiceStarted;
    // Listeners are not told while the cluster is being cleared.
    if (!clearing)
        for (int i = 0; i < soundMethods.GetCount(); ++i)
            soundMethods[i]->OnSoundReleased(sound);
    const int index = _GetSoundIndex(sound);
    const int at = playingList.IndexOf(index);
    if (at >= 0)
        playingList.Remove(at);
    DetachFromNode(sound);
    _FreeDynamicSound(sound);
    // The end script got the sound when the sound started.
    if (sound->pScriptEnd)
    {
        // The script runs while the sound still has its data; the voice, the data and the rest of
        // the state are dropped after it.
        TVariableValue result{};
        sound->pScriptEnd->Run(&result);
    }
    _DestroyVoice(sound);
    sound->pSoundData = nullptr;
    sound->Reset();
}

void TXAudio2SoundManager::_ReleaseSounds()
{
    // The count is read on every turn, so a sound that a callback or end script adds to the list
    // is released in the same pass.
    for (int k = 0; k < releaseList.GetCount(); ++k)
    {
        const int index = releaseList[k];
        if (index >= 0 && index < sounds.GetCount())
            _ReleaseSound(sounds[index]);
    }
    // The indices are freed only after every release is done. A sound started by an end script can
    // therefore not take a slot that is still being cleared.
    for (int k = 0; k < releaseList.GetCount(); ++k)
        if (!Listed(freeList, releaseList[k]) && !freeList.IsFull())
            freeList.Add(releaseList[k]);
    releaseList.Clear();
}

void TXAudio2SoundManager::_RestoreVoices()
{
    // Cleared before the work, because the loop sets it again for each sound whose data is not
    // ready, which brings the next frame back here.
    flags &= ~kXAudio2ListsLoaded;
    _CheckLists();
    if (!output || !(flags & kXAudio2Started))
        return;
    for (int k = 0; k < playingList.GetCount(); ++k)
    {
        TXAudio2Sound* sound = sounds[playingList[k]];
        // Only sounds that were playing when stored and have no voice yet are handled, so repeated
        // calls do not disturb those already restored.
        if (!(sound->flags & kSoundVoiceStarted) || sound->voice)
            continue;
        // Its data first: a sound whose data is still on its way gets its voice in a later frame.
        if (sound->pSoundData && sound->pSoundData->Load())
        {
            // Load returned nonzero. Any state but unloaded means that the data may still arrive,
            // so the sound waits; an unloaded one falls through to the error below and is ended.
            if (sound->pSoundData->GetState() != kResourceUnloaded)
            {
                flags |= kXAudio2ListsLoaded;
                continue;
            }
        }
        else
            sound->voice = _CreateVoice(sound);
        if (audio::Voice* voice = sound->_GetVoice())
        {
            // Its levels first, so that it does not start at the voice's defaults.
            sound->_Update(0.0f);
            voice->Start();
        }
        else
        {
            // Data that cannot be read, or no voice for it: the sound ends and its slot goes back to
            // the pool, instead of holding it without ever playing.
            LogError("TXAudio2SoundManager::_RestoreVoices", "'%s': the restored sound cannot play",
                     sound->pSoundData ? sound->pSoundData->name.GetString() : "");
            sound->flags |= kSoundEnded;
        }
    }
}

// ---------------------------------------------------------------------------
// Voices and samples

TXAudio2Samples* TXAudio2SoundManager::_FindSamples(const TSoundData* data)
{
    // A data resource that failed to load has no entry, so null here means that there is nothing
    // to play.
    for (TXAudio2Samples* s : samples)
        if (s->data == data)
            return s;
    return nullptr;
}

// Picks one of three buffers kept with the samples and makes it on first use, so all voices of the
// same data share it. Null means no output, no samples or a failed creation.
audio::Voice* TXAudio2SoundManager::_CreateVoice(TXAudio2Sound* sound)
{
    TSoundData* data = sound->pSoundData;
    TXAudio2Samples* s = data ? _FindSamples(data) : nullptr;
    if (!output || !s)
        return nullptr;
    // A sound with a node is placed in space and needs one channel; one without goes straight to
    // the speakers.
    const bool positional = sound->pNode != nullptr;
    const audio::Samples in = s->GetSamples();
    audio::Buffer** buffer;
    audio::Result result = audio::kResultOk;
    if (positional)
    {
        buffer = s->channels == 1 ? &s->native : &s->mono;
        if (!*buffer)
        {
            // The channels' mean: a sample at full scale on every channel stays at full scale.
            float mean[8];
            // Stereo gets weights of 0.5 each, so two channels at full scale sum to 1.0 and do not
            // clip.
            for (float& weight : mean)
                weight = 1.0f / float(s->channels);
            result = s->channels == 1 ? output->CreateBuffer(in, buffer) : output->CreateMixedBuffer(in, mean, 1, buffer);
        }
    }
    else
    {
        const int outputs = details.channels;
        // A sample with as many channels as the output, or with more than three, needs no mixing
        // if the output also keeps its channel order. Stereo on 6 outputs is neither, so it is
        // spread through a channel map.
        const bool identity = s->channels == outputs || s->channels > 3;
        if (identity && output->DirectKeepsIndices(s->channels))
        {
            buffer = &s->native;
            if (!*buffer)
                result = output->CreateBuffer(in, buffer);
        }
        else
        {
            buffer = &s->mixed;
            if (!*buffer)
            {
                float matrix[kXAudio2MaxMatrix];
                BuildChannelMap(s->channels, outputs, matrix);
                result = output->CreateMixedBuffer(in, matrix, outputs, buffer);
            }
        }
    }
    audio::Voice* voice = nullptr;
    if (result == audio::kResultOk)
        result = output->CreateVoice(*buffer, positional, (data->flags & kSoundDataLoop) != 0, &voice);
    if (result != audio::kResultOk)
    {
        LogError("TXAudio2SoundManager::_CreateVoice", "'%s': no voice [0x%X]", data->name.GetString(), unsigned(result));
        return nullptr;
    }
    return voice;
}

// The handle is cleared even without an output, so that the sound does not keep the address of a
// voice that is gone.
void TXAudio2SoundManager::_DestroyVoice(TXAudio2Sound* sound)
{
    if (audio::Voice* voice = sound->_GetVoice())
        if (output)
            output->DestroyVoice(voice);
    sound->voice = nullptr;
}

void TXAudio2SoundManager::_ReleaseBuffers()
{
    for (TXAudio2Samples* s : samples)
    {
        if (output)
        {
            output->DestroyBuffer(s->native);
            output->DestroyBuffer(s->mixed);
            output->DestroyBuffer(s->mono);
        }
        // Null makes _CreateVoice build them again for the next output. The decoded samples stay,
        // so a restart needs no new decoding.
        s->native = s->mixed = s->mono = nullptr;
    }
}

void TXAudio2SoundManager::_FreeSamples(TSoundData* data)
{
    for (int i = 0; i < samples.GetCount(); ++i)
        if (samples[i]->data == data)
        {
            TXAudio2Samples* s = samples[i];
            // Voices still on its buffers go first.
            for (int k = 0; k < sounds.GetCount(); ++k)
                if (sounds[k]->pSoundData == data && sounds[k]->voice)
                    _DestroyVoice(sounds[k]);
            if (output)
            {
                output->DestroyBuffer(s->native);
                output->DestroyBuffer(s->mixed);
                output->DestroyBuffer(s->mono);
            }
            // The last entry fills the gap, so the order of the list changes. SetArray walks it
            // from the end for this reason.
            samples.At(i) = samples[samples.GetCount() - 1];
            samples._SetCount(samples.GetCount() - 1, 0);
            Delete(s);
            return;
        }
}

// ---------------------------------------------------------------------------
// Buses

void TXAudio2SoundManager::_SetGroupVolumes(const char* const* names, int count, float volume)
{
    // A name without a group is passed over, so the variables may be set before a cluster with
    // buses is loaded.
    for (int i = 0; i < count; ++i)
        if (TSoundGroup* group = FindSoundGroup(TName::FromText(names[i])))
            group->SetVolume(volume);
}

void TXAudio2SoundManager::_CutGroupCycles()
{
    for (int i = 0; i < groups.GetCount(); ++i)
    {
        // A walk longer than the number of groups has met a group twice: the link that closes the
        // ring is removed, and the walk starts again from this group.
        TSoundGroup* group = groups[i];
        TSoundGroup* at = group;
        for (int steps = 0; at; ++steps)
        {
            TSoundGroup* parent = at->GetParent();
            // With two groups A and B, each the parent of the other, the walk from A reaches step
            // 3 at B. That is more than 2, so the link from B to A is cut.
            if (steps > groups.GetCount())
            {
                LogError("TXAudio2SoundManager::_CutGroupCycles", "'%s': its parent '%s' closes a ring of groups",
                         at->name.GetString(), parent ? parent->name.GetString() : "");
                at->RemoveDependency(parent);
                at = group;
                // The loop's own increment brings this to 0 for the new walk.
                steps = -1;
                continue;
            }
            at = parent;
        }
    }
}

// ---------------------------------------------------------------------------
// Cluster data

// Called when a loaded block is installed, before its references are relinked and its virtual
// tables restored: the records are not objects yet, and only their data words are reset here.
__attribute__((no_sanitize("vptr"))) int TXAudio2SoundManager::SetArray(int classId, void* elements, int count)
{
    if (classId == kClassSound)
    {
        // Voice handles of stored records name nothing. The records are not objects yet (their
        // object words are set after this notice): the word is cleared in their bytes.
        constexpr size_t kVoice = ONDA_RECORD_OFFSET(TSound, voice);
        for (int i = 0; i < sounds.GetCount(); ++i)
            std::memset(reinterpret_cast<char*>(sounds[i]) + kVoice, 0, sizeof(void*));
    }
    else if (classId == kClassSoundData)
    {
        // Samples of data records that are gone.
        for (int i = samples.GetCount() - 1; i >= 0; --i)
        {
            bool present = false;
            for (int k = 0; k < datas.GetCount() && !present; ++k)
                present = datas[k] == samples[i]->data;
            if (!present)
                _FreeSamples(samples[i]->data);
        }
    }
    return 0;
}

// Hands out the lists as raw memory, in the order free, playing, release. SetSection must use the
// same order and size.
int TXAudio2SoundManager::GetSection(int index, void** data, int* size)
{
    SArray<int32_t, kXAudio2PoolSize, 0>* lists[3] = {&freeList, &playingList, &releaseList};
    if (index < 0 || index > 2)
        return 1;
    *data = lists[index];
    *size = kXAudio2ListBytes;
    return 0;
}

int TXAudio2SoundManager::SetSection(int index, void* data, int size)
{
    SArray<int32_t, kXAudio2PoolSize, 0>* lists[3] = {&freeList, &playingList, &releaseList};
    if (index < 0 || index > 2)
        return 1;
    // Set even for a list that is refused, so that _CheckLists runs before the pool is used.
    flags |= kXAudio2ListsLoaded;
    int32_t count = -1;
    // The count lies in the first four bytes of a list. It is read only if the size is right, and
    // otherwise stays -1 and fails the next check.
    if (size == kXAudio2ListBytes)
        std::memcpy(&count, data, 4);
    if (count < 0 || count > kXAudio2PoolSize)
    {
        LogError("TXAudio2SoundManager::SetSection", "list %d: %d bytes, count %d: the lists are made again", index,
                 size, count);
        // The load goes on with this list empty, and the mark makes _CheckLists build all three
        // from the sounds' states.
        listsBad = 1;
        lists[index]->Clear();
        return 0;
    }
    std::memcpy(static_cast<void*>(lists[index]), data, size_t(kXAudio2ListBytes));
    return 0;
}

// Each index of the pool in at most one list, every listed index a sound of the array; otherwise the
// free list takes every free sound and the playing list every other.
void TXAudio2SoundManager::_CheckLists()
{
    SArray<int32_t, kXAudio2PoolSize, 0>* lists[3] = {&freeList, &playingList, &releaseList};
    bool good = !listsBad;
    uint8_t seen[kXAudio2PoolSize] = {};
    for (auto* list : lists)
        for (int k = 0; k < list->GetCount() && good; ++k)
        {
            const int index = (*list)[k];
            // The range tests come first, as seen may only be read with a valid index. If 1 is
            // both in the free and in the playing list, the second meeting finds it seen and the
            // lists are rejected.
            good = index >= 0 && index < sounds.GetCount() && index < kXAudio2PoolSize && !seen[index];
            if (good)
                seen[index] = 1;
        }
    // Cleared before the decision, so that the damage is dealt with once and lists made again are
    // not refused next time.
    listsBad = 0;
    if (good)
        return;
    LogError("TXAudio2SoundManager::_CheckLists", "the restored sound lists do not describe the pool: made again");
    freeList.Clear();
    playingList.Clear();
    releaseList.Clear();
    for (int i = 0; i < sounds.GetCount() && i < kXAudio2PoolSize; ++i)
        (sounds[i]->state == kSoundFree ? freeList : playingList).Add(i);
}

// ---------------------------------------------------------------------------
// Listeners

void TXAudio2SoundManager::OnClusterClear()
{
    // Held during _Stop, so that the releases it causes are not reported to the sound listeners.
    clearing = 1;
    active = 0;
    _Stop();
    clearing = 0;
}

void TXAudio2SoundManager::OnClusterLoad()
{
    // The links are resolved now.
    _CutGroupCycles();
    // The order matters: rings are cut before any bus asks its parents for a volume, the output
    // must exist before voices are restored, and the last call, with no time passed, works out the
    // bus levels for the new groups.
    _Start();
    active = 0;
    _RestoreVoices();
    ThreadUpdateManager(0.0f);
}

// Every sound data and bus is requested, so that each is loaded while a state uses it: on a save,
// so that the saved records say what was read; on a load before the records come back, so that the
// sounds that come back find their samples.
void TXAudio2SoundManager::_RequestStateResources()
{
    for (int i = 0; i < datas.GetCount(); ++i)
        datas[i]->Load();
    for (int i = 0; i < groups.GetCount(); ++i)
        groups[i]->Load();
}

int TXAudio2SoundManager::OnStateSave(int pass, TStream* stream)
{
    if (pass == 1)
        _RequestStateResources();
    return 0;
}

int TXAudio2SoundManager::OnStateLoad(int pass, TStream* stream)
{
    // Pass 0 drops the old voices, pass 1 requests the data, and pass 4 repairs what came back.
    // The other passes need nothing here.
    if (pass == 1)
        _RequestStateResources();
    else if (pass == 0)
    {
        // The records are about to be replaced: their voices go now, or they would play on unreachable.
        for (int i = 0; i < sounds.GetCount(); ++i)
            _DestroyVoice(sounds[i]);
    }
    else if (pass == 4)
    {
        // The restored words are addresses from the time of the save. They are cleared and not
        // destroyed, since the voices of this run went in pass 0.
        for (int i = 0; i < sounds.GetCount(); ++i)
            sounds[i]->voice = nullptr;
        _CutGroupCycles();
        // The playing sounds get their voices again in the next frame, lists restored or not.
        flags |= kXAudio2ListsLoaded;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Slots this backend does not implement

TSoundDataLibrary* TXAudio2SoundManager::GetSoundDataLibrary(int index)
{
    // This slot and those below end in Unimplemented, which passes the method's name to __Abort.
    // The return after it only satisfies the signature, so callers should not use these slots as a
    // test for null.
    Unimplemented("TXAudio2SoundManager::GetSoundDataLibrary");
    return nullptr;
}

TSoundDataLibrary* TXAudio2SoundManager::CreateSoundDataLibrary()
{
    Unimplemented("TXAudio2SoundManager::CreateSoundDataLibrary");
    return nullptr;
}

TSound* TXAudio2SoundManager::CreateSound()
{
    Unimplemented("TXAudio2SoundManager::CreateSound");
    return nullptr;
}

TSoundReverb* TXAudio2SoundManager::GetSoundReverb(int index)
{
    Unimplemented("TXAudio2SoundManager::GetSoundReverb");
    return nullptr;
}

TSoundReverb* TXAudio2SoundManager::CreateSoundReverb()
{
    Unimplemented("TXAudio2SoundManager::CreateSoundReverb");
    return nullptr;
}

TSoundGeometry* TXAudio2SoundManager::GetSoundGeometry(int index)
{
    Unimplemented("TXAudio2SoundManager::GetSoundGeometry");
    return nullptr;
}

TSoundGeometry* TXAudio2SoundManager::CreateSoundGeometry()
{
    Unimplemented("TXAudio2SoundManager::CreateSoundGeometry");
    return nullptr;
}

TSoundParameter* TXAudio2Sound::FindParameter(TName name)
{
    Unimplemented("TXAudio2Sound::FindParameter");
    return nullptr;
}
