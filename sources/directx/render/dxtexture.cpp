/*
 * Creates device textures from stored records, fills them level by level through the resource
 * reader, and keeps the manager's lists of textures and animations. A load checks the record,
 * works out the size after mipmap skipping, creates the device texture and locks a separate
 * loading texture for the reads to write into. Finished reads come back through OnResourceData,
 * and the last one makes _FinishLoad copy the loading texture across and mark the record loaded.
 * outstandingReads ties these steps together, so it is set before the first read is issued. The
 * manager finds records by name and gives each animation it creates a proxy texture.
 */
#include "directx/render/dxtexture.h"

#include <cmath>
#include <cstring>
#include <ctime>

#include "core/cluster/loadedrecords.h"
#include "core/system/fatal.h"
#include "core/system/log.h"
#include "directx/render/dxdevice.h"
#include "directx/render/dxmesh.h"
#include "engine/render/rendertarget.h"
#include "engine/system/command.h"
#include "engine/system/resourcemanager.h"

namespace
{
// Reaches the loader through _GetLoadDimensions, which may raise the value for the device's size
// limit or drop it for small textures.
ONDA_VARIABLE(device_texture_mipmap_skip, TVariableValue::Int(0), kVariableStartup, "Device skip texture mipmap levels.") {}
ONDA_VARIABLE(texture_mipmap_test, TVariableValue::Int(0), kVariableStartup, "Test texture mipmap levels.") {}

const char* kTextureLoadMethod = "TDxTexture::OnResourceLoad";

// Video-memory counters of the device manager.
enum
{
    // Indexes into VideoMemoryCounters(). The first three are charged with the bytes of the levels
    // read, the dynamic one with the record's dataSize when __Create runs.
    kCounter2D = 2,
    kCounterCube = 3,
    kCounterVolume = 4,
    kCounterDynamic = 7,
};

// Largest side and level bytes the loader accepts from stored data.
constexpr int kMaxSide = 1 << 16;
constexpr uint64_t kMaxLevelBytes = 1u << 30;

// A type that is neither cube nor volume is counted as 2D.
int CounterOf(int type)
{
    return type == kTextureCube ? kCounterCube : type == kTextureVolume ? kCounterVolume : kCounter2D;
}

int Faces(int type)
{
    return type == kTextureCube ? 6 : 1;
}

// Length of a mipmap chain down to one pixel, found by halving the largest side. 256x64x1 halves
// eight times from 256 to 1, which gives 9 levels.
int FullChain(int w, int h, int d)
{
    int n = 1;
    for (int m = w > h ? (w > d ? w : d) : (h > d ? h : d); m > 1; m >>= 1)
        ++n;
    return n;
}

bool PowerOfTwo(int v)
{
    // v & (v - 1) clears the lowest set bit, so a power of two leaves nothing: 64 & 63 is 0, while
    // 96 & 95 is 64. The first test keeps out 0, which would otherwise pass.
    return v > 0 && (v & (v - 1)) == 0;
}

float VideoMemoryMB()
{
    double sum = 0;
    // The counters are signed 32-bit values. Reading them as unsigned keeps one that has passed 2
    // GB positive in the sum.
    for (int i = 0; i < kDxVideoMemoryCounters; ++i)
        sum += static_cast<uint32_t>(VideoMemoryCounters()[i]);
    return static_cast<float>(sum / 1048576.0);
}

TDxTexture sTexturePrototype;
TClusterClass<TDxTexture, "TTexture"> sTextureInfo(TDxTexture::GetPrototype());
TClusterClass<TDxTextureAnimation, "TTextureAnimation"> sTextureAnimationInfo(TDxTextureAnimation::GetPrototype());

// The constructor of this static object adds the member descriptions at start-up. It must stay
// below the two class records, because statics of one source file are constructed in the order
// they are defined.
struct TTextureClassMembers
{
    TTextureClassMembers()
    {
        TResource::DescribeClass(&sTextureInfo);
        TResource::DescribeClass(&sTextureAnimationInfo);
        sTextureAnimationInfo.AddMember(kClusterMemberReference, 88, kTextureClassId, 1, "pTexture");
    }
} sTextureClassMembers;

// Defined after the class records because its constructor hands their addresses to AddArray.
TDxTextureManager sDxTextureManager;

int64_t Nanoseconds()
{
    // The monotonic clock does not jump when the system time is set, so the difference of two
    // readings is a true duration.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Adds the time of its scope to a phase of the load profile.
struct TLoadPhase
{
    explicit TLoadPhase(TTextureLoadProfile::Phase which) : phase(which), start(Nanoseconds()) {}
    ~TLoadPhase() { gTextureLoadProfile.Add(phase, start); }
    TTextureLoadProfile::Phase phase;
    int64_t start;
};

// The stored dimensions and level count a texture can be created with: positive sides no larger than
// kMaxSide, a level count from 1 to what the level entries and the size allow.
// Outstanding-read count of a refused record that was reported (it stays unloaded; later requests of it
// are refused without another line).
constexpr int32_t kReadsOfRefusedRecord = -1;

// Depth counts only for volumes; other types are checked as if it were 1. The level entries are
// shared among the faces, so a cube may have at most a sixth of kTextureMaxLevelEntries levels. A
// refusal is logged once and marked in outstandingReads; OnResourceUnload sets that field back to
// 0, after which a refusal is logged again.
bool CheckRecord(TTexture* t)
{
    const int depth = t->textureType == kTextureVolume ? t->depth : 1;
    const int entries = kTextureMaxLevelEntries / Faces(t->textureType);
    if (t->width < 1 || t->height < 1 || depth < 1 || t->width > kMaxSide || t->height > kMaxSide ||
        depth > kMaxSide || t->levelCount < 1 || t->levelCount > entries ||
        t->levelCount > FullChain(t->width, t->height, depth))
    {
        if (t->outstandingReads != kReadsOfRefusedRecord)
            LogError(kTextureLoadMethod, "'%s': invalid texture record (%dx%dx%d, %d levels, type %d)", t->name.GetString(),
                     t->width, t->height, t->depth, t->levelCount, t->textureType);
        t->outstandingReads = kReadsOfRefusedRecord;
        return false;
    }
    return true;
}
}  // namespace

TDxTextureManager* gDxTextureManager = &sDxTextureManager;
TTextureLoadProfile gTextureLoadProfile;

void TTextureLoadProfile::Add(Phase phase, int64_t start)
{
    // Relaxed order is enough: the totals are independent sums, and no other data is published
    // through them.
    nanoseconds[phase].fetch_add(Nanoseconds() - start, std::memory_order_relaxed);
}

void TTextureLoadProfile::Reset()
{
    for (std::atomic<int64_t>& n : nanoseconds)
        n.store(0);
    levels.store(0);
    uploads.store(0);
}

// ---------------------------------------------------------------------------
// Formats

int GetFormat(int formatCode)
{
    // Format codes and device formats share the same numbers, so a known code comes back unchanged
    // and the table lookup only decides whether it is known.
    if (!gfx::GetFormatInfo(static_cast<gfx::Format>(formatCode)))
    {
        LogError("GetFormat", "unknown D3DFORMAT %d", formatCode);
        return 0;
    }
    return formatCode;
}

int GetFormatFromDevice(int deviceFormat)
{
    return GetFormat(deviceFormat);
}

int GetFormatBitDepth(int deviceFormat)
{
    const gfx::FormatInfo* info = gfx::GetFormatInfo(static_cast<gfx::Format>(deviceFormat));
    if (!info)
    {
        LogError("GetFormatBitDepth", "unknown D3DFORMAT %d", deviceFormat);
        return 32;
    }
    return static_cast<int>(info->bitsPerPixel);
}

// Both surfaces are locked for one plain memcpy, so their rows must be laid out alike in memory.
// If either lock fails the destination keeps its content, and a source that is already locked is
// unlocked before returning.
void _CopySurface(gfx::Surface* source, gfx::Surface* destination)
{
    const gfx::SurfaceDesc desc = source->desc();
    gfx::LockedRect from{}, to{};
    if (source->LockRect(&from, nullptr, gfx::LockReadOnly) != gfx::Result::Ok)
    {
        LogError("_CopySurface", "unable to lock surface");
        return;
    }
    if (destination->LockRect(&to, nullptr, gfx::LockNoSysLock) != gfx::Result::Ok)
    {
        LogError("_CopySurface", "unable to lock surface");
        source->UnlockRect();
        return;
    }
    uint32_t bytes;
    // The pitch of a block-compressed surface spans a row of 4x4 blocks, so a quarter of it is the
    // share of one pixel row. With a pitch of 128 and a height of 10, the height rounds up to 12
    // and the copy takes 32 * 12 = 384 bytes, which is three block rows.
    if (gfx::IsBlockCompressed(desc.format))
        bytes = static_cast<uint32_t>(from.pitch) / 4 * ((desc.height + 3) / 4 * 4);
    else
        bytes = desc.width * desc.height * static_cast<uint32_t>(GetFormatBitDepth(static_cast<int>(desc.format))) / 8;
    // The division by 8 gives 0 for a single pixel of a format with fewer than 8 bits.
    if (bytes < 1)
        bytes = 1;
    memcpy(to.bits, from.bits, bytes);
    destination->UnlockRect();
    source->UnlockRect();
}

// ---------------------------------------------------------------------------
// Load dimensions

TTextureLoadDimensions __GetLoadDimensions(int width, int height, int depth, int levels, int type, int formatCode,
                                           int skip, int maxSize, int pow2Only)
{
    TTextureLoadDimensions d{width, height, depth, levels, 0};
    if (skip < 0)
        skip = 0;
    // Shifts stop at 30: a larger skip leaves nothing of any side anyway.
    if (maxSize > 0)
    {
        // One skip count serves all three sides, so each loop goes on from where the last one
        // stopped. With maxSize 1024, a 4096x2048 texture reaches 2 in the width loop (4096 >> 2
        // is 1024), and the height loop adds nothing.
        while (skip < 30 && (width >> skip) > maxSize)
            ++skip;
        while (skip < 30 && (height >> skip) > maxSize)
            ++skip;
        while (skip < 30 && (depth >> skip) > maxSize)
            ++skip;
    }
    if (skip > 30)
        skip = 30;
    if (skip != 0)
    {
        // At least one level must remain: a skip of 5 on a texture with 3 levels becomes 2.
        if (skip >= levels)
            skip = levels > 0 ? levels - 1 : 0;
        // Skipping is all or nothing. A 64x64 texture of 7 levels with skip 3 becomes 8x8 with 4
        // levels, but skip 4 would leave 4x4, so the full 64x64 is kept with skip 0. This holds
        // even when the skip came from maxSize, so the result can still exceed that limit.
        if (skip != 0 && (width >> skip) > 4 && (height >> skip) > 4)
        {
            d.skip = skip;
            d.levels = levels - skip;
            d.width = width >> skip;
            d.height = height >> skip;
            d.depth = depth >> skip;
            // Depth can shift down to nothing while width and height stay above 4: a depth of 4
            // with skip 3 gives 0.
            if (type == kTextureVolume && d.depth < 1)
                d.depth = 1;
            if (IsBlockCompressedCode(formatCode))
            {
                // Block formats store whole 4x4 blocks, so a width of 100 with skip 1 becomes 50
                // and then 52.
                d.width = (d.width + 3) & ~3;
                d.height = (d.height + 3) & ~3;
            }
        }
    }
    // Tests the reduced and rounded sizes, not the stored ones. The skip is left as it is, so the
    // single level kept is the first one after the skipped levels.
    if (pow2Only && (!PowerOfTwo(d.width) || !PowerOfTwo(d.height) || (type == kTextureVolume && !PowerOfTwo(d.depth))))
        d.levels = 1;
    return d;
}

// Both __Create and OnResourceLoad call this for the same record. They must get the same answer,
// or the levels read would not match the texture that was created.
TTextureLoadDimensions _GetLoadDimensions(const TTexture* t)
{
    return __GetLoadDimensions(t->width, t->height, t->depth, t->levelCount, t->textureType, t->formatCode,
                               sVariabledevice_texture_mipmap_skip.value.GetInt(), gDxDeviceManager->textureMaxSize,
                               gDxDeviceManager->texturePow2);
}

// ---------------------------------------------------------------------------
// TDxTexture

TDxTexture::TDxTexture() {}

// Device textures are released by the unload (the resource manager unloads everything before the
// cluster arrays are emptied).
TDxTexture::~TDxTexture() {}

// Sets the texture member, or leaves it untouched for a kTextureNoDevice or refused record, so
// callers test the pointer afterwards. A failure of the device itself aborts. It does not release
// an earlier texture: OnResourceLoad moves that pointer away before calling a second time.
void TDxTexture::__Create()
{
    static const char* kMethod = "TDxTexture::__Create";
    if (flags & kTextureNoDevice)
        return;
    if (!CheckRecord(this))
        return;
    // The translated format is kept for later calls. Whoever changes formatCode must set
    // deviceFormat to 0 first, as the sky case in OnResourceLoad does.
    if (deviceFormat == 0)
        deviceFormat = GetFormat(formatCode);
    const gfx::Format format = static_cast<gfx::Format>(deviceFormat);
    gfx::Device* device = __GetDxDevice();
    gfx::Texture* created = nullptr;
    if (flags & kTextureDynamic)
    {
        VideoMemoryCounters()[kCounterDynamic] += static_cast<int32_t>(dataSize);
        // Dynamic textures live in the default pool. Evicting managed resources first frees video
        // memory for them.
        device->EvictManaged();
        if (textureType == kTexture2D)
            device->CreateTexture(width, height, levelCount, gfx::UsageDynamic, format, gfx::Pool::Default, &created);
        else if (textureType == kTextureCube)
            device->CreateCubeTexture(width, levelCount, gfx::UsageDynamic, format, gfx::Pool::Default, &created);
        else
            ONDA_ABORT(kMethod, "invalid dynamic texture type");
    }
    else
    {
        const TTextureLoadDimensions d = _GetLoadDimensions(this);
        // An extended Direct3D 9 device has no managed pool. Its default-pool textures cannot be
        // locked unless they are dynamic, which is why OnResourceLoad fills them through a staging
        // texture.
        const gfx::Pool pool = gDxUseExtended ? gfx::Pool::Default : gfx::Pool::Managed;
        if (textureType == kTexture2D)
            device->CreateTexture(d.width, d.height, d.levels, 0, format, pool, &created);
        else if (textureType == kTextureCube)
            device->CreateCubeTexture(d.width, d.levels, 0, format, pool, &created);
        else if (textureType == kTextureVolume)
            device->CreateVolumeTexture(d.width, d.height, d.depth, d.levels, 0, format, pool, &created);
    }
    if (!created)
        ONDA_ABORT(kMethod, "unable to create DirectX texture resource ('%s' %d %dx%d) video mem usage %.2f MB",
                   name.GetString(), textureType, width, height, VideoMemoryMB());
    created->SetDebugName(name.GetString());
    texture = created;
}

void TDxTexture::OnResourceLoad()
{
    TDeviceLockScope lock;
    if (flags & kTextureNoDevice)
    {
        SetLoaded(1, 0);
        return;
    }
    static const TName sky("sky_env");
    static const TName skyReflection("skyReflection_clr");
    // These two names get a fixed 512x512 single-level texture whatever their record says, and no
    // stored levels are read into it.
    if (name == sky || name == skyReflection)
    {
        deviceFormat = 0;
        formatCode = kTextureFormatA8R8G8B8;
        levelCount = 1;
        width = 512;
        height = 512;
        __Create();
        SetLoaded(1, 0);
        return;
    }
    const int64_t createStart = Nanoseconds();
    __Create();
    gTextureLoadProfile.Add(TTextureLoadProfile::kCreate, createStart);
    loadedBytes = 0;
    if (!texture)
    {
        // A record that cannot be created stays unloaded: nothing holds a device texture for it.
        SetLoaded(0, 0);
        return;
    }
    // A record without stored levels is ready as soon as its device texture exists.
    if (!levelData)
    {
        SetLoaded(1, 0);
        return;
    }

    const TTextureLoadDimensions d = _GetLoadDimensions(this);
    const int faces = Faces(textureType);
    // The whole number is set before the first read is issued, because a read may complete inside
    // the loop and count it down. A cube with 5 levels starts at 30.
    outstandingReads = faces * d.levels;
    gfx::Device* device = __GetDxDevice();
    // The staging texture is in system memory, so it can be locked here while the texture made by
    // __Create waits for the upload. _FinishLoad tells the two cases apart by the pool of the
    // loading texture.
    if (gDxUseExtended && !(flags & kTextureDynamic))
    {
        TLoadPhase phase(TTextureLoadProfile::kStaging);
        const gfx::Format format = static_cast<gfx::Format>(deviceFormat);
        gfx::Texture* staging = nullptr;
        if (textureType == kTexture2D)
            device->CreateTexture(d.width, d.height, d.levels, gfx::UsageDynamic, format, gfx::Pool::SystemMem, &staging);
        else if (textureType == kTextureCube)
            device->CreateCubeTexture(d.width, d.levels, gfx::UsageDynamic, format, gfx::Pool::SystemMem, &staging);
        else
            device->CreateVolumeTexture(d.width, d.height, d.depth, d.levels, gfx::UsageDynamic, format,
                                        gfx::Pool::SystemMem, &staging);
        if (!staging)
            ONDA_ABORT("TDxTexture::__Create", "unable to create DirectX texture resource ('%s' %d %dx%d) video mem usage %.2f MB",
                       name.GetString(), textureType, width, height, VideoMemoryMB());
        loadingTexture = staging;
    }
    else
    {
        // The texture just made becomes the loading copy, and a second __Create makes the one that
        // stays. Clearing the member in between keeps one pointer from being held, and later
        // released, twice.
        loadingTexture = texture;
        texture = nullptr;
        __Create();
        // The dynamic-texture counter holds the device texture: the loading copy goes when it is read.
        if (flags & kTextureDynamic)
            VideoMemoryCounters()[kCounterDynamic] -= static_cast<int32_t>(dataSize);
    }

    // Measures until the function returns, so an upload that runs inside the loop is counted in
    // kIssue as well as in kUpload.
    TLoadPhase issuing(TTextureLoadProfile::kIssue);
    const uint32_t readFlags = kReadLockPages | kReadThreaded | ((flags & kTextureCompressed) ? kReadCompressed : 0u);
    const bool blocks = IsBlockCompressedCode(formatCode);
    const int storedLevels = levelCount;
    int32_t bytes = 0;
    for (int f = 0; f < faces; ++f)
        for (int l = 0; l < d.levels; ++l)
        {
            gfx::Texture* target = loadingTexture;
            gfx::LockedRect locked{};
            gfx::LockedBox box{};
            gfx::Result result;
            if (textureType == kTextureVolume)
            {
                result = target->LockBox(l, &box, 0);
                locked.pitch = box.rowPitch;
                locked.bits = box.bits;
            }
            else
                result = target->LockRect(f, l, &locked, nullptr, 0);
            if (result != gfx::Result::Ok)
                ONDA_ABORT(kTextureLoadMethod, "unable to lock DirectX resource");
            // Entries are stored face by face with the full stored level count, so the stride is
            // storedLevels and not d.levels. In a cube of 9 stored levels with skip 2, face 3 and
            // level 1 give 3 * 9 + 2 + 1 = 30.
            const int entry = f * storedLevels + d.skip + l;
            const TTextureLevel& level = levels[entry];
            const int levelWidth = static_cast<int>(target->width(l));
            const int levelHeight = static_cast<int>(target->height(l));
            // The memory behind the lock, in 64 bits so that the product cannot wrap. A 64x64
            // level with 16 block rows and a pitch of 128 has room for 2048 bytes.
            const uint64_t room = uint64_t(uint32_t(locked.pitch)) *
                                  gfx::FormatRows(target->format(), target->height(l)) * target->depth(l);
            // Reads not yet issued, this one included. For a cube with 5 levels at face 2, level
            // 3, that is (6 - 2) * 5 - 3 = 17, as 13 of the 30 have gone out.
            const int unread = (faces - f) * d.levels - l;
            // The stored level is written in one piece with no gaps between rows, so the locked
            // rows must be just as tight. A 100x100 level of 4-byte pixels holds 40000 bytes; a
            // pitch of 512 instead of 400 would make 51200, and the load stops.
            if (textureType == kTexture2D && !blocks && uint64_t(uint32_t(locked.pitch)) * levelHeight != level.size)
            {
                LogError(kTextureLoadMethod, "'%s': texture invalid pitch %d (%dx%d level %d)", name.GetString(), locked.pitch,
                         levelWidth, levelHeight, d.skip + l);
                target->UnlockRect(f, l);
                _StopLoading(unread);
                return;
            }
            // The bytes a read writes must fit the locked level.
            const bool compressed = (readFlags & kReadCompressed) != 0;
            // For a compressed level storedSize is the packed length, so only the unpacked size is
            // compared with the room. The upper limit also keeps the 32-bit cast of room in the
            // read call exact.
            if (level.size > room || (!compressed && level.storedSize > room) || room > kMaxLevelBytes)
            {
                LogError(kTextureLoadMethod, "'%s': level %d of %u bytes (%u stored) does not fit its %u bytes",
                         name.GetString(), entry, level.size, level.storedSize, uint32_t(room));
                if (textureType == kTextureVolume)
                    target->UnlockBox(l);
                else
                    target->UnlockRect(f, l);
                _StopLoading(unread);
                return;
            }
            // The local sum and loadedBytes grow together. The local one is charged after the
            // loop, when the last read may already have completed; an early stop charges
            // loadedBytes instead.
            bytes += static_cast<int32_t>(level.size);
            loadedBytes += static_cast<int32_t>(level.size);
            gTextureLoadProfile.levels.fetch_add(1, std::memory_order_relaxed);
            // The read may complete at once (reads without the load thread): nothing of the loading
            // texture is touched after the last one.
            if (ReadData(locked.bits, level.offset, level.storedSize, f * 100 + l, readFlags, uint32_t(room)) != 0)
                OnResourceData(f * 100 + l, kResourceDataFailed);
        }
    VideoMemoryCounters()[CounterOf(textureType)] += bytes;
}

// The caller has already unlocked the level that failed, since no read will report it. With 30
// reads expected, 17 dropped and 13 still under way, the count falls to 13 and OnResourceData
// finishes the load later. If those 13 are already done, it reaches 0 and the load finishes here.
// Either way the record ends up loaded with the levels that arrived.
void TDxTexture::_StopLoading(int remaining)
{
    VideoMemoryCounters()[CounterOf(textureType)] += loadedBytes;
    outstandingReads -= remaining;
    if (outstandingReads <= 0)
    {
        outstandingReads = 0;
        _FinishLoad();
    }
}

void TDxTexture::OnResourceData(int userValue, int result)
{
    // Data arriving after an unload finds no loading texture and is dropped.
    if (!loadingTexture)
        return;
    // Undoes the f * 100 + l of the read request: 302 is face 3, level 2. The factor leaves enough
    // space because a side of at most kMaxSide allows no more than 17 levels. Other types have one
    // face, so their value is the level itself.
    const int face = textureType == kTextureCube ? userValue / 100 : 0;
    const int level = textureType == kTextureCube ? userValue % 100 : userValue;
    if (textureType == kTextureVolume)
        loadingTexture->UnlockBox(level);
    else
        loadingTexture->UnlockRect(face, level);
    // A failed read counts down like a good one; otherwise the load would never end.
    if (--outstandingReads > 0)
        return;
    outstandingReads = 0;
    _FinishLoad();
}

// Runs once no reads are outstanding and every level of the loading texture is unlocked.
// System-memory staging is handed to the device's own update calls; other loading textures are
// copied level by level through locks.
void TDxTexture::_FinishLoad()
{
    gfx::Device* device = __GetDxDevice();
    gfx::Texture* source = loadingTexture;
    gTextureLoadProfile.uploads.fetch_add(1, std::memory_order_relaxed);
    const int64_t uploadStart = Nanoseconds();
    if (source->pool() == gfx::Pool::SystemMem)
    {
        if (textureType == kTextureCube)
        {
            for (uint32_t f = 0; f < 6; ++f)
                for (uint32_t l = 0; l < source->levels() && l < texture->levels(); ++l)
                    device->UpdateSurface(source->level(f, l), nullptr, texture->level(f, l), nullptr);
        }
        else
            device->UpdateTexture(source, texture);
    }
    else if (textureType == kTextureVolume)
    {
        // Stops at the shorter of the two chains. Each level is copied as one piece of slice pitch
        // times depth, so 4 slices of 1024 bytes make 4096. A level that cannot be locked is
        // passed over.
        for (uint32_t l = 0; l < source->levels() && l < texture->levels(); ++l)
        {
            gfx::LockedBox from{}, to{};
            if (source->LockBox(l, &from, gfx::LockReadOnly) != gfx::Result::Ok)
                continue;
            if (texture->LockBox(l, &to, 0) == gfx::Result::Ok)
            {
                memcpy(to.bits, from.bits, size_t(uint32_t(from.slicePitch)) * source->depth(l));
                texture->UnlockBox(l);
            }
            source->UnlockBox(l);
        }
    }
    else
    {
        const uint32_t faces = textureType == kTextureCube ? 6 : 1;
        for (uint32_t f = 0; f < faces; ++f)
            for (uint32_t l = 0; l < source->levels() && l < texture->levels(); ++l)
                _CopySurface(source->level(f, l), texture->level(f, l));
    }
    gTextureLoadProfile.Add(TTextureLoadProfile::kUpload, uploadStart);
    const int64_t releaseStart = Nanoseconds();
    source->Release();
    gTextureLoadProfile.Add(TTextureLoadProfile::kRelease, releaseStart);
    loadingTexture = nullptr;
    // Comes last, so the record is reported loaded only after its texture has its content and the
    // loading copy is gone.
    SetLoaded(1, 0);
}

void TDxTexture::OnResourceUnload()
{
    if (flags & kTextureNoDevice)
        return;
    // Takes back what the load charged: dataSize from __Create for a dynamic texture, the bytes of
    // the levels read for the others.
    if (flags & kTextureDynamic)
        VideoMemoryCounters()[kCounterDynamic] -= static_cast<int32_t>(dataSize);
    else
        VideoMemoryCounters()[CounterOf(textureType)] -= loadedBytes;
    loadedBytes = 0;
    outstandingReads = 0;
    // Still set when the unload comes in the middle of a load. Clearing it is what makes
    // OnResourceData ignore reads that finish later.
    if (loadingTexture)
        loadingTexture->Release();
    loadingTexture = nullptr;
    if (texture)
        texture->Release();
    texture = nullptr;
}

void TDxTexture::OnDeviceLost()
{
    // Default-pool resources must be released before a Direct3D 9 device can be reset.
    // OnDeviceReset does nothing, so the texture returns with its next load.
    if ((flags & kTextureDynamic) && !(flags & kTextureNoDevice))
        Unload();
}

// Loads the texture on demand and returns null, leaving size and pitch unset, unless it is ready
// and the level exists. For a cube this reaches face 0 only. A successful call must be paired with
// Unlock for the same level.
void* TDxTexture::Lock(int* size, int* pitch, int mode, int level)
{
    if (!texture)
        Load();
    if (state != kResourceReady || !texture || level < 0 || uint32_t(level) >= texture->levels())
        return nullptr;
    // Discard is valid only on dynamic textures, so on others that mode falls back to a plain
    // lock.
    uint32_t lockFlags = 0;
    if (mode == kTextureLockRead)
        lockFlags = gfx::LockReadOnly;
    else if (mode == kTextureLockDiscard && (flags & kTextureDynamic))
        lockFlags = gfx::LockDiscard;
    gfx::LockedRect locked{};
    if (texture->LockRect(0, level, &locked, nullptr, lockFlags) != gfx::Result::Ok)
        return nullptr;
    *pitch = locked.pitch;
    // Rows of blocks for block-compressed formats: the size is what the locked memory holds.
    *size = locked.pitch * static_cast<int>(gfx::FormatRows(texture->format(), texture->height(level)));
    return locked.bits;
}

void TDxTexture::Unlock(int level)
{
    if (texture)
        texture->UnlockRect(0, level);
}

// The face matters for cubes only; other types use face 0. A type without surfaces, such as a
// volume, aborts with the caller's text, while a missing device texture is logged and gives null.
gfx::Surface* TDxTexture::_Surface(int face, int level, const char* method, const char* what)
{
    if (textureType != kTexture2D && textureType != kTextureCube && textureType != kTextureRenderTarget)
        ONDA_ABORT(method, "%s", what);
    if (!texture)
    {
        // A texture whose record could not be created has no surface to copy from or into.
        LogError(method, "'%s': no device texture", name.GetString());
        return nullptr;
    }
    return texture->level(textureType == kTextureCube ? face : 0, level);
}

void TDxTexture::Copy(int face, int level, TRenderTarget* source)
{
    static const char* kMethod = "TDxTexture::Copy";
    // Loading comes first because _Surface needs the device texture to exist. The type test after
    // it is narrower than the one in _Surface: a render-target texture is refused as destination
    // here.
    Load();
    if (textureType != kTexture2D && textureType != kTextureCube)
        ONDA_ABORT(kMethod, "invalid destination texture type");
    gfx::Surface* destination = _Surface(face, level, kMethod, "invalid destination texture type");
    if (!destination || !source)
        return;
    source->GetTexture();
    int size = 0;
    const uint8_t* pixels = static_cast<const uint8_t*>(source->Lock(&size, kRenderTargetLockRead));
    if (!pixels)
        return;
    const gfx::SurfaceDesc desc = destination->desc();
    gfx::Texture* upload = nullptr;
    // The pixels go through a system-memory texture of the destination's size and format, because
    // UpdateSurface reads from system memory.
    __GetDxDevice()->CreateTexture(desc.width, desc.height, 1, gfx::UsageDynamic, desc.format, gfx::Pool::SystemMem, &upload);
    if (upload)
    {
        gfx::LockedRect locked{};
        if (upload->LockRect(0, 0, &locked, nullptr, 0) == gfx::Result::Ok)
        {
            // Copies the smaller of the two sizes, so a source larger than the destination level
            // cannot write past the locked memory.
            const size_t room = size_t(locked.pitch) * gfx::FormatRows(desc.format, desc.height);
            memcpy(locked.bits, pixels, size_t(size) < room ? size_t(size) : room);
            upload->UnlockRect(0, 0);
            __GetDxDevice()->UpdateSurface(upload->level(0, 0), nullptr, destination, nullptr);
        }
        upload->Release();
    }
    source->Unlock();
}

void TDxTexture::Copy(int face, int level, TTexture* source, int sourceFace, int sourceLevel)
{
    static const char* kMethod = "TDxTexture::Copy";
    Load();
    source->Load();
    gfx::Surface* destination = _Surface(face, level, kMethod, "invalid destination texture type");
    // The cast is unchecked, so the source must be a TDxTexture.
    TDxTexture* from = static_cast<TDxTexture*>(source);
    gfx::Surface* surface = from->_Surface(sourceFace, sourceLevel, kMethod, "invalid source texture type");
    if (!destination || !surface)
        return;
    // The staging texture takes its size and format from the source surface. UpdateSurface does
    // not convert formats, so source and destination must share one.
    const gfx::SurfaceDesc desc = surface->desc();
    gfx::Texture* upload = nullptr;
    __GetDxDevice()->CreateTexture(desc.width, desc.height, 1, gfx::UsageDynamic, desc.format, gfx::Pool::SystemMem, &upload);
    if (!upload)
        return;
    gfx::Surface* staging = upload->level(0, 0);
    if (surface->container()->usage() & gfx::UsageRenderTarget)
        // A render-target texture cannot be locked: its content is fetched from video memory.
        __GetDxDevice()->GetRenderTargetData(surface, staging);
    else
        _CopySurface(surface, staging);
    __GetDxDevice()->UpdateSurface(staging, nullptr, destination, nullptr);
    upload->Release();
}

// ---------------------------------------------------------------------------
// TDxTextureAnimation

TDxTextureAnimation::TDxTextureAnimation() {}
TDxTextureAnimation::~TDxTextureAnimation() {}

void TDxTextureAnimation::OnResourceLoad()
{
    SetLoaded(1, 0);
}

void TDxTextureAnimation::OnResourceUnload()
{
    // The pointer is dropped without a Release, because the proxy made by CreateTextureAnimation
    // is a kTextureNoDevice record and owns no device texture.
    if (pTexture)
        pTexture->texture = nullptr;
    currentFrame = -1;
}

// ---------------------------------------------------------------------------
// TDxTextureManager

TDxTextureManager::TDxTextureManager()
{
    gTextureManager = this;
    gDxTextureManager = this;
    AddArray(textures, &sTextureInfo);
    AddArray(animations, &sTextureAnimationInfo);
    gManagerManager->AddManager("Texture", "Dx", &gDxTextureManager, this);
}

TDxTextureManager::~TDxTextureManager() {}

void TDxTextureManager::UpdateManager(float step)
{
    for (int i = 0; i < animations.GetCount(); ++i)
        animations[i]->Advance(step);
}

// Called when a loaded block is installed, before its references are relinked and its virtual
// tables restored: the records are not objects yet, and only their data words are reset here.
__attribute__((no_sanitize("vptr"))) int TDxTextureManager::SetArray(int classId, void* elements, int count)
{
    // Pointers in stored data are meaningless, and a later unload would release them if they were
    // left. Setting outstandingReads to 0 also keeps stored bytes from being taken for the mark of
    // a refused record.
    if (classId == kTextureClassId)
        for (int i = 0; i < textures.GetCount(); ++i)
        {
            TDxTexture* t = textures[i];
            t->texture = nullptr;
            t->loadingTexture = nullptr;
            t->loadedBytes = 0;
            t->outstandingReads = 0;
        }
    if (classId == kTextureAnimationClassId)
        for (int i = 0; i < animations.GetCount(); ++i)
        {
            animations[i]->listener = nullptr;
            animations[i]->currentFrame = -1;
        }
    return 0;
}

// Searches the current textures, then the animations, then older loaded blocks, and returns the
// first match, so a current record hides an older one of the same name. The caller is expected to
// hold the manager lock.
TTexture* TDxTextureManager::FindTexture(TName textureName)
{
    CheckManagerLock("TDxTextureManager::FindTexture");
    for (int i = 0; i < textures.GetCount(); ++i)
        if (textures[i]->name == textureName)
            return textures[i];
    for (int i = 0; i < animations.GetCount(); ++i)
        if (animations[i]->name == textureName)
            return animations[i]->GetTexture();
    // The textures of a repository whose texture records a later keeping load replaced (the
    // interface's, under a level's) stay loaded records: the latest block first.
    int blocks = 0, count = 0;
    // Counts the blocks by asking until there is none; the loop below then walks them backwards.
    while (GetLoadedClusterBlock(gCluster, kTextureClassId, blocks, &count))
        ++blocks;
    while (blocks-- > 0)
    {
        const char* first = static_cast<const char*>(GetLoadedClusterBlock(gCluster, kTextureClassId, blocks, &count));
        for (int i = 0; i < count; ++i)
        {
            // Blocks are raw memory, so records are stepped by the class's record size: record 3
            // starts at first + 3 * recordSize.
            TTexture* texture =
                reinterpret_cast<TTexture*>(const_cast<char*>(first) + size_t(i) * size_t(sTextureInfo.recordSize));
            if (texture->name == textureName)
                return texture;
        }
    }
    return nullptr;
}

// Fills in the record only; the device texture is made when it is loaded. The flags are added to
// those already set, and neither overload checks whether the name is taken.
TTexture* TDxTextureManager::CreateTexture(TName textureName, int width, int height, int depth, int levels, int type,
                                           int format, uint32_t textureFlags)
{
    TTexture* texture = CreateTexture(textureName);
    texture->width = width;
    texture->height = height;
    texture->depth = depth;
    texture->levelCount = levels;
    texture->textureType = type;
    texture->formatCode = format;
    texture->flags |= textureFlags;
    return texture;
}

TTexture* TDxTextureManager::CreateTexture(TName textureName)
{
    CheckManagerLock("TDxTextureManager::CreateTexture");
    TDxTexture* texture = textures.Add();
    texture->name = textureName;
    return texture;
}

TTextureAnimation* TDxTextureManager::FindTextureAnimation(TName animationName)
{
    CheckManagerLock("TDxTextureManager::FindTextureAnimation");
    for (int i = 0; i < animations.GetCount(); ++i)
        if (animations[i]->name == animationName)
            return animations[i];
    return nullptr;
}

// The animation and its proxy share one name, so FindTexture meets the proxy among the textures.
// The proxy flags keep the loader from making a device texture for it, and animationIndex leads
// back to the animation just added at the end of the array.
TTextureAnimation* TDxTextureManager::CreateTextureAnimation(TName animationName)
{
    CheckManagerLock("TDxTextureManager::CreateTextureAnimation");
    TDxTextureAnimation* animation = animations.Add();
    animation->name = animationName;
    TTexture* proxy = CreateTexture(animationName);
    proxy->flags |= kTextureNoDevice | kTextureProxy;
    proxy->animationIndex = animations.GetCount() - 1;
    animation->pTexture = proxy;
    return animation;
}
