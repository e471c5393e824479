#pragma once
// Skeletal animation: sampled keys (TAnimationData, a resource of up to 60 tracks with one key per
// frame), playing instances on a skeleton (TAnimation) with their event functions, and the animation
// manager ("Animation") that advances them on a worker thread and fires their events on the main
// thread. The records are stored raw in repositories: their layout is part of the repository format.
// Fields named unused* have no meaning in this code: they are loaded and saved unchanged.

#include <cstddef>
#include <cstdint>

#include "core/math/matrix.h"
#include "core/math/quaternion.h"
#include "core/system/templates/darray.h"
#include "core/system/templates/marray.h"
#include "engine/system/manager.h"
#include "engine/system/prototype.h"
#include "engine/system/resource.h"

class TSkeleton;
class TScriptFunction;

enum : int
{
    kAnimationDataClassId = 55,
    kAnimationClassId = 56,
    kAnimationMaxTracks = 60,
    kAnimationMaxEvents = 16,
    kAnimationInterpolationStep = 2,
};

// TAnimationData flags.
enum : int32_t
{
    kAnimationDataKeepPrevious = 0x1,  // joints without a track keep their previous local matrix
};

// TAnimation states and flags.
enum : int32_t
{
    kAnimationStopped = 0,
    kAnimationPlaying = 1,
    kAnimationPaused = 2,
    kAnimationRealTime = 0x1,  // advanced by the timer's unscaled frame time
};

// Flags of TAnimation::Play.
enum : int
{
    kPlayKeepTime = 0x1,
    kPlayResetSpeed = 0x2,
    kPlayBackwards = 0x4,
};

// One sampled key: rotation quaternion as four int16 (value x 32767), translation and scale (w = 1).
struct TAnimationKey
{
    int16_t rotation[4];
    float translation[4];
    float scale[4];

    TQuaternion GetRotation() const;
    // Stored as floor(v x 32767 + 0.5), clamped to -32767..32767.
    void SetRotation(const TQuaternion& q);
    // Rotation matrix, rows scaled by the scale, translation row (t, 1).
    void GetMatrix(TMatrix& out) const;
    // a toward b by w (0 gives a, 1 gives b): slerp of the rotations, the rest linear.
    static void Interpolate(TAnimationKey& out, const TAnimationKey& a, const TAnimationKey& b, float w);
    // Component sums: the quaternions as values in -1..1 (re-stored clamped, not normalised),
    // translations and scales (w components 1).
    static void Add(TAnimationKey& out, const TAnimationKey& a, const TAnimationKey& b);
};
ONDA_STORED_LAYOUT(TAnimationKey, 40, translation, 8, scale, 24);

struct TAnimationEvent
{
    float frame;
    int32_t value;
};

class TAnimationData : public TResource
{
public:
    TAnimationData();
    ~TAnimationData() override;
    ONDA_PROTOTYPE_GETTER(TAnimationData)

    // Reads the (F + 1) x T keys from the resource's data (or keeps keys set up in memory when the
    // resource has no data); a record whose counts do not fit its data is refused.
    void OnResourceLoad() override;
    void OnResourceUnload() override;

    // The key of a track at time t (frames): step mode or a frame boundary gives the key itself,
    // otherwise key i toward key i + 1 by the fraction.
    void Sample(TAnimationKey& out, int track, float time) const;
    // True when the counts of the record are in range (events, tracks, frames).
    bool CheckRecord() const;
    int GetKeyCount() const;

    int32_t frameCount;     // F: a track has F + 1 keys
    int32_t unused72;
    int32_t interpolation;  // 2 = step
    int32_t flags;
    int32_t unused84;
    int32_t eventCount;
    TAnimationEvent events[kAnimationMaxEvents];
    TAnimationKey motionKey;
    int32_t trackCount;
    TName trackNames[kAnimationMaxTracks];
    DArray<TAnimationKey, 0> keys;  // run time: track after track
};
ONDA_STORED_LAYOUT(TAnimationData, 516, frameCount, 68, interpolation, 76, flags, 80, eventCount, 88, events, 92,
                   motionKey, 220, trackCount, 260, trackNames, 264, keys, 504);

// The track weight table of an animation (filled by whoever needs partial weights; see TAnimation).
struct TAnimationTrackWeights
{
    int32_t count;
    float weight[kAnimationMaxTracks];
};

class TAnimation
{
public:
    TAnimation();

    // loop: 0, 1 or -1 (unchanged); flags kPlay*. 0, or -1 when it was already playing.
    int Play(int loop, int flags);
    void Stop() { state = kAnimationStopped; }
    // Sets the time and the next event to the first one after it.
    void SetTime(float frame);
    int GetLength() const;
    // Moves the time on (worker thread): dt is the manager's step; realStep the unscaled frame time.
    void Advance(float dt, float realStep);
    // Fires the events the time has reached (main thread; only while the speed is positive).
    void FireEvents();
    // The track of a joint, or -1 when the animation does not move it (also for a table entry
    // beyond the data's tracks).
    int GetTrack(int joint) const;
    // The sampled key of a joint, weighted by the track weight table. False when the animation
    // has no ready data or no track for the joint.
    bool SampleJoint(TAnimationKey& out, int joint) const;

    int32_t state;
    int32_t flags;
    float time;
    float frameRate;
    int32_t loop;
    float speed;
    int32_t nextEvent;
    TSkeleton* pSkeleton;
    TAnimationData* pAnimationData;
    // Who fills the track weight table and the joint-to-track table is left to the code that plays
    // the animation: both are taken as they are here (null weights = full weight).
    TAnimationTrackWeights* trackWeights;
    int32_t eventFunctionCount;
    TScriptFunction* aEventFunction[kAnimationMaxEvents];
    int32_t unused108;
    uint8_t jointTrack[kAnimationMaxTracks];
};
ONDA_STORED_LAYOUT(TAnimation, 172, flags, 4, time, 8, frameRate, 12, loop, 16, speed, 20, nextEvent, 24, pSkeleton, 28,
                   pAnimationData, 32, trackWeights, 36, eventFunctionCount, 40, aEventFunction, 44, jointTrack, 112);

class TAnimationManager : public TManager
{
public:
    TAnimationManager();
    ~TAnimationManager() override;

    TAnimation* FindAnimation(TSkeleton* skeleton, TName dataName);
    TAnimationData* CreateAnimationData(TName name);
    TAnimation* CreateAnimation();
    int GetAnimationCount() const { return animations.GetCount(); }
    TAnimation* GetAnimation(int index) const { return animations[index]; }
    int GetAnimationDataCount() const { return data.GetCount(); }
    TAnimationData* GetAnimationData(int index) const { return data[index]; }

    // TClusterManager: loaded records lose their run-time fields; records with counts out of range
    // are reported.
    int SetArray(int classId, void* elements, int count) override;
    // Advances every animation.
    void ThreadUpdateManager(float step) override;
    // Fires events.
    void UpdateManager(float step) override;

    MArray<TAnimationData, 1, 256> data;
    MArray<TAnimation, 1, 1024> animations;
    TAnimationKey neutralKey;  // all zero
};

extern TAnimationManager* gAnimationManager;

// Runs a script function with one object parameter (the handle of the object, written into the
// function's first parameter slot when it has one).
void __RunObjectScript(TScriptFunction* function, const void* object);
