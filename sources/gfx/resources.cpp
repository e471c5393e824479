// Resources: textures, surfaces, buffers, vertex layouts, programs and queries; their creation, locks and copies.
#include "gfx/gfx_internal.h"
#include "gfx/program_info.h"

#include <algorithm>
#include <cstring>

namespace gfx {

// ==================================================================================================================
// Resource base

Resource::Resource(Device* device, Pool pool, ResourceType type) : device_(device), pool_(pool), type_(type) {}
Resource::~Resource() = default;

// A surface that is a level of a texture has no count of its own: the reference goes to the
// texture, so holding one level keeps the whole texture alive. Release redirects in the same way,
// and the two must stay alike or the counts drift apart.
uint32_t Resource::AddRef() {
  if (type_ == ResourceType::Surface) {
    if (Texture* t = static_cast<Surface*>(this)->texture_) return t->AddRef();
  }
  return ++refs_;
}

// Drops one reference and returns what is left. At zero the object is unregistered at once; then
// its bindings are dropped, its GL objects deleted and its memory freed, in that order. GL work
// belongs to the render thread, so another thread queues these last steps and the object lives on
// until the job runs. A count already at zero is left there instead of wrapping round.
uint32_t Resource::Release() {
  if (type_ == ResourceType::Surface) {
    if (Texture* t = static_cast<Surface*>(this)->texture_) return t->Release();
  }
  uint32_t left = refs_.load();
  if (left == 0) return 0;
  left = --refs_;
  if (left > 0) return left;
  DeviceImpl* m = Impl(device_);
  if (!m) {   // orphaned by a released device: its GL objects are gone already
    delete this;
    return 0;
  }
  m->Unregister(this);
  if (m->OnRenderThread()) {
    m->DrainJobs();   // a job queued by another thread may still refer to this object
    m->Forget(this);
    DestroyGL();
    delete this;
  } else {
    Resource* self = this;
    m->Queue([m, self] {
      m->Forget(self);
      self->DestroyGL();
      delete self;
    });
  }
  return 0;
}

// ==================================================================================================================
// Surfaces

Surface::Surface(Device* d, Pool pool) : Resource(d, pool, ResourceType::Surface) {}
Surface::~Surface() = default;

// Levels of a texture have no renderbuffer, so this does work only for surfaces that went through
// RealiseSurface. Cached framebuffers are keyed by GL names, and GL may reuse a deleted name;
// those that use this renderbuffer must therefore go before it does.
void Surface::DestroyGL() {
  if (renderbuffer_) {
    if (DeviceImpl* m = Impl(device_)) m->DestroyFramebuffersOf(renderbuffer_, true);
    glDeleteRenderbuffers(1, &renderbuffer_);
    renderbuffer_ = 0;
  }
}

SurfaceDesc Surface::desc() const { return {format_, ResourceType::Surface, usage_, pool_, width_, height_}; }

// A texture's level passes the lock on to its texture. A free-standing surface hands out a pointer
// straight into memory_, so there is nothing to upload at the unlock. Depth-stencil surfaces have
// no memory_ and are refused.
Result Surface::LockRect(LockedRect* out, const Rect* rect, uint32_t flags) {
  if (texture_) return texture_->LockRect(face_, level_, out, rect, flags);
  if (!out) return Result::InvalidCall;
  if (memory_.empty()) {
    Log(90, "gfx::Surface::LockRect", "'%s' cannot be locked", debugName());
    return Result::InvalidCall;
  }
  if (DeviceImpl* m = Impl(device_)) {
    if (m->faults->failLockOf == this) {
      // The injected failure works once: it is cleared before returning, so the next lock of this
      // surface goes through.
      m->faults->failLockOf = nullptr;
      return Result::Fail;
    }
  }
  if (locked_) return Result::InvalidCall;
  Rect r = rect ? *rect : Rect{0, 0, int32_t(width_), int32_t(height_)};
  if (r.left < 0 || r.top < 0 || r.right > int32_t(width_) || r.bottom > int32_t(height_) || r.left >= r.right ||
      r.top >= r.bottom)
    return Result::InvalidCall;
  uint32_t pitch = FormatPitch(format_, width_);
  out->pitch = int32_t(pitch);
  // The pointer starts at the rectangle's corner while the pitch stays that of the full width. For
  // a 32-bit surface 64 pixels wide, with left 10 and top 3, that is 3 * 256 + 40 = 808 bytes into
  // memory_.
  out->bits = memory_.data() + size_t(FormatRows(format_, uint32_t(r.top))) * pitch + FormatPitch(format_, uint32_t(r.left));
  locked_ = true;
  return Result::Ok;
}

Result Surface::UnlockRect() {
  if (texture_) return texture_->UnlockRect(face_, level_);
  if (!locked_) return Result::InvalidCall;
  locked_ = false;
  return Result::Ok;
}

// ==================================================================================================================
// Textures

Texture::Texture(Device* d, Pool pool) : Resource(d, pool, ResourceType::Texture) {}
Texture::~Texture() = default;

// Framebuffers and the state cache must lose the name before GL does. If it stayed there, a new
// texture given the same name would look as if it were already bound. For an orphaned texture Impl
// gives null and there is no cache left to correct.
void Texture::DestroyGL() {
  if (gl_) {
    if (DeviceImpl* m = Impl(device_)) {
      m->DestroyFramebuffersOf(gl_, false);
      m->ForgetTextureName(gl_);
    }
    glDeleteTextures(1, &gl_);
    gl_ = 0;
  }
}

// Sizes halve per level but stop at 1: level 3 of a 20 x 5 texture is 2 x 1. Only volumes shrink
// in depth; other kinds report a depth of 1 on each level.
uint32_t Texture::width(uint32_t l) const { return std::max(1u, width_ >> l); }
uint32_t Texture::height(uint32_t l) const { return std::max(1u, height_ >> l); }
uint32_t Texture::depth(uint32_t l) const { return kind_ == TextureKind::Volume ? std::max(1u, depth_ >> l) : 1u; }

Surface* Texture::level(uint32_t face, uint32_t lvl) {
  uint32_t faces = kind_ == TextureKind::Cube ? 6 : 1;
  if (face >= faces || lvl >= levels_ || kind_ == TextureKind::Volume) return nullptr;
  // Surfaces are stored face by face: with 4 levels, face 2 level 1 sits at 2 * 4 + 1 = 9. The
  // locks_, written_ and sysmem_ arrays use the same index. The texture owns the surface, and no
  // reference is added for the caller.
  return surfaces_[face * levels_ + lvl].get();
}

namespace {
// Counts the levels down to 1 x 1 x 1 by the largest dimension: 20 x 5 goes 20, 10, 5, 2, 1 and
// gives 5.
uint32_t FullChain(uint32_t w, uint32_t h, uint32_t d) {
  uint32_t n = 1, m = std::max(w, std::max(h, d));
  while (m > 1) { m >>= 1; ++n; }
  return n;
}

}  // namespace

Result DeviceImpl::CreateTextureCommon(Device* dev, TextureKind kind, uint32_t w, uint32_t h, uint32_t d, uint32_t levels,
                           uint32_t usage, Format f, Pool pool, Texture** out) {
  if (!out) return Result::InvalidCall;
  *out = nullptr;
  // The CPU side of the texture is built at once on the calling thread, while its GL side is left
  // to RealiseTexture, which runs now or is queued for the render thread. A texture made on
  // another thread can thus be handed out before it has a GL name.
  DeviceImpl* m = Impl(dev);
  GlFormat g{};
  const FormatInfo* info = GetFormatInfo(f);
  // Depth formats are turned away here because they are backed by renderbuffers, which
  // CreateDepthStencil makes.
  if (!info || !info->texture || !GetGlFormat(f, &g) || g.depth) {
    Log(90, "gfx::Device::CreateTexture", "format 0x%x cannot back a texture", unsigned(f));
    return Result::InvalidCall;
  }
  Caps caps = m->system->GetCaps(0);
  if (w == 0 || h == 0 || d == 0 || w > caps.maxTextureWidth || h > caps.maxTextureHeight) return Result::InvalidCall;
  if ((usage & UsageRenderTarget) && (pool != Pool::Default || !m->system->CheckFormat(0, f, UsageRenderTarget, false))) {
    Log(90, "gfx::Device::CreateTexture", "render targets live in the default pool and need a renderable format");
    return Result::InvalidCall;
  }
  if ((usage & UsageDynamic) && pool == Pool::Managed) return Result::InvalidCall;
  if (kind != TextureKind::Tex2D && (usage & UsageRenderTarget) && kind == TextureKind::Volume) return Result::InvalidCall;
  uint32_t full = FullChain(w, h, d);
  bool autogen = (usage & UsageAutoGenMips) && (usage & UsageRenderTarget);
  // Zero levels asks for the full chain, and a request beyond it is cut. With generated mips the
  // caller sees a single level although GL gets all of them: a 256 x 256 target has levels_ 1,
  // while RealiseTexture allocates 9.
  uint32_t glLevels = levels == 0 || autogen ? full : std::min(levels, full);
  Texture* t = new Texture(dev, pool);
  t->kind_ = kind;
  t->width_ = w;
  t->height_ = h;
  t->depth_ = d;
  t->levels_ = autogen ? 1 : glLevels;
  t->format_ = f;
  t->usage_ = Usage(usage);
  uint32_t faces = kind == TextureKind::Cube ? 6 : 1;
  t->locks_.resize(faces * t->levels_);
  // A level counts as written once a writing unlock or a copy has reached it. LockLevel uses this
  // to decide whether there is content worth reading back.
  t->written_.assign(faces * t->levels_, false);
  if (kind != TextureKind::Volume) {
    for (uint32_t fc = 0; fc < faces; ++fc)
      for (uint32_t l = 0; l < t->levels_; ++l) {
        auto s = std::unique_ptr<Surface>(new Surface(dev, pool));
        // The back pointer adds no reference. The texture owns its surfaces, so a counted pointer
        // back would keep it alive for good.
        s->texture_ = t;
        s->face_ = fc;
        s->level_ = l;
        s->width_ = t->width(l);
        s->height_ = t->height(l);
        s->format_ = f;
        s->usage_ = Usage(usage);
        t->surfaces_.push_back(std::move(s));
      }
  }
  size_t bytes = 0;
  for (uint32_t fc = 0; fc < faces; ++fc)
    for (uint32_t l = 0; l < t->levels_; ++l) {
      size_t lb = size_t(FormatPitch(f, t->width(l))) * FormatRows(f, t->height(l)) * t->depth(l);
      bytes += lb;
      // Only system-memory textures keep their bytes on the CPU, one zeroed block per face and
      // level with a volume's slices one after another. Textures of the other pools get GL storage
      // instead.
      if (pool == Pool::SystemMem) t->sysmem_.emplace_back(lb, uint8_t(0));
    }
  t->bytes_ = bytes;
  if (pool != Pool::SystemMem) m->RunOrQueue([m, t] { m->RealiseTexture(t); });
  m->Register(t);
  *out = t;
  return Result::Ok;
}

// Doing nothing when the name exists matters: an upload can realise the texture before the queued
// creation job has its turn, and a second run would leak the first GL texture.
void DeviceImpl::RealiseTexture(Texture* t) {
  if (t->gl_) return;
  GlFormat g{};
  GetGlFormat(t->format_, &g);
  GLenum target = t->kind_ == TextureKind::Cube ? GL_TEXTURE_CUBE_MAP : t->kind_ == TextureKind::Volume ? GL_TEXTURE_3D : GL_TEXTURE_2D;
  glCreateTextures(target, 1, &t->gl_);
  uint32_t full = FullChain(t->width_, t->height_, t->depth_);
  bool autogen = (t->usage_ & UsageAutoGenMips) && (t->usage_ & UsageRenderTarget);
  // Must agree with the level count chosen in CreateTextureCommon: for generated mips the storage
  // covers the full chain although levels_ is 1. The storage is immutable, so levels cannot be
  // added later.
  uint32_t levels = autogen ? full : t->levels_;
  if (t->kind_ == TextureKind::Volume)
    glTextureStorage3D(t->gl_, GLsizei(levels), g.internal, GLsizei(t->width_), GLsizei(t->height_), GLsizei(t->depth_));
  else
    glTextureStorage2D(t->gl_, GLsizei(levels), g.internal, GLsizei(t->width_), GLsizei(t->height_));
  // The swizzle lets a format whose channels GL stores in another place or does not have still
  // read correctly in shaders, without touching the pixels.
  glTextureParameteriv(t->gl_, GL_TEXTURE_SWIZZLE_RGBA, g.swizzle);
  glTextureParameteri(t->gl_, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
}

Result Device::CreateTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, Format f, Pool pool, Texture** out) {
  return DeviceImpl::CreateTextureCommon(this, TextureKind::Tex2D, w, h, 1, levels, usage, f, pool, out);
}
Result Device::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format f, Pool pool, Texture** out) {
  return DeviceImpl::CreateTextureCommon(this, TextureKind::Cube, edge, edge, 1, levels, usage, f, pool, out);
}
Result Device::CreateVolumeTexture(uint32_t w, uint32_t h, uint32_t d, uint32_t levels, uint32_t usage, Format f,
                                   Pool pool, Texture** out) {
  if (usage & UsageRenderTarget) return Result::InvalidCall;
  return DeviceImpl::CreateTextureCommon(this, TextureKind::Volume, w, h, d, levels, usage, f, pool, out);
}

// Sends one rectangle of a level to GL and must run on the render thread. The data pointer is the
// rectangle's first byte, not the level's, and pitch is the distance between source rows, which
// may be wider than the rectangle. For a volume all slices of the level go in one call, stored h
// rows apart.
void DeviceImpl::UploadLevel(Texture* t, uint32_t face, uint32_t level, const Rect& r, const uint8_t* data, uint32_t pitch) {
  if (!t->gl_) RealiseTexture(t);
  GlFormat g{};
  GetGlFormat(t->format_, &g);
  uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
  uint32_t depthCount = t->kind_ == TextureKind::Volume ? t->depth(level) : 1;
  // GL's direct access calls treat a cube map as six layers, so the face becomes the z offset,
  // with a depth of one.
  uint32_t zoff = t->kind_ == TextureKind::Cube ? face : 0;
  if (g.compressed) {
    // block-aligned region; the upload covers the blocks that hold it
    uint32_t bw = std::min(w, t->width(level) - uint32_t(r.left)), bh = std::min(h, t->height(level) - uint32_t(r.top));
    // The size counts whole blocks while the region given to GL is clipped to the level: a 2 x 2
    // level still carries one full 4 x 4 block, yet its region is 2 x 2.
    GLsizei size = GLsizei(FormatPitch(t->format_, w) * FormatRows(t->format_, h) * depthCount);
    if (t->kind_ == TextureKind::Tex2D)
      glCompressedTextureSubImage2D(t->gl_, GLint(level), r.left, r.top, GLsizei(bw), GLsizei(bh), g.internal, size, data);
    else
      glCompressedTextureSubImage3D(t->gl_, GLint(level), r.left, r.top, GLint(zoff), GLsizei(bw), GLsizei(bh),
                                    GLsizei(depthCount), g.internal, size, data);
    return;
  }
  std::vector<uint8_t> expanded;
  uint32_t srcBpp = GetFormatInfo(t->format_)->bitsPerPixel / 8;
  if (g.expand) {
    uint32_t bpp = GlBytesPerPixel(t->format_);
    expanded.resize(size_t(w) * h * depthCount * bpp);
    for (uint32_t z = 0; z < depthCount; ++z)
      for (uint32_t y = 0; y < h; ++y)
        ExpandToGl(t->format_, data + (size_t(z) * h + y) * pitch, expanded.data() + (size_t(z) * h + y) * w * bpp, w);
    // From here on the converted copy is the source, so data, pitch and bytes per pixel change
    // together. The row length set below then comes out as exactly w.
    data = expanded.data();
    pitch = w * bpp;
    srcBpp = bpp;
  }
  // GL wants the row length in pixels: a pitch of 256 bytes at 4 bytes per pixel gives 64. This is
  // what lets a narrow rectangle be read out of wider rows. The max keeps a format below 8 bits
  // from dividing by zero.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pitch / std::max(1u, srcBpp)));
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, GLint(h));
  if (t->kind_ == TextureKind::Tex2D)
    glTextureSubImage2D(t->gl_, GLint(level), r.left, r.top, GLsizei(w), GLsizei(h), g.format, g.type, data);
  else
    glTextureSubImage3D(t->gl_, GLint(level), r.left, r.top, GLint(zoff), GLsizei(w), GLsizei(h), GLsizei(depthCount),
                        g.format, g.type, data);
  // Unpack settings belong to the whole context, so they go back to zero, meaning tightly packed,
  // or the next upload elsewhere would step through its data wrongly.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
}

// The counterpart of UploadLevel, with the same meaning of rectangle and pitch. It waits for the
// GPU, and returns false when the texture still has no GL name after the queued jobs have run.
bool DeviceImpl::ReadLevel(Texture* t, uint32_t face, uint32_t level, const Rect& r, uint8_t* out, uint32_t pitch) {
  DrainJobs();   // uploads queued by other threads come first
  if (!t->gl_) return false;
  GlFormat g{};
  GetGlFormat(t->format_, &g);
  uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
  uint32_t depthCount = t->kind_ == TextureKind::Volume ? t->depth(level) : 1;
  uint32_t zoff = t->kind_ == TextureKind::Cube ? face : 0;
  // Reading into client memory forces the earlier commands out to the GPU, so it counts as a
  // flush; Query::GetDataNow compares this number with the one noted at issue.
  flushEpoch++;
  if (g.compressed) {
    uint32_t bw = std::min(w, t->width(level) - uint32_t(r.left)), bh = std::min(h, t->height(level) - uint32_t(r.top));
    GLsizei size = GLsizei(FormatPitch(t->format_, w) * FormatRows(t->format_, h) * depthCount);
    glGetCompressedTextureSubImage(t->gl_, GLint(level), r.left, r.top, GLint(zoff), GLsizei(bw), GLsizei(bh),
                                   GLsizei(depthCount), size, out);
    return true;
  }
  if (g.expand) {
    uint32_t bpp = GlBytesPerPixel(t->format_);
    // GL holds these formats in the form ExpandToGl made, so they are read tightly into a
    // temporary block and packed back row by row into the caller's pitch.
    std::vector<uint8_t> tmp(size_t(w) * h * depthCount * bpp);
    glGetTextureSubImage(t->gl_, GLint(level), r.left, r.top, GLint(zoff), GLsizei(w), GLsizei(h), GLsizei(depthCount),
                         g.format, g.type, GLsizei(tmp.size()), tmp.data());
    for (uint32_t z = 0; z < depthCount; ++z)
      for (uint32_t y = 0; y < h; ++y)
        CollapseFromGl(t->format_, tmp.data() + (size_t(z) * h + y) * w * bpp, out + (size_t(z) * h + y) * pitch, w);
    return true;
  }
  uint32_t bpp = GetFormatInfo(t->format_)->bitsPerPixel / 8;
  glPixelStorei(GL_PACK_ROW_LENGTH, GLint(pitch / std::max(1u, bpp)));
  glPixelStorei(GL_PACK_IMAGE_HEIGHT, GLint(h));
  glGetTextureSubImage(t->gl_, GLint(level), r.left, r.top, GLint(zoff), GLsizei(w), GLsizei(h), GLsizei(depthCount),
                       g.format, g.type, GLsizei(size_t(pitch) * h * depthCount), out);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_IMAGE_HEIGHT, 0);
  return true;
}

// Locks a rectangle of a level (volume levels whole): the bytes live in a staging block until the unlock
// uploads them, or in the system-memory level itself.
Result Texture::LockLevel(uint32_t face, uint32_t lvl, const Rect* rect, uint32_t flags, int32_t* pitchOut, void** bitsOut) {
  DeviceImpl* m = Impl(device_);
  uint32_t faces = kind_ == TextureKind::Cube ? 6 : 1;
  if (!m || face >= faces || lvl >= levels_) return Result::InvalidCall;
  if (m->faults->failLockOf == this) {
    m->faults->failLockOf = nullptr;
    return Result::Fail;
  }
  if (pool_ == Pool::Default && !(usage_ & UsageDynamic)) {
    Log(90, "gfx::Texture::LockRect", "'%s' lives in the default pool without dynamic usage and cannot be locked",
        debugName());
    return Result::InvalidCall;
  }
  uint32_t idx = face * levels_ + lvl;
  Lock& L = locks_[idx];
  // Each face and level has a lock of its own: different levels may be locked at the same time,
  // the same one not twice.
  if (L.active) return Result::InvalidCall;
  uint32_t lw = width(lvl), lh = height(lvl);
  Rect r = rect ? *rect : Rect{0, 0, int32_t(lw), int32_t(lh)};
  if (r.left < 0 || r.top < 0 || r.right > int32_t(lw) || r.bottom > int32_t(lh) || r.left >= r.right || r.top >= r.bottom)
    return Result::InvalidCall;
  // The corner must lie on a 4-pixel block: left 8 with top 6 gives 14 & 3 = 2 and is refused.
  // Right and bottom are not tested, since small levels end inside a block.
  if (IsBlockCompressed(format_) && ((r.left | r.top) & 3)) return Result::InvalidCall;
  if (pool_ == Pool::SystemMem) {
    uint32_t pitch = FormatPitch(format_, lw);
    *pitchOut = int32_t(pitch);
    *bitsOut = sysmem_[idx].data() + size_t(FormatRows(format_, uint32_t(r.top))) * pitch + FormatPitch(format_, uint32_t(r.left));
  } else {
    // Staging holds the rectangle alone, so its pitch follows the rectangle's width and not the
    // level's. UnlockRect works out the same pitch again from L.rect, and the two formulas must
    // stay equal.
    uint32_t pitch = FormatPitch(format_, uint32_t(r.right - r.left));
    L.staging.assign(size_t(pitch) * FormatRows(format_, uint32_t(r.bottom - r.top)) * depth(lvl), 0);
    // Without DISCARD a lock sees the level's current content (the caller may write only part of it).
    if ((flags & LockReadOnly) || (!(flags & LockDiscard) && written_[idx]))
      m->RunSync([&] { return m->ReadLevel(this, face, lvl, r, L.staging.data(), pitch); });
    *pitchOut = int32_t(pitch);
    *bitsOut = L.staging.data();
  }
  // Set only after all checks have passed, so a failed lock leaves the level unlocked. UnlockRect
  // relies on the flags and rectangle saved here.
  L.active = true;
  L.flags = flags;
  L.rect = r;
  return Result::Ok;
}

Result Texture::LockRect(uint32_t face, uint32_t lvl, LockedRect* out, const Rect* rect, uint32_t flags) {
  if (!out || kind_ == TextureKind::Volume) return Result::InvalidCall;
  return LockLevel(face, lvl, rect, flags, &out->pitch, &out->bits);
}

// Ends the lock and, unless it was read-only, sends the staging block to GL. UnlockBox comes
// through here too, with face 0, so this must keep working for volumes.
Result Texture::UnlockRect(uint32_t face, uint32_t lvl) {
  DeviceImpl* m = Impl(device_);
  uint32_t faces = kind_ == TextureKind::Cube ? 6 : 1;
  if (!m || face >= faces || lvl >= levels_) return Result::InvalidCall;
  uint32_t idx = face * levels_ + lvl;
  Lock& L = locks_[idx];
  if (!L.active) return Result::InvalidCall;
  L.active = false;
  if (pool_ == Pool::SystemMem) {
    // The caller wrote straight into the level's own bytes, so there is nothing to copy.
    if (!(L.flags & LockReadOnly)) written_[idx] = true;
    return Result::Ok;
  }
  if (!(L.flags & LockReadOnly)) {
    written_[idx] = true;
    uint32_t pitch = FormatPitch(format_, uint32_t(L.rect.right - L.rect.left));
    if (m->OnRenderThread()) {
      m->UploadLevel(this, face, lvl, L.rect, L.staging.data(), pitch);
    } else {
      // The bytes and the rectangle leave the lock record, so the level can be locked again before
      // the job runs. The block is shared because std::function needs a copyable job.
      auto block = std::make_shared<std::vector<uint8_t>>(std::move(L.staging));
      Rect r = L.rect;
      Texture* self = this;
      // The job's own reference keeps the texture alive if the caller releases it first. The
      // Release in the job may then be the last one, which destroys the texture on the render
      // thread.
      AddRef();
      m->Queue([m, self, face, lvl, r, block, pitch] {
        m->UploadLevel(self, face, lvl, r, block->data(), pitch);
        self->Release();
      });
    }
  }
  L.staging.clear();
  // Clearing alone would keep the capacity, and with it a level's worth of memory for each level
  // once locked.
  L.staging.shrink_to_fit();
  return Result::Ok;
}

Result Texture::LockBox(uint32_t lvl, LockedBox* out, uint32_t flags) {
  if (!out || kind_ != TextureKind::Volume) return Result::InvalidCall;
  Result r = LockLevel(0, lvl, nullptr, flags, &out->rowPitch, &out->bits);
  // A slice is as many bytes as its stored rows take: for a 16 x 8 level in a 32-bit format the
  // row pitch is 64 and the slice pitch 512.
  if (r == Result::Ok) out->slicePitch = out->rowPitch * int32_t(FormatRows(format_, height(lvl)));
  return r;
}

Result Texture::UnlockBox(uint32_t lvl) {
  if (kind_ != TextureKind::Volume || lvl >= levels_) return Result::InvalidCall;
  return UnlockRect(0, lvl);
}

// Blocks a caller on another thread until the render thread has done the work. If the texture has
// no GL name even after the queued jobs, nothing is generated and mipsDirty_ stays as it was.
void Texture::GenerateMips() {
  DeviceImpl* m = Impl(device_);
  if (!m) return;
  m->RunSync([m, this] {
    m->DrainJobs();   // uploads queued before come first
    if (gl_) {
      glGenerateTextureMipmap(gl_);
      mipsDirty_ = false;
    }
    return true;
  });
}

// ==================================================================================================================
// Depth-stencil and offscreen surfaces

Result Device::CreateDepthStencil(uint32_t w, uint32_t h, Format f, Surface** out) {
  if (!out) return Result::InvalidCall;
  *out = nullptr;
  GlFormat g{};
  // Takes just the depth formats, which CreateTextureCommon refuses. The surface gets a
  // renderbuffer and no CPU memory, so it cannot be locked.
  if (!GetGlFormat(f, &g) || !g.depth || w == 0 || h == 0) return Result::InvalidCall;
  Surface* s = new Surface(this, Pool::Default);
  s->width_ = w;
  s->height_ = h;
  s->format_ = f;
  s->usage_ = UsageDepthStencil;
  s->bytes_ = size_t(w) * h * GetFormatInfo(f)->bitsPerPixel / 8;
  impl_->RunOrQueue([m = impl_, s] { m->RealiseSurface(s); });
  impl_->Register(s);
  *out = s;
  return Result::Ok;
}

void DeviceImpl::RealiseSurface(Surface* s) {
  // As with textures, a second call must not create a second object and lose the first name.
  if (s->renderbuffer_) return;
  GlFormat g{};
  GetGlFormat(s->format_, &g);
  glCreateRenderbuffers(1, &s->renderbuffer_);
  glNamedRenderbufferStorage(s->renderbuffer_, g.internal, GLsizei(s->width_), GLsizei(s->height_));
}

Result Device::CreateOffscreenSurface(uint32_t w, uint32_t h, Format f, Pool pool, Surface** out) {
  if (!out) return Result::InvalidCall;
  *out = nullptr;
  const FormatInfo* info = GetFormatInfo(f);
  // Offscreen surfaces exist in system memory only and have no GL object. Their filled memory_ is
  // what makes LockRect accept them.
  if (!info || !info->texture || w == 0 || h == 0 || pool != Pool::SystemMem) return Result::InvalidCall;
  Surface* s = new Surface(this, pool);
  s->width_ = w;
  s->height_ = h;
  s->format_ = f;
  s->memory_.assign(size_t(FormatPitch(f, w)) * FormatRows(f, h), 0);
  s->bytes_ = s->memory_.size();
  impl_->Register(s);
  *out = s;
  return Result::Ok;
}

// ==================================================================================================================
// Copies

Result Device::UpdateTexture(Texture* src, Texture* dst) {
  DeviceImpl* m = impl_;
  if (!src || !dst || src->pool_ != Pool::SystemMem || dst->pool_ != Pool::Default || src->kind_ != dst->kind_ ||
      src->format_ != dst->format_)
    return Result::InvalidCall;
  // the source's top levels map to the destination's levels by size
  uint32_t skip = 0;
  while (skip < src->levels_ && src->width(skip) > dst->width_) ++skip;
  // A 256-wide source and a 64-wide destination give skip = 2, so source level 2 feeds destination
  // level 0. The call fails if no level has the exact width or if the heights differ there.
  if (skip >= src->levels_ || src->width(skip) != dst->width_ || src->height(skip) != dst->height_) return Result::InvalidCall;
  // Capturing locals by reference is fine here because RunSync returns only after the job has run,
  // on whichever thread that is.
  return m->RunSync([&] {
    m->DrainJobs();   // uploads queued by other threads land first
    uint32_t faces = src->kind_ == TextureKind::Cube ? 6 : 1;
    // Stops at the shorter chain: a source of 9 levels with 2 skipped fills at most 7 levels of
    // the destination.
    uint32_t n = std::min(src->levels_ - skip, dst->levels_);
    for (uint32_t f = 0; f < faces; ++f)
      for (uint32_t l = 0; l < n; ++l) {
        uint32_t sl = l + skip;
        Rect r{0, 0, int32_t(dst->width(l)), int32_t(dst->height(l))};
        m->UploadLevel(dst, f, l, r, src->sysmem_[f * src->levels_ + sl].data(), FormatPitch(src->format_, src->width(sl)));
        dst->written_[f * dst->levels_ + l] = true;
      }
    return Result::Ok;
  });
}

// Copies a rectangle between surfaces of one format, without scaling. The destination must be a
// texture level in the default pool. A system-memory source is uploaded, while a texture on the
// GPU is copied there without passing through the CPU.
Result Device::UpdateSurface(Surface* src, const Rect* srcRect, Surface* dst, const Point* destPoint) {
  DeviceImpl* m = impl_;
  if (!src || !dst || src->format_ != dst->format_) return Result::InvalidCall;
  Rect r = srcRect ? *srcRect : Rect{0, 0, int32_t(src->width_), int32_t(src->height_)};
  Point p = destPoint ? *destPoint : Point{0, 0};
  int32_t w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0 || r.left < 0 || r.top < 0 || r.right > int32_t(src->width_) || r.bottom > int32_t(src->height_) ||
      p.x < 0 || p.y < 0 || p.x + w > int32_t(dst->width_) || p.y + h > int32_t(dst->height_))
    return Result::InvalidCall;
  if (!dst->texture_ || dst->pool_ != Pool::Default) return Result::InvalidCall;
  if (src->pool_ != Pool::SystemMem && !src->texture_) return Result::InvalidCall;
  // While the picture is not drawn, copies into its surfaces are dropped but reported as done, so
  // the caller carries on as usual.
  if (dst->picture_ && !m->pictureDrawing) return Result::Ok;
  return m->RunSync([&] {
    m->DrainJobs();   // uploads queued by other threads land first
    Texture* dt = dst->texture_;
    Rect dr{p.x, p.y, p.x + w, p.y + h};
    if (src->pool_ == Pool::SystemMem) {
      const uint8_t* base = nullptr;
      uint32_t pitch = 0;
      if (src->texture_) {
        Texture* st = src->texture_;
        pitch = FormatPitch(st->format_, st->width(src->level_));
        base = st->sysmem_[src->face_ * st->levels_ + src->level_].data();
      } else {
        pitch = FormatPitch(src->format_, src->width_);
        base = src->memory_.data();
      }
      // The base moves to the rectangle's corner while the pitch keeps the full source width,
      // which is how UploadLevel expects to step from row to row.
      base += size_t(FormatRows(src->format_, uint32_t(r.top))) * pitch + FormatPitch(src->format_, uint32_t(r.left));
      m->UploadLevel(dt, dst->face_, dst->level_, dr, base, pitch);
    } else {
      Texture* st = src->texture_;
      // The queue has been drained, so a source still without a GL name has no content to copy.
      if (!st->gl_) return Result::InvalidCall;
      if (!dt->gl_) m->RealiseTexture(dt);
      GLenum stgt = st->kind_ == TextureKind::Cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
      GLenum dtgt = dt->kind_ == TextureKind::Cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
      // Copies by texture name, so no framebuffer is bound and the state cache stays valid. Cube
      // faces are again given as z.
      glCopyImageSubData(st->gl_, stgt, GLint(src->level_), r.left, r.top, GLint(src->face_), dt->gl_, dtgt,
                         GLint(dst->level_), p.x, p.y, GLint(dst->face_), w, h, 1);
    }
    // Marks the level so that a later lock reads it back, and notes below that generated mips no
    // longer match the level they come from.
    dt->written_[dst->face_ * dt->levels_ + dst->level_] = true;
    if (dt->usage_ & UsageAutoGenMips) dt->mipsDirty_ = true;
    return Result::Ok;
  });
}

Result Device::GetRenderTargetData(Surface* rt, Surface* dst) {
  DeviceImpl* m = impl_;
  // There is no scaling or conversion: size and format must match. The equal width also lets the
  // read below use the target's pitch for the destination's rows.
  if (!rt || !dst || !rt->texture_ || !(rt->texture_->usage_ & UsageRenderTarget) || dst->pool_ != Pool::SystemMem ||
      rt->format_ != dst->format_ || rt->width_ != dst->width_ || rt->height_ != dst->height_)
    return Result::InvalidCall;
  const FormatInfo* info = GetFormatInfo(rt->format_);
  if (!info || !info->lockableTarget) {
    Log(90, "gfx::Device::GetRenderTargetData", "format 0x%x cannot be read back", unsigned(rt->format_));
    return Result::InvalidCall;
  }
  uint8_t* out;
  // The destination is either a level of a system-memory texture or a free-standing surface. Both
  // hold a whole level tightly, so the pointer needs no offset.
  if (dst->texture_) out = dst->texture_->sysmem_[dst->face_ * dst->texture_->levels_ + dst->level_].data();
  else out = dst->memory_.data();
  Rect r{0, 0, int32_t(rt->width_), int32_t(rt->height_)};
  bool read = m->RunSync([&] { return m->ReadLevel(rt->texture_, rt->face_, rt->level_, r, out, FormatPitch(rt->format_, rt->width_)); });
  return read ? Result::Ok : Result::InvalidCall;
}

// ==================================================================================================================
// Buffers

VertexBuffer::VertexBuffer(Device* d, Pool pool, ResourceType t) : Resource(d, pool, t) {}
VertexBuffer::~VertexBuffer() = default;

void VertexBuffer::DestroyGL() {
  if (gl_) {
    if (DeviceImpl* m = Impl(device_)) m->ForgetBufferName(gl_);
    glDeleteBuffers(1, &gl_);
    gl_ = 0;
  }
}

void DeviceImpl::RealiseBuffer(VertexBuffer* b) {
  // Lock and Unlock realise a buffer that has no GL name yet, so the queued creation job may find
  // the work already done.
  if (b->gl_) return;
  glCreateBuffers(1, &b->gl_);
  glNamedBufferData(b->gl_, GLsizeiptr(b->size_), nullptr, (b->usage_ & UsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
}

// Shared by vertex and index buffers; the caller has created the object and set what is particular
// to its kind. A system-memory buffer gets zeroed bytes and no GL buffer.
Result DeviceImpl::CreateBufferCommon(Device* dev, VertexBuffer* b, uint32_t bytes, uint32_t usage) {
  DeviceImpl* m = Impl(dev);
  b->size_ = bytes;
  b->usage_ = Usage(usage);
  b->bytes_ = bytes;
  if (b->pool_ == Pool::SystemMem) b->sysmem_.assign(bytes, 0);
  else m->RunOrQueue([m, b] { m->RealiseBuffer(b); });
  m->Register(b);
  return Result::Ok;
}

Result Device::CreateVertexBuffer(uint32_t bytes, uint32_t usage, Pool pool, VertexBuffer** out) {
  if (!out || bytes == 0) return Result::InvalidCall;
  if ((usage & UsageDynamic) && pool == Pool::Managed) return Result::InvalidCall;
  VertexBuffer* vb = new VertexBuffer(this, pool, ResourceType::VertexBuffer);
  DeviceImpl::CreateBufferCommon(this, vb, bytes, usage);
  *out = vb;
  return Result::Ok;
}

Result Device::CreateIndexBuffer(uint32_t bytes, uint32_t usage, Format f, Pool pool, IndexBuffer** out) {
  if (!out || bytes == 0 || (f != Format::Index16 && f != Format::Index32)) return Result::InvalidCall;
  if ((usage & UsageDynamic) && pool == Pool::Managed) return Result::InvalidCall;
  IndexBuffer* ib = new IndexBuffer(this, pool);
  ib->format_ = f;
  DeviceImpl::CreateBufferCommon(this, ib, bytes, usage);
  *out = ib;
  return Result::Ok;
}

Result VertexBuffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
  DeviceImpl* m = Impl(device_);
  if (!m || !data) return Result::InvalidCall;
  *data = nullptr;
  if (m->faults->failLockOf == this) {
    m->faults->failLockOf = nullptr;
    return Result::Fail;
  }
  if (locked_) return Result::InvalidCall;
  // Size zero means the rest of the buffer: 1000 bytes with offset 200 gives 800. An offset past
  // the end gives 0 and is refused by the next check.
  if (size == 0) size = size_ > offset ? size_ - offset : 0;
  // Compares by subtraction because offset + size could wrap round in 32 bits. The first test
  // keeps the subtraction from going below zero.
  if (offset >= size_ || size > size_ - offset) return Result::InvalidCall;
  if ((flags & LockReadOnly) && (usage_ & UsageWriteOnly)) {
    Log(90, "gfx::VertexBuffer::Lock", "'%s' is write-only", debugName());
    return Result::InvalidCall;
  }
  if (pool_ == Pool::SystemMem) {
    *data = sysmem_.data() + offset;
  } else {
    staging_.assign(size, 0);
    // A read-only lock needs the bytes GL holds, so a caller on another thread waits here for the
    // render thread.
    if (flags & LockReadOnly)
      m->RunSync([&] {
        m->DrainJobs();   // uploads queued by other threads land first
        if (!gl_) m->RealiseBuffer(this);
        glGetNamedBufferSubData(gl_, GLintptr(offset), GLsizeiptr(size), staging_.data());
        return true;
      });
    *data = staging_.data();
  }
  locked_ = true;
  lockOffset_ = offset;
  lockSize_ = size;
  lockFlags_ = flags;
  return Result::Ok;
}

Result VertexBuffer::Unlock() {
  DeviceImpl* m = Impl(device_);
  if (!m || !locked_) return Result::InvalidCall;
  locked_ = false;
  // System memory was written in place and a read-only lock changed nothing, so neither has
  // anything to upload.
  if (pool_ == Pool::SystemMem || (lockFlags_ & LockReadOnly)) return Result::Ok;
  // Earlier draws keep the data they were issued with (GL orders the update after them), so discard appends and
  // no-overwrite ranges both land next to what was written before.
  if (m->OnRenderThread()) {
    if (!gl_) m->RealiseBuffer(this);
    glNamedBufferSubData(gl_, GLintptr(lockOffset_), GLsizeiptr(lockSize_), staging_.data());
  } else {
    // As in Texture::UnlockRect, the bytes move out and the offset is copied, so a new lock may
    // start before the job runs. The added reference keeps the buffer alive until then.
    auto block = std::make_shared<std::vector<uint8_t>>(std::move(staging_));
    uint32_t offset = lockOffset_;
    VertexBuffer* self = this;
    AddRef();
    m->Queue([m, self, block, offset] {
      if (!self->gl_) m->RealiseBuffer(self);
      glNamedBufferSubData(self->gl_, GLintptr(offset), GLsizeiptr(block->size()), block->data());
      self->Release();
    });
  }
  staging_.clear();
  staging_.shrink_to_fit();
  return Result::Ok;
}

// ==================================================================================================================
// Vertex layouts

VertexLayout::~VertexLayout() = default;
void VertexLayout::DestroyGL() {
  if (vao_) {
    if (DeviceImpl* m = Impl(device_)) {
      m->vaoBindings.erase(vao_);
      // The shadow takes a value no real array object has, so that the next bind is not skipped if
      // GL gives the freed name to another layout.
      if (m->gl.vao == vao_) m->gl.vao = ~0u;
    }
    glDeleteVertexArrays(1, &vao_);
    vao_ = 0;
  }
}

// Records only the attribute formats in the vertex array; no buffer is attached here. All
// attributes read from binding 0, so one buffer bound there feeds the whole layout.
void DeviceImpl::RealiseLayout(VertexLayout* l) {
  if (l->vao_) return;
  glCreateVertexArrays(1, &l->vao_);
  for (const VertexElement& e : l->elements_) {
    int loc = AttributeLocation(e.usage, e.usageIndex);
    // An element for which AttributeLocation gives no location is left out instead of failing the
    // layout.
    if (loc < 0) continue;
    GLint size;
    GLenum type;
    GLboolean norm;
    GetGlVertexType(e.type, &size, &type, &norm);
    glEnableVertexArrayAttrib(l->vao_, GLuint(loc));
    glVertexArrayAttribFormat(l->vao_, GLuint(loc), size, type, norm, e.offset);
    glVertexArrayAttribBinding(l->vao_, GLuint(loc), 0);
  }
}

Result Device::CreateVertexLayout(const VertexElement* elements, uint32_t count, VertexLayout** out) {
  if (!out || !elements || count == 0 || count > kMaxVertexElements) return Result::InvalidCall;
  // RealiseLayout ties the attributes to binding 0, so elements of any other stream are refused
  // here, as are types without a size.
  for (uint32_t i = 0; i < count; ++i)
    if (elements[i].stream != 0 || VertexTypeSize(elements[i].type) == 0) return Result::InvalidCall;
  VertexLayout* l = new VertexLayout(this);
  // The elements are copied, since the caller's array may be gone when a queued RealiseLayout
  // reads them.
  l->elements_.assign(elements, elements + count);
  impl_->RunOrQueue([m = impl_, l] { m->RealiseLayout(l); });
  impl_->Register(l);
  *out = l;
  return Result::Ok;
}

// ==================================================================================================================
// Programs

Program::~Program() = default;
void Program::DestroyGL() {
  if (gl_) {
    if (DeviceImpl* m = Impl(device_)) {
      // A cached program name that GL reuses would make the next program look as if it were
      // already in place, so both stages are reset when they hold this one.
      if (m->gl.vsProgram == gl_) m->gl.vsProgram = ~0u;
      if (m->gl.fsProgram == gl_) m->gl.fsProgram = ~0u;
    }
    glDeleteProgram(gl_);
    gl_ = 0;
  }
}

GLuint CompileSeparable(Stage stage, const char* source, std::string* log) {
  // Compiles and links in one call and marks the program separable, so vertex and fragment
  // programs can be combined freely in a pipeline.
  GLuint prog = glCreateShaderProgramv(stage == Stage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, 1, &source);
  GLint ok = 0, len = 0;
  glGetProgramiv(prog, GL_LINK_STATUS, &ok);
  glGetProgramiv(prog, GL_INFO_LOG_LENGTH, &len);
  // GL's length includes the closing zero, which the loop below strips together with trailing
  // newlines. The log is replaced on success as well, so it may hold warnings or become empty.
  std::string text(size_t(std::max(len, 0)), '\0');
  if (len > 0) glGetProgramInfoLog(prog, len, nullptr, text.data());
  while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
  if (log) *log = text;
  if (ok) return prog;
  glDeleteProgram(prog);
  return 0;
}

Result Device::CreateProgram(Stage stage, const char* glsl, Program** out, std::string* log) {
  if (!out || !glsl) return Result::InvalidCall;
  *out = nullptr;
  Program* p = new Program(this);
  p->stage_ = stage;
  p->source_ = glsl;
  // The caller needs to know whether the source compiled, so this waits for the render thread
  // where other creations would only queue their GL work.
  p->gl_ = impl_->RunSync([&] { return CompileSeparable(stage, p->source_.c_str(), log); });
  if (!p->gl_) {
    // A plain delete is enough: the program was not registered yet and has no GL object.
    delete p;
    return Result::Fail;
  }
  p->bytes_ = p->source_.size();
  impl_->Register(p);
  *out = p;
  return Result::Ok;
}

std::set<std::string> ActiveUniformNames(Program* program) {
  std::set<std::string> names;
  DeviceImpl* m = program ? Impl(program->device()) : nullptr;
  if (!m) return names;
  m->RunSync([&] {
    GLint n = 0;
    glGetProgramInterfaceiv(DeviceImpl::GlName(program), GL_UNIFORM, GL_ACTIVE_RESOURCES, &n);
    for (GLint i = 0; i < n; ++i) {
      char buf[256];
      GLsizei len = 0;
      glGetProgramResourceName(DeviceImpl::GlName(program), GL_UNIFORM, GLuint(i), sizeof(buf), &len, buf);
      std::string s(buf, size_t(len));
      size_t br = s.find('[');
      // GL reports an array by its first element, so "lights[0]" becomes "lights". The set merges
      // names that become equal in this way.
      if (br != std::string::npos) s.resize(br);
      names.insert(s);
    }
    return true;
  });
  return names;
}

// Puts both programs into a temporary pipeline and asks the driver to validate it. Neither program
// is changed, and the log is written only when validation fails.
bool StagesLink(Program* vertex, Program* fragment, std::string* log) {
  DeviceImpl* m = vertex ? Impl(vertex->device()) : nullptr;
  if (!m || !fragment) return false;
  return m->RunSync([&] {
    GLuint pipe = 0;
    glCreateProgramPipelines(1, &pipe);
    glUseProgramStages(pipe, GL_VERTEX_SHADER_BIT, DeviceImpl::GlName(vertex));
    glUseProgramStages(pipe, GL_FRAGMENT_SHADER_BIT, DeviceImpl::GlName(fragment));
    glValidateProgramPipeline(pipe);
    GLint valid = 0;
    glGetProgramPipelineiv(pipe, GL_VALIDATE_STATUS, &valid);
    if (!valid && log) {
      GLint len = 0;
      glGetProgramPipelineiv(pipe, GL_INFO_LOG_LENGTH, &len);
      log->assign(size_t(std::max(len, 1)), '\0');
      glGetProgramPipelineInfoLog(pipe, len, nullptr, log->data());
    }
    glDeleteProgramPipelines(1, &pipe);
    return valid != 0;
  });
}

// ==================================================================================================================
// Queries

Query::~Query() = default;
void Query::DestroyGL() {
  if (gl_) {
    glDeleteQueries(1, &gl_);
    gl_ = 0;
  }
  if (sync_) {
    glDeleteSync(static_cast<GLsync>(sync_));
    sync_ = nullptr;
  }
}

Result Device::CreateQuery(QueryKind kind, Query** out) {
  if (!out) return Result::InvalidCall;
  *out = nullptr;
  switch (kind) {
    case QueryKind::VCache: case QueryKind::Event: case QueryKind::Occlusion: case QueryKind::Timestamp:
    case QueryKind::TimestampDisjoint: case QueryKind::TimestampFreq: break;
    default: return Result::NotAvailable;
  }
  Query* q = new Query(this);
  q->kind_ = kind;
  impl_->RunSync([q] {
    // Just these two kinds own a GL query. An event makes a new fence each time it is issued, and
    // the remaining kinds are answered by FillConstant.
    if (q->kind_ == QueryKind::Occlusion) glCreateQueries(GL_SAMPLES_PASSED, 1, &q->gl_);
    if (q->kind_ == QueryKind::Timestamp) glCreateQueries(GL_TIMESTAMP, 1, &q->gl_);
    return true;
  });
  impl_->Register(q);
  *out = q;
  return Result::Ok;
}

// These sizes match what GetDataNow writes. A null or smaller buffer receives nothing, but the
// call still reports the query's state.
uint32_t Query::DataSize() const {
  switch (kind_) {
    case QueryKind::VCache: return 16;
    case QueryKind::Event: case QueryKind::Occlusion: case QueryKind::TimestampDisjoint: return 4;
    default: return 8;
  }
}

Result Query::Issue(bool begin) {
  DeviceImpl* m = Impl(device_);
  if (!m) return Result::InvalidCall;
  return m->RunSync([&] { return IssueNow(m, begin); });
}

// Moves state_ to 1 at begin and to 2 at end; a GPU result is handed out only in state 2. Only
// occlusion and disjoint queries take a begin, and an occlusion query cannot end without one.
Result Query::IssueNow(DeviceImpl* m, bool begin) {
  if (begin) {
    if (kind_ != QueryKind::Occlusion && kind_ != QueryKind::TimestampDisjoint) return Result::InvalidCall;
    if (kind_ == QueryKind::Occlusion) {
      // Beginning a running query again restarts it: GL refuses a begin while one is active on the
      // same target, so the old one is ended first.
      if (state_ == 1) glEndQuery(GL_SAMPLES_PASSED);
      glBeginQuery(GL_SAMPLES_PASSED, gl_);
    }
    state_ = 1;
    return Result::Ok;
  }
  switch (kind_) {
    case QueryKind::Occlusion:
      if (state_ != 1) return Result::InvalidCall;
      glEndQuery(GL_SAMPLES_PASSED);
      break;
    case QueryKind::Event:
      if (sync_) glDeleteSync(static_cast<GLsync>(sync_));
      sync_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
      break;
    case QueryKind::Timestamp: glQueryCounter(gl_, GL_TIMESTAMP); break;
    default: break;
  }
  state_ = 2;
  // Remembers which flush period the end fell into, so that GetDataNow can tell whether a flush
  // has happened since.
  issuedEpoch_ = m->flushEpoch;
  return Result::Ok;
}

Result Query::GetData(void* data, uint32_t size, uint32_t flags) {
  DeviceImpl* m = Impl(device_);
  if (!m) return Result::InvalidCall;
  return m->RunSync([&] { return GetDataNow(m, data, size, flags); });
}

Result Query::GetDataNow(DeviceImpl* m, void* data, uint32_t size, uint32_t flags) {
  // Frequency, cache and disjoint queries can be answered without being issued. Event, occlusion
  // and timestamp queries fail with InvalidCall until they are ended.
  if (state_ != 2) return state_ == 0 && kind_ != QueryKind::TimestampFreq && kind_ != QueryKind::VCache &&
                               kind_ != QueryKind::TimestampDisjoint ? Result::InvalidCall : FillConstant(data, size);
  // Without the flush flag, commands issued since the last flush have not reached the GPU yet.
  if (flags & QueryFlush) {
    glFlush();
    m->flushEpoch++;
  } else if (m->flushEpoch == issuedEpoch_) {
    return Result::WasStillDrawing;
  }
  switch (kind_) {
    case QueryKind::Event: {
      // A timeout of zero only polls, so the render thread does not stall on an unfinished fence.
      GLenum r = glClientWaitSync(static_cast<GLsync>(sync_), 0, 0);
      if (r != GL_ALREADY_SIGNALED && r != GL_CONDITION_SATISFIED) return Result::WasStillDrawing;
      uint32_t v = 1;
      if (data && size >= 4) std::memcpy(data, &v, 4);
      return Result::Ok;
    }
    case QueryKind::Occlusion:
    case QueryKind::Timestamp: {
      GLuint available = 0;
      // Asking for the result before it is available would block until the GPU has finished, so
      // availability is tested first.
      glGetQueryObjectuiv(gl_, GL_QUERY_RESULT_AVAILABLE, &available);
      if (!available) return Result::WasStillDrawing;
      GLuint64 v = 0;
      glGetQueryObjectui64v(gl_, GL_QUERY_RESULT, &v);
      if (kind_ == QueryKind::Occlusion) {
        uint32_t c = uint32_t(v);
        if (data && size >= 4) std::memcpy(data, &c, 4);
      } else if (data && size >= 8) {
        std::memcpy(data, &v, 8);
      }
      return Result::Ok;
    }
    default: return FillConstant(data, size);
  }
}

Result Query::FillConstant(void* data, uint32_t size) {
  switch (kind_) {
    case QueryKind::TimestampDisjoint: {
      // Zero tells the caller that timestamps were not disturbed between begin and end.
      uint32_t v = 0;
      if (data && size >= 4) std::memcpy(data, &v, 4);
      return Result::Ok;
    }
    case QueryKind::TimestampFreq: {
      // GL timestamps count nanoseconds, so the frequency is a fixed one thousand million ticks
      // per second: a difference of 2,000,000 means 2 ms.
      uint64_t v = 1000000000ull;
      if (data && size >= 8) std::memcpy(data, &v, 8);
      return Result::Ok;
    }
    case QueryKind::VCache: {
      // pattern 'CACH', optimisation method 1 (vertex cache), cache size 16, magic number 7
      uint32_t v[4] = {0x48434143u, 1, 16, 7};
      if (data && size >= 16) std::memcpy(data, v, 16);
      return Result::Ok;
    }
    default: return Result::InvalidCall;
  }
}

}  // namespace gfx
