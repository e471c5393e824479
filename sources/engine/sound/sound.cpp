// The sound service's base classes: name searches, the listener list, ramps, the reset of a pooled
// sound, the default listener and the group's enabled flag.

#include "engine/sound/sound.h"

#include "core/system/log.h"
#include "engine/render/camera.h"
#include "engine/system/command.h"
#include "engine/system/scriptservice.h"

TSoundManager* gSoundManager = nullptr;

namespace
{
TDeferredVariable sUpdateInterval("sound_updateinterval");

// The name at the start of a resource record.
template <class T>
T* FindByName(TName name, int (TSoundManager::*count)(), T* (TSoundManager::*get)(int), TSoundManager* manager)
{
    // The count is read again after every step.
    for (int i = 0; i < (manager->*count)(); ++i)
    {
        // Null slots are skipped and the first match wins, so a second record of the same name
        // can't be found this way.
        T* object = (manager->*get)(i);
        if (object && object->name == name)
            return object;
    }
    return nullptr;
}
}  // namespace

// ---------------------------------------------------------------------------
// Ramps

void TSoundRamp::Update(float dt)
{
    // With current 0, target 1 and rate 2, a dt of 0.1 gives 0.2, while a dt of 0.6 would give 1.2
    // and is held at 1. The step that reaches the target still sets changed; the next call clears
    // it.
    changed = 0;
    const float difference = target - current;
    if (difference > 0)
    {
        current += rate * dt;
        if (current > target)
            current = target;
        changed = 1;
    }
    else if (difference < 0)
    {
        current -= rate * dt;
        if (current < target)
            current = target;
        changed = 1;
    }
}

// ---------------------------------------------------------------------------
// Records

TSoundData::TSoundData() : flags(0), pLibrary(nullptr), pGroup(nullptr), defaultVolume(1.0f), unused(0)
{
    type = kResourceSound;
}

TSoundGroup::TSoundGroup()
    : enabled(1),
      reserved(0),
      volume(1.0f),
      pitch(1.0f),
      effectiveVolume(1.0f),
      effectivePitch(1.0f),
      volumeRamp{1.0f, 1.0f, 1.0f, 0},
      pitchRamp{1.0f, 1.0f, 1.0f, 0},
      volumeFactor(1.0f)
{
    type = kResourceSoundGroup;
}

void TSoundGroup::SetEnabled(int flag)
{
    enabled = flag;
}

TSoundGroup* TSoundGroup::GetParent() const
{
    if (dependencies.count <= 0)
        return nullptr;
    // The first link may name a resource of another type, so the type is checked before the cast.
    // Such a group counts as a root.
    TResource* parent = dependencies.data[0].pResource;
    return parent && parent->type == kResourceSoundGroup ? static_cast<TSoundGroup*>(parent) : nullptr;
}

TSoundDataLibrary::TSoundDataLibrary()
{
    type = kResourceSoundLibrary;
}

TSoundReverb::TSoundReverb() : presetName(), presetIndex(0), nearRange(1.0f), farRange(2.0f) {}

TSound::TSound()
    : pSoundData(nullptr),
      pScriptStart(nullptr),
      pScriptEnd(nullptr),
      pScriptSyncPoint(nullptr),
      owner(nullptr),
      curveDistanceScaler(1.0f),
      curve(nullptr),
      state(kSoundFree),
      flags(kSoundStopAfterFade),
      voice(nullptr),
      previousPosition(0, 0, 0, 1),
      velocity(0, 0, 0, 0),
      velocityTimer(0),
      startDelay(0),
      fadeInTime(0),
      fadeOutTime(0),
      fadeLevel(1.0f),
      reverbLevel(0.5f),
      directLevel(1.0f),
      volume(1.0f),
      pitch(1.0f),
      volumeRamp{1.0f, 1.0f, 1.0f, 0},
      pitchRamp{1.0f, 1.0f, 1.0f, 0},
      serial(0)
{
}

void TSound::Reset()
{
    // The sound data, scripts, curve and its distance scaler are not touched here, so whoever
    // takes the sound from the pool must set those it relies on.
    state = kSoundFree;
    voice = nullptr;
    serial = 0;
    owner = nullptr;
    velocityTimer = 0;
    previousPosition = TVector(0, 0, 0, 1);
    velocity = TVector(0, 0, 0, 0);
    startDelay = 0;
    fadeInTime = 0;
    fadeOutTime = 0;
    fadeLevel = 1.0f;
    volume = 1.0f;
    pitch = 1.0f;
    // The rates stay as the previous use left them.
    volumeRamp.Set(1.0f);
    pitchRamp.Set(1.0f);
    // The mask drops the started, fade and ended bits but keeps kSoundStopAfterFade as the
    // previous use left it, set or cleared.
    flags &= kSoundStopAfterFade;
    reverbLevel = 0.5f;
    directLevel = 1.0f;
}

void TSound::OnSyncPoint(int value)
{
    RunSoundScript(pScriptSyncPoint, this, 1, &value);
}

void RunSoundScript(TScript* script, TSound* sound, int run, const int* value)
{
    if (!script)
        return;
    const int count = script->GetParameterCount();
    // Parameters are filled as far as the script declares them; a script without any still runs.
    if (count > 0)
    {
        TVariableValue* slot = script->GetParameter(0);
        // Type 6 carries an object pointer.
        slot->type = kValueHex;
        slot->scalar.i = static_cast<int32_t>(reinterpret_cast<intptr_t>(sound));
    }
    if (value && count > 1)
        script->GetParameter(1)->SetInt(*value);
    // With run 0 the parameters have already been written, so the script is prepared but not
    // started.
    if (!run)
        return;
    TVariableValue result{};
    script->Run(&result);
}

// ---------------------------------------------------------------------------
// TSoundManager

TSoundManager::TSoundManager() : soundMethods(), listenerHandler(nullptr) {}

TSoundManager::~TSoundManager() {}

TSoundGroup* TSoundManager::FindSoundGroup(TName name)
{
    // The pointers name virtual methods, so the calls reach the backend's overrides and search its
    // records.
    return FindByName(name, &TSoundManager::GetSoundGroupCount, &TSoundManager::GetSoundGroup, this);
}

TSoundData* TSoundManager::FindSoundData(TName name)
{
    return FindByName(name, &TSoundManager::GetSoundDataCount, &TSoundManager::GetSoundData, this);
}

TSoundReverb* TSoundManager::FindSoundReverb(TName name)
{
    // A reverb is a node object and is compared through GetName, so it can't use FindByName, which
    // reads a name field.
    for (int i = 0; i < GetSoundReverbCount(); ++i)
    {
        TSoundReverb* reverb = GetSoundReverb(i);
        if (reverb && reverb->GetName() == name)
            return reverb;
    }
    return nullptr;
}

int TSoundManager::AddSoundMethods(TSoundMethods* methods)
{
    // Duplicates are looked for before the room is checked, so a listed listener gets 1 even when
    // the list is full.
    for (int i = 0; i < soundMethods.GetCount(); ++i)
        if (soundMethods[i] == methods)
            return 1;
    if (soundMethods.IsFull())
    {
        LogError("TSoundManager::AddSoundMethods", "no room for a listener beyond %d", int(kSoundMaxMethods));
        return 2;
    }
    soundMethods.Add(methods);
    return 0;
}

// ---------------------------------------------------------------------------
// The default listener

void TDefaultSoundListenerHandler::GetListener(float dt, TSoundListener* listener)
{
    TCamera* camera = gCameraManager ? gCameraManager->GetCamera() : nullptr;
    // Without a camera the listener stays at its last place with no velocity. Clearing lastCamera
    // makes the next camera count as new, even if it is the same one.
    if (!camera)
    {
        lastCamera = nullptr;
        velocity = TVector(0, 0, 0, 0);
    }
    else
    {
        const TMatrix& world = camera->GetCameraWorld();
        forward = world.GetRow(2);
        const TVector row = world.GetRow(1);
        up = TVector(-row.x, -row.y, -row.z, 0);
        position = world.GetTranslation();
        elapsed += dt;
        const bool same = camera == lastCamera;
        // Position and axes follow the camera on each call, but velocity keeps its value until the
        // interval has passed. elapsed therefore sums dt since the last measurement, not just the
        // last frame.
        if (!same || elapsed >= sUpdateInterval.GetValue().GetFloat())
        {
            // A camera just switched to has no earlier position of its own. Measuring from the old
            // camera would turn the cut into a burst of speed, so velocity starts at zero.
            if (same)
            {
                // Moving 0.5 units in 0.25 seconds gives a speed of 2.
                velocity = (position - lastPosition) * (1.0f / elapsed);
                velocity.w = 0;
                const float length = velocity.Length();
                // Speed is capped at 4 units per second with its direction kept: a speed of 10 is
                // scaled by 0.4.
                if (length > 4.0f)
                    velocity.Scale3(4.0f / length);
            }
            else
                velocity = TVector(0, 0, 0, 0);
            lastPosition = position;
            lastCamera = camera;
            elapsed = 0;
        }
    }
    listener->position = position;
    listener->forward = forward;
    listener->up = up;
    listener->velocity = velocity;
}
