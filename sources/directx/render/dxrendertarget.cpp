/*
 * Creates, shares, binds, locks and recycles render targets, each made of one device surface and
 * an embedded colour texture. CreateRenderTarget takes a matching shared record, a free one or a
 * new one and loads it, and OnResourceLoad makes the device objects; the last Release unloads the
 * record and lists it as free. Loading and unloading move the target's bytes in and out of the
 * device manager's video memory counters. Lock and Unlock work through staging surfaces and one
 * lock record in the manager, so a single lock can be open at a time.
 */
#include "directx/render/dxrendertarget.h"

#include "core/system/log.h"
#include "directx/render/dxdevice.h"
#include "directx/render/dxeffectstatefilter.h"
#include "engine/system/resourcemanager.h"

namespace
{
enum
{
    kCounterDepth = 5,
    kCounterColor = 7,
};

TDxRenderTargetManager sDxRenderTargetManager;

gfx::Surface* SurfaceOf(TRenderTarget* target)
{
    return target ? static_cast<TDxRenderTarget*>(target)->surface : nullptr;
}

// The staging slot and bytes per pixel of the lockable formats (-1: not lockable).
int StagingSlot(gfx::Format format, int* bytesPerPixel)
{
    // Each format has a slot of its own, which lets Lock compare only the size of a kept staging
    // surface and not its format.
    switch (format)
    {
    case gfx::Format::A8R8G8B8:
        *bytesPerPixel = 4;
        return 0;
    case gfx::Format::X8R8G8B8:
        *bytesPerPixel = 4;
        return 1;
    case gfx::Format::R5G6B5:
        *bytesPerPixel = 2;
        return 2;
    case gfx::Format::A16B16G16R16F:
        *bytesPerPixel = 8;
        return 3;
    default:
        return -1;
    }
}
}  // namespace

TDxRenderTargetManager* gDxRenderTargetManager = &sDxRenderTargetManager;

// ---------------------------------------------------------------------------
// TDxRenderTarget

TDxRenderTarget::TDxRenderTarget() : surface(nullptr)
{
    colorTexture.textureType = kTextureRenderTarget;
}

TDxRenderTarget::~TDxRenderTarget()
{
    if (surface)
        surface->Release();
    surface = nullptr;
    colorTexture.texture = nullptr;
}

void TDxRenderTarget::_DescribeTexture()
{
    colorTexture.name = name;
    colorTexture.width = width;
    colorTexture.height = height;
    colorTexture.levelCount = 1;
    colorTexture.depth = 0;
    colorTexture.flags = 0;
    colorTexture.formatCode = format;
    colorTexture.textureType = kTextureRenderTarget;
}

// Load adds this number and unload subtracts it, so size and format must not change while the
// target is loaded. A 1920 x 1080 target at 32 bits per pixel counts 8294400 bytes.
int32_t TDxRenderTarget::GetBytes() const
{
    // Counted in 64 bits: a target asked for at an absurd size reports the most an int holds.
    const int64_t bytes = int64_t(GetFormatBitDepth(GetFormat(format))) * width * height / 8;
    return bytes > INT32_MAX ? INT32_MAX : int32_t(bytes);
}

void TDxRenderTarget::InitFromSurface(const char* targetName, int targetWidth, int targetHeight, int formatCode,
                                      gfx::Surface* targetSurface)
{
    if (surface != targetSurface)
    {
        // The new surface is referenced before the old one is released, so nothing they share can
        // be destroyed in between. With the same surface passed again, the one reference already
        // held is kept.
        if (targetSurface)
            targetSurface->AddRef();
        if (surface)
            surface->Release();
    }
    surface = targetSurface;
    name.Set(targetName);
    // This type tells OnResourceUnload that no bytes were counted for the surface.
    type = kResourceSystem;
    shareKey = nullptr;
    width = targetWidth;
    height = targetHeight;
    format = formatCode;
    // Bits 8 to 11 of the format code tell depth formats apart: 0x215 masks to 0x200 and gives 1,
    // 0x115 masks to 0x100 and gives 0.
    depth = (formatCode & 0xF00) == 0x200 ? 1 : 0;
    references = 1;
    free = 0;
    _DescribeTexture();
    colorTexture.type = kResourceSystem;
    colorTexture.texture = targetSurface ? targetSurface->container() : nullptr;
    colorTexture.state = kResourceReady;
    state = kResourceReady;
}

void TDxRenderTarget::OnResourceLoad()
{
    TDeviceManager::Lock();
    gfx::Device* device = __GetDxDevice();
    device->EvictManaged();
    const gfx::Format deviceFormat = static_cast<gfx::Format>(GetFormat(format));
    if (depth)
    {
        // Counted before the create call and whatever its result; OnResourceUnload likewise
        // subtracts without looking at the surface.
        gDxDeviceManager->videoMemory[kCounterDepth] += GetBytes();
        if (device->CreateDepthStencil(uint32_t(width), uint32_t(height), deviceFormat, &surface) != gfx::Result::Ok)
            surface = nullptr;
        if (surface)
            surface->SetPicture((flags & kRenderTargetPicture) != 0);
        TDeviceManager::Unlock();
        SetLoaded(1, 0);
        return;
    }
    gDxDeviceManager->videoMemory[kCounterColor] += GetBytes();
    gfx::Texture* created = nullptr;
    const uint32_t usage = gfx::UsageRenderTarget | ((flags & kRenderTargetAutoMipmap) ? gfx::UsageAutoGenMips : 0u);
    device->CreateTexture(uint32_t(width), uint32_t(height), 1, usage, deviceFormat, gfx::Pool::Default, &created);
    if (created)
    {
        created->SetDebugName(name.GetString());
        colorTexture.texture = created;
        surface = created->level(0, 0);
        surface->SetPicture((flags & kRenderTargetPicture) != 0);
        // The target's own reference has to be taken while the creation reference still holds the
        // texture; the other way round the texture and this level would be gone.
        surface->AddRef();
        created->Release();  // the surface's reference keeps the texture
        colorTexture.SetLoaded(1, 0);
    }
    else
        colorTexture.Unload();
    colorTexture.type = kResourceSystem;
    TDeviceManager::Unlock();
    SetLoaded(created ? 1 : 0, 0);
}

void TDxRenderTarget::OnResourceUnload()
{
    gfx::Device* device = __GetDxDevice();
    if (type != kResourceSystem)
    {
        // Takes off whatever depth surface the device has set, this one or not, so a later draw
        // with depth needs a new Bind.
        if (depth && device)
            device->SetDepthStencil(nullptr);
        gDxDeviceManager->videoMemory[depth ? kCounterDepth : kCounterColor] -= GetBytes();
    }
    if (surface)
        surface->Release();
    surface = nullptr;
    // The embedded texture never owns its device texture: the surface held it.
    colorTexture.texture = nullptr;
    if (colorTexture.state != kResourceUnloaded)
        colorTexture.state = kResourceUnloaded;
    state = kResourceUnloaded;
}

void TDxRenderTarget::OnDeviceLost()
{
    Unload();
}

// Loads first so that the device texture exists. The returned texture is part of the target and
// lives only as long; for a depth target it has no device texture.
TTexture* TDxRenderTarget::GetTexture()
{
    Load();
    return &colorTexture;
}

// Copies the target into a system memory surface and hands out that surface's bits. A null return
// leaves size unwritten and the manager's lock record as it was. The target is not loaded here, so
// one without a surface gives null.
void* TDxRenderTarget::Lock(int* size, int mode)
{
    static const char* kMethod = "TDxRenderTarget::Lock";
    TDxRenderTargetManager* manager = gDxRenderTargetManager;
    if (!surface)
        return nullptr;
    int bytesPerPixel = 0;
    const gfx::Format surfaceFormat = surface->format();
    const int slot = StagingSlot(surfaceFormat, &bytesPerPixel);
    if (slot < 0)
    {
        LogError(kMethod, "unsuported surface format %d", static_cast<int>(surfaceFormat));
        return nullptr;
    }
    gfx::Surface*& staging = manager->staging[slot];
    // Unlock releases the staging surface, so one found here stems from a lock that failed or was
    // not closed; it serves again only at the same size.
    if (staging && (staging->width() != surface->width() || staging->height() != surface->height()))
    {
        staging->Release();
        staging = nullptr;
    }
    if (!staging &&
        __GetDxDevice()->CreateOffscreenSurface(surface->width(), surface->height(), surfaceFormat, gfx::Pool::SystemMem,
                                         &staging) != gfx::Result::Ok)
    {
        staging = nullptr;
        return nullptr;
    }
    // In write mode the old pixels are not read back. Since Unlock uploads the whole surface, the
    // caller has to fill every pixel.
    if (mode != kRenderTargetLockWrite)
        __GetDxDevice()->GetRenderTargetData(surface, staging);
    gfx::LockedRect locked{};
    if (staging->LockRect(&locked, nullptr, mode == kRenderTargetLockRead ? uint32_t(gfx::LockReadOnly) : 0u) != gfx::Result::Ok)
        return nullptr;
    manager->lockSlot = slot;
    manager->lockReadOnly = mode == kRenderTargetLockRead ? 1 : 0;
    manager->lockTarget = this;
    *size = int(surface->width() * surface->height()) * bytesPerPixel;
    return locked.bits;
}

void TDxRenderTarget::Unlock()
{
    TDxRenderTargetManager* manager = gDxRenderTargetManager;
    // An Unlock without an open lock, or from another target than the locking one, does nothing.
    if (manager->lockSlot < 0 || manager->lockTarget != this)
        return;
    gfx::Surface*& staging = manager->staging[manager->lockSlot];
    staging->UnlockRect();
    if (!manager->lockReadOnly && surface)
        __GetDxDevice()->UpdateSurface(staging, nullptr, surface, nullptr);
    staging->Release();
    staging = nullptr;
    manager->lockSlot = -1;
    manager->lockTarget = nullptr;
}

void TDxRenderTarget::Bind(TRenderTarget* depthTarget, TRenderTarget* target1, TRenderTarget* target2,
                           TRenderTarget* target3)
{
    TRenderTarget* targets[4] = {this, target1, target2, target3};
    TDxRenderTargetManager* manager = gDxRenderTargetManager;
    for (int i = 0; i < 4; ++i)
    {
        // All loading comes before the first binding, because a target has no surface to bind
        // until it is loaded.
        manager->bound[i] = targets[i];
        if (targets[i])
            targets[i]->Load();
    }
    manager->boundDepth = depthTarget;
    if (depthTarget)
        depthTarget->Load();
    TDxEffectStateFilter* filter = TDxEffectStateFilter::Get();
    // Unused slots are emptied before slot 0 changes, so the new main target never stands beside a
    // leftover of the previous set.
    for (int i = 1; i < 4; ++i)
        if (!targets[i])
            filter->SetRenderTarget(uint32_t(i), nullptr);
    filter->SetRenderTarget(0, surface);
    for (int i = 1; i < 4; ++i)
        if (targets[i])
            filter->SetRenderTarget(uint32_t(i), SurfaceOf(targets[i]));
    __GetDxDevice()->SetDepthStencil(SurfaceOf(depthTarget));
}

void TDxRenderTarget::Bind(TRenderTarget* depthTarget)
{
    Bind(depthTarget, nullptr, nullptr, nullptr);
}

void TDxRenderTarget::Release()
{
    // A second release of a free target would list it twice (and hand it out twice).
    if (free)
        return;
    if (--references > 0)
        return;
    Unload();
    free = 1;
    gDxRenderTargetManager->freeList.Add(this);
    // Below 1, so the search for shared targets in CreateRenderTarget passes this record over.
    references = -1;
}

// ---------------------------------------------------------------------------
// TDxRenderTargetManager

TDxRenderTargetManager::TDxRenderTargetManager()
    : bound{nullptr, nullptr, nullptr, nullptr},
      boundDepth(nullptr),
      staging{nullptr, nullptr, nullptr, nullptr},
      lockSlot(-1),
      lockReadOnly(0),
      lockTarget(nullptr)
{
    gRenderTargetManager = this;
    gDxRenderTargetManager = this;
    gManagerManager->AddManager("RenderTarget", "Dx", &gDxRenderTargetManager, this);
}

TDxRenderTargetManager::~TDxRenderTargetManager() {}

void TDxRenderTargetManager::BeginManager()
{
    if (gDeviceManager)
        gDeviceManager->AddMethod(this);
}

void TDxRenderTargetManager::EndManager()
{
    _ReleaseStaging();
    for (int i = 0; i < targets.count; ++i)
        targets[i].Unload();
    targets.SetCount(0);
    // The free list points into targets and has to be emptied with it.
    freeList.count = 0;
    for (TRenderTarget*& target : bound)
        target = nullptr;
    boundDepth = nullptr;
    if (gDeviceManager)
        gDeviceManager->RemoveMethod(this);
}

void TDxRenderTargetManager::_ReleaseStaging()
{
    for (gfx::Surface*& surface : staging)
    {
        if (surface)
            surface->Release();
        surface = nullptr;
    }
    // Any open lock ends here: its bits are gone with the staging surface, and a later Unlock
    // finds no slot and does nothing.
    lockSlot = -1;
    lockTarget = nullptr;
}

void TDxRenderTargetManager::OnDeviceChanging()
{
    _ReleaseStaging();
}

void TDxRenderTargetManager::OnDeviceLost()
{
    _ReleaseStaging();
    // Targets of the loaded list are unloaded by the resource manager's device-lost step; the others
    // (never requested through it) are unloaded here.
    for (int i = 0; i < targets.count; ++i)
        if (targets[i].state != kResourceUnloaded)
            targets[i].Unload();
}

void TDxRenderTargetManager::OnDeviceDestroy()
{
    OnDeviceLost();
}

TRenderTarget* TDxRenderTargetManager::CreateRenderTarget(TName targetName, int width, int height, int format,
                                                          const void* shareKey, uint32_t targetFlags)
{
    if (shareKey)
        for (int i = 0; i < targets.count; ++i)
        {
            TDxRenderTarget& t = targets[i];
            // Any non-null key makes a target open to sharing; the keys themselves are not
            // compared. A larger target fits too, so a request for 640 x 360 can return one of
            // 1280 x 720 and the caller has to read the real size.
            if (t.references >= 1 && t.shareKey && t.width >= width && t.height >= height && t.format == format)
            {
                ++t.references;
                t.name = targetName;
                // Shared with a user that reads it itself: the target is no longer the picture's alone.
                if (!(targetFlags & kRenderTargetPicture) && (t.flags & kRenderTargetPicture))
                {
                    t.flags &= ~kRenderTargetPicture;
                    if (t.surface)
                        t.surface->SetPicture(false);
                }
                return &t;
            }
        }
    TDxRenderTarget* target;
    if (freeList.count > 0)
    {
        target = freeList[freeList.count - 1];
        --freeList.count;
    }
    else if (targets.count < kRenderTargetMax)
        target = &targets.Add();
    else
    {
        LogError("TDxRenderTargetManager::CreateRenderTarget", "'%s': all %d render targets are in use",
                 targetName.GetString(), int(kRenderTargetMax));
        return nullptr;
    }
    target->name = targetName;
    target->type = kResourceRenderTarget;
    target->flags = targetFlags;
    target->width = width;
    target->height = height;
    target->format = format;
    target->depth = (format & 0xF00) == 0x200 ? 1 : 0;
    target->shareKey = shareKey;
    target->free = 0;
    target->_DescribeTexture();
    target->Load();
    target->references = 1;
    return target;
}
