/*
 * Plays skeletal animation from stored keys. The manager makes two passes over its animations:
 * ThreadUpdateManager moves each one's time through Advance, and UpdateManager asks for its data
 * and fires the script events its time has reached. SampleJoint reads the result: it maps a joint
 * to a track, samples the track at the current time and applies the track's weight. The passes
 * share time and nextEvent without a lock here, so they must not overlap. Until the data is ready,
 * Advance leaves the time alone and SampleJoint returns false.
 */
#include "engine/render/animation.h"

#include <cmath>
#include <cstring>

#include "core/system/core.h"
#include "core/system/log.h"
#include "core/system/timer.h"
#include "engine/render/skeleton.h"
#include "engine/system/repository.h"
#include "engine/system/scriptservice.h"

TAnimationManager* gAnimationManager = nullptr;

namespace
{
const char* const kLoadMethod = "TAnimationData::OnResourceLoad";

// Frame counts beyond this are refused before anything is allocated.
constexpr int64_t kMaxFrames = 1 << 20;

// The class records stand before the manager object because statics in one source file are built
// in order, and the manager's constructor registers its arrays with these two.
TClusterClass<TAnimationData, "TAnimationData"> sAnimationDataInfo(TAnimationData::GetPrototype());
TClusterClass<TAnimation, "TAnimation"> sAnimationInfo(nullptr);

struct TAnimationClassMembers
{
    // The numbers 28, 32 and 44 are byte offsets into TAnimation. They must match its stored
    // layout in the header, or the references would name the wrong fields.
    TAnimationClassMembers()
    {
        TResource::DescribeClass(&sAnimationDataInfo);
        sAnimationInfo.AddMember(kClusterMemberReference, 28, kSkeletonClassId, 1, "pSkeleton");
        sAnimationInfo.AddMember(kClusterMemberReference, 32, kAnimationDataClassId, 1, "pAnimationData");
        // Script functions belong to the script service; their references are untyped here.
        sAnimationInfo.AddMember(kClusterMemberReference, 44, 0, kAnimationMaxEvents, "aEventFunction");
    }
} sAnimationClassMembers;

TAnimationManager sAnimationManager;

// Rounds to the nearest step: 0.5 gives floor(16383.5 + 0.5) = 16384, while 1.2 is cut to 32767.
int16_t StoreComponent(float v)
{
    const float s = std::floor(v * 32767.0f + 0.5f);
    // The negated test also catches NaN, which fails every comparison; casting it to an integer
    // below would be undefined.
    if (!(s >= -32767.0f))
        return -32767;
    if (s > 32767.0f)
        return 32767;
    return static_cast<int16_t>(s);
}
}  // namespace

// ---------------------------------------------------------------------------
// TAnimationKey

TQuaternion TAnimationKey::GetRotation() const
{
    // A stored 16384 reads back as about 0.500015, so a round trip is exact only to the 16-bit
    // step. The result is not normalised here.
    const float k = 1.0f / 32767.0f;
    return TQuaternion(rotation[0] * k, rotation[1] * k, rotation[2] * k, rotation[3] * k);
}

void TAnimationKey::SetRotation(const TQuaternion& q)
{
    rotation[0] = StoreComponent(q.x);
    rotation[1] = StoreComponent(q.y);
    rotation[2] = StoreComponent(q.z);
    rotation[3] = StoreComponent(q.w);
}

void TAnimationKey::GetMatrix(TMatrix& out) const
{
    GetRotation().GetMatrix(out);
    for (int c = 0; c < 3; ++c)
    {
        // Scaling whole rows applies the scale before the rotation for row vectors, so it acts
        // along the key's own axes.
        out.m[0][c] *= scale[0];
        out.m[1][c] *= scale[1];
        out.m[2][c] *= scale[2];
    }
    out.m[3][0] = translation[0];
    out.m[3][1] = translation[1];
    out.m[3][2] = translation[2];
    out.m[3][3] = 1.0f;
}

void TAnimationKey::Interpolate(TAnimationKey& out, const TAnimationKey& a, const TAnimationKey& b, float w)
{
    // Both ends are copied instead of computed, so their rotations skip the slerp and a second
    // rounding, and their stored w components come along unchanged.
    if (w == 0.0f)
    {
        out = a;
        return;
    }
    if (w == 1.0f)
    {
        out = b;
        return;
    }
    out.SetRotation(TQuaternion::Slerp(a.GetRotation(), b.GetRotation(), w));
    for (int c = 0; c < 3; ++c)
    {
        out.translation[c] = a.translation[c] + (b.translation[c] - a.translation[c]) * w;
        out.scale[c] = a.scale[c] + (b.scale[c] - a.scale[c]) * w;
    }
    out.translation[3] = 1.0f;
    out.scale[3] = 1.0f;
}

void TAnimationKey::Add(TAnimationKey& out, const TAnimationKey& a, const TAnimationKey& b)
{
    const TQuaternion qa = a.GetRotation(), qb = b.GetRotation();
    out.SetRotation(TQuaternion(qa.x + qb.x, qa.y + qb.y, qa.z + qb.z, qa.w + qb.w));
    for (int c = 0; c < 3; ++c)
    {
        out.translation[c] = a.translation[c] + b.translation[c];
        out.scale[c] = a.scale[c] + b.scale[c];
    }
    out.translation[3] = 1.0f;
    out.scale[3] = 1.0f;
}

// ---------------------------------------------------------------------------
// TAnimationData

TAnimationData::TAnimationData()
    : frameCount(0), unused72(0), interpolation(0), flags(0), unused84(0), eventCount(0), events{}, motionKey{},
      trackCount(0), trackNames{}, keys()
{
    type = kResourceAnimation;
}

TAnimationData::~TAnimationData()
{
    // Only keys that do not report themselves as foreign are cleared; foreign ones are left to
    // their owner.
    if (!keys.IsForeign())
        keys.Clear();
}

bool TAnimationData::CheckRecord() const
{
    // The largest frame count accepted is 1048575. With 60 tracks that makes 1048576 x 60 =
    // 62914560 keys, which fits an int, so GetKeyCount cannot overflow once these tests have
    // passed. Keep them ahead of the call.
    if (frameCount < 0 || frameCount >= kMaxFrames || trackCount < 0 || trackCount > kAnimationMaxTracks ||
        eventCount < 0 || eventCount > kAnimationMaxEvents)
        return false;
    // Keys of stored data must lie inside the resource's bytes.
    const int64_t bytes = int64_t(GetKeyCount()) * int64_t(sizeof(TAnimationKey));
    // At 40 bytes a key the size can exceed 2 billion, hence the 64-bit product. A record without
    // stored data passes; OnResourceLoad compares its key count instead.
    return dataSize == 0 || bytes <= int64_t(dataSize);
}

int TAnimationData::GetKeyCount() const
{
    // There is a key at both ends of the clip: 10 frames and 3 tracks make 11 x 3 = 33 keys.
    return (frameCount + 1) * trackCount;
}

void TAnimationData::OnResourceLoad()
{
    // Every path from here ends in SetLoaded, with 1 only when the keys are complete.
    if (!CheckRecord())
    {
        LogError(kLoadMethod, "'%s': invalid animation data (%d frames, %d tracks, %d events, %u bytes)",
                 name.GetString(), frameCount, trackCount, eventCount, dataSize);
        SetLoaded(0, 0);
        return;
    }
    const int n = GetKeyCount();
    if (dataSize == 0)
    {
        // Data made in memory brings its keys along.
        if (keys.count != n)
        {
            LogError(kLoadMethod, "'%s': %d keys where %d are needed", name.GetString(), keys.count, n);
            SetLoaded(0, 0);
            return;
        }
        SetLoaded(1, 0);
        return;
    }
    // The keys must lie inside the repository before anything is allocated for them.
    TRepository* source = FindRepository();
    // Offset and size are added in 64 bits, so a large offset cannot wrap round and pass the test.
    const uint64_t bytes = uint64_t(n) * sizeof(TAnimationKey);
    if (!source || uint64_t(dataOffset) + bytes > source->GetSize())
    {
        LogError(kLoadMethod, "'%s': %d keys lie outside its repository", name.GetString(), n);
        SetLoaded(0, 0);
        return;
    }
    keys.SetCount(n);
    // With no tracks n is 0 and the read is skipped. Any result but 0 counts as a failed read, and
    // the keys are dropped so that no partly filled array stays behind.
    if (n > 0 && ReadData(keys.data, 0, uint32_t(n) * sizeof(TAnimationKey), 0, kReadNoCallback) != 0)
    {
        keys.Clear();
        SetLoaded(0, 0);
        return;
    }
    SetLoaded(1, 0);
}

void TAnimationData::OnResourceUnload()
{
    // Keys made in memory stay: only what was read from the resource's data is freed.
    if (dataSize != 0)
        keys.Clear();
}

void TAnimationData::Sample(TAnimationKey& out, int track, float time) const
{
    // Times outside 0..F (set from outside) sample the nearest end.
    if (!(time > 0.0f))
        time = 0.0f;
    const float last = static_cast<float>(frameCount);
    if (time > last)
        time = last;
    const int i = static_cast<int>(std::floor(time));
    const float f = time - static_cast<float>(i);
    // Keys lie track after track. With 10 frames, track 2 at time 3.25 starts at 11 x 2 + 3 = 25
    // and blends keys 25 and 26 by 0.25. The frame test below keeps key[1] from reaching into the
    // next track. The track itself is not checked here, so it must be below trackCount.
    const TAnimationKey* key = keys.data + (frameCount + 1) * track + i;
    if (f == 0.0f || interpolation == kAnimationInterpolationStep || i >= frameCount)
        out = *key;
    else
        TAnimationKey::Interpolate(out, key[0], key[1], f);
}

// ---------------------------------------------------------------------------
// TAnimation

TAnimation::TAnimation()
    : state(kAnimationStopped), flags(0), time(0.0f), frameRate(30.0f), loop(0), speed(1.0f), nextEvent(0),
      pSkeleton(nullptr), pAnimationData(nullptr), trackWeights(nullptr), eventFunctionCount(0), aEventFunction{},
      unused108(0)
{
    // A byte of 0xFF means no track, so a new animation moves no joint until its table is filled.
    std::memset(jointTrack, 0xFF, sizeof(jointTrack));
}

int TAnimation::Play(int loopValue, int playFlags)
{
    // Loop and speed change before the state is looked at, so a call that returns -1 has still
    // altered them.
    if (loopValue != -1)
        loop = loopValue;
    if (playFlags & kPlayResetSpeed)
        speed = 1.0f;
    // Dropping the old sign lets the flag alone decide the direction: a speed of -2 becomes 2, or
    // -2 again with kPlayBackwards.
    speed = std::fabs(speed);
    if (playFlags & kPlayBackwards)
        speed = -speed;
    if (state == kAnimationStopped)
    {
        state = kAnimationPlaying;
        if (!(playFlags & kPlayKeepTime))
        {
            time = (playFlags & kPlayBackwards) ? static_cast<float>(GetLength()) : 0.0f;
            nextEvent = 0;
        }
        return 0;
    }
    // Resuming leaves time and nextEvent where they were, with or without kPlayKeepTime.
    if (state == kAnimationPaused)
    {
        state = kAnimationPlaying;
        return 0;
    }
    return -1;
}

void TAnimation::SetTime(float frame)
{
    time = frame;
    nextEvent = 0;
    if (!pAnimationData)
        return;
    const int n = pAnimationData->eventCount;
    // The events must be sorted by frame, as the search stops at the first later one. With events
    // at 5, 10 and 20, SetTime(10) leaves nextEvent at 2, so the event at 10 counts as passed.
    while (nextEvent < n && nextEvent < kAnimationMaxEvents && !(pAnimationData->events[nextEvent].frame > frame))
        ++nextEvent;
}

int TAnimation::GetLength() const
{
    return pAnimationData ? pAnimationData->frameCount : 0;
}

void TAnimation::Advance(float dt, float realStep)
{
    const TAnimationData* data = pAnimationData;
    if (!data || data->state != kResourceReady || state != kAnimationPlaying || speed == 0.0f)
        return;
    const float step = (flags & kAnimationRealTime) ? realStep : dt;
    // Time is counted in frames: a rate of 30 at speed 2 over a step of 0.1 adds 6.
    time += frameRate * speed * step;
    const float last = static_cast<float>(data->frameCount);
    // Leaving here also keeps a zero divisor away from fmod below, which would turn the time into
    // NaN.
    if (last <= 0.0f)
    {
        // A single frame: nothing to wrap around.
        time = 0.0f;
        if (!loop)
            state = kAnimationStopped;
        return;
    }
    if (time >= last)
    {
        if (loop)
        {
            // On a 60-frame loop, 62 becomes 2 and exactly 60 becomes 0. The events start over
            // with the new round.
            time = std::fmod(time, last);
            nextEvent = 0;
        }
        else
        {
            // FireEvents does not test the state, so events up to the last frame can still fire
            // after this stop.
            time = last;
            state = kAnimationStopped;
        }
    }
    else if (time < 0.0f)
    {
        if (loop)
        {
            // Running backwards past the start, -5 on a 60-frame loop becomes 55.
            time = last - std::fmod(-time, last);
            nextEvent = 0;
        }
        else
        {
            time = 0.0f;
            state = kAnimationStopped;
        }
    }
}

void TAnimation::FireEvents()
{
    TAnimationData* data = pAnimationData;
    if (!data)
        return;
    // Load comes before the speed test so that animations running backwards get their data too;
    // Advance does nothing until it is ready.
    data->Load();
    if (!(speed > 0.0f))
        return;
    const int n = data->eventCount < kAnimationMaxEvents ? data->eventCount : kAnimationMaxEvents;
    if (nextEvent < 0)
        nextEvent = 0;
    while (nextEvent < n && !(data->events[nextEvent].frame > time))
    {
        // The counter moves on before the script runs. If the script calls SetTime or Play on this
        // animation, the loop continues from the value they set.
        const int index = nextEvent++;
        if (aEventFunction[index])
            __RunObjectScript(aEventFunction[index], this);
    }
}

int TAnimation::GetTrack(int joint) const
{
    if (joint < 0 || joint >= kAnimationMaxTracks || !pAnimationData)
        return -1;
    const int track = jointTrack[joint];
    // The table is checked against the current data, because an entry that is too large would make
    // Sample read beyond the keys.
    if (track == 0xFF || track >= pAnimationData->trackCount)
        return -1;
    return track;
}

bool TAnimation::SampleJoint(TAnimationKey& out, int joint) const
{
    const TAnimationData* data = pAnimationData;
    if (!data || data->state != kResourceReady)
        return false;
    const int track = GetTrack(joint);
    if (track < 0)
        return false;
    data->Sample(out, track, time);
    if (trackWeights && gAnimationManager)
    {
        // Tracks beyond the weight table count as fully weighted. Weight 1 gives the sampled key
        // and weight 0 the neutral key.
        const float w = track < trackWeights->count ? trackWeights->weight[track] : 1.0f;
        TAnimationKey full = out;
        TAnimationKey::Interpolate(out, gAnimationManager->neutralKey, full, w);
    }
    return true;
}

// ---------------------------------------------------------------------------
// TAnimationManager

TAnimationManager::TAnimationManager() : data(), animations(), neutralKey{}
{
    rateClass = 0;
    workerNumber = 1;
    updateFlags = 0;
    AddArray(data, &sAnimationDataInfo);
    AddArray(animations, &sAnimationInfo);
    gManagerManager->AddManager("Animation", "Animation", &gAnimationManager, this);
}

TAnimationManager::~TAnimationManager()
{
    // The global is cleared only while it still points to this object.
    if (gAnimationManager == this)
        gAnimationManager = nullptr;
}

// Linear search that returns the first match; animations without data are passed over.
TAnimation* TAnimationManager::FindAnimation(TSkeleton* skeleton, TName dataName)
{
    for (int i = 0; i < animations.GetCount(); ++i)
    {
        TAnimation* a = animations[i];
        if (a->pSkeleton == skeleton && a->pAnimationData && a->pAnimationData->name == dataName)
            return a;
    }
    return nullptr;
}

TAnimationData* TAnimationManager::CreateAnimationData(TName dataName)
{
    // For a record without stored data, the caller must set the counts and fill exactly
    // GetKeyCount() keys, or OnResourceLoad refuses it.
    TAnimationData* d = data.Add();
    d->name = dataName;
    return d;
}

TAnimation* TAnimationManager::CreateAnimation()
{
    return animations.Add();
}

int TAnimationManager::SetArray(int classId, void* elements, int count)
{
    if (classId == kAnimationDataClassId)
        for (int i = 0; i < data.GetCount(); ++i)
        {
            // Elements from ownedFrom on keep their fields; a negative value means the whole array
            // is handled.
            if (data.ownedFrom >= 0 && i >= data.ownedFrom)
                break;
            TAnimationData* d = data[i];
            // The fields are overwritten, not cleared with Clear, because a pointer that came in
            // with the loaded bytes refers to no allocation of this run.
            d->keys.capacity = 0;
            d->keys.count = 0;
            d->keys.data = nullptr;
            // A bad record is only reported here; OnResourceLoad repeats the test and refuses it.
            if (!d->CheckRecord())
                LogError("TAnimationManager::SetArray", "'%s': invalid animation data (%d frames, %d tracks, %d events)",
                         d->name.GetString(), d->frameCount, d->trackCount, d->eventCount);
        }
    if (classId == kAnimationClassId)
        for (int i = 0; i < animations.GetCount(); ++i)
        {
            if (animations.ownedFrom >= 0 && i >= animations.ownedFrom)
                break;
            animations[i]->trackWeights = nullptr;
        }
    return 0;
}

void TAnimationManager::ThreadUpdateManager(float step)
{
    // Without a timer, real-time animations fall back to the manager's step.
    const float realStep = gTimer ? gTimer->GetRealFrameTime() : step;
    const int n = animations.GetCount();
    for (int i = 0; i < n; ++i)
        animations[i]->Advance(step, realStep);
}

void TAnimationManager::UpdateManager(float step)
{
    // The count is taken once, so animations that event scripts add during the loop wait for the
    // next update.
    const int n = animations.GetCount();
    for (int i = 0; i < n; ++i)
        animations[i]->FireEvents();
}

// ---------------------------------------------------------------------------

void __RunObjectScript(TScriptFunction* function, const void* object)
{
    if (!function)
        return;
    // The object travels as its cluster handle in the first parameter slot; the slot keeps the
    // type the function declared.
    if (function->GetParameterCount() > 0)
    {
        TClusterHandle handle;
        handle.SetObject(object);
        // Only the first slot is written; further parameters keep the values they already hold.
        function->GetParameter(0)->scalar.i = static_cast<int32_t>(handle.value);
    }
    TVariableValue result;
    // The result is cleared so that Run does not start from stack leftovers, and it is dropped
    // afterwards.
    std::memset(static_cast<void*>(&result), 0, sizeof(result));
    function->Run(&result);
}
