// Render device layer: a Direct3D 9 shaped device over OpenGL 4.5 core.
//
// The layer keeps the Direct3D 9 conventions inside itself so that engine code can keep its numbers:
// row 0 of every surface is the top of the image, clip-space depth runs 0..w, pixel centres sit at integer
// window coordinates (a generated vertex epilogue shifts geometry by half a pixel), clockwise triangles are
// front faces with the default cull mode, matrices are uploaded row-major, D3DCOLOR vertex data arrives in the
// shader as rgba, lock pitches are in bytes and DXT pitches are the byte size of one row of 4x4 blocks.
//
// One thread owns the GL context (the thread that created the device). Creation, Lock and Unlock may be called
// from any thread: off the render thread the object gets CPU storage and a job is queued that the render thread
// runs before its next GL work (DrainJobs, BeginScene, Present, every draw and clear). Calls whose answer needs
// the GL context (program compiles, UpdateTexture, UpdateSurface, GetRenderTargetData, locks that read content
// back, queries) queue their work the same way and wait for the render thread to run it, then answer with its
// result; the waiting thread must not hold a lock the render thread waits for. Caps and adapter texts are read
// once with the context and answered on every thread. Drawing, Clear, Present and Reset belong to the render
// thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gfx {

// ---------------------------------------------------------------------------------------------------------------
// Reporting. The layer logs through a sink that the engine connects; without one, warnings and errors go to stderr.
struct LogSink {
  virtual ~LogSink() = default;
  // level: 0 message, 50 warning, 90 error (the engine's log levels)
  virtual void Write(int level, const char* method, const char* text) = 0;
};
void SetLogSink(LogSink* sink);
LogSink* GetLogSink();
void Log(int level, const char* method, const char* format, ...) __attribute__((format(printf, 3, 4)));

// ---------------------------------------------------------------------------------------------------------------
enum class Result : int32_t { Ok = 0, Fail, InvalidCall, OutOfMemory, NotAvailable, WasStillDrawing };
inline bool Succeeded(Result r) { return r == Result::Ok; }

enum class Pool : uint8_t { Default, Managed, SystemMem };

enum Usage : uint32_t {
  UsageNone = 0, UsageDynamic = 1, UsageWriteOnly = 2, UsageRenderTarget = 4, UsageDepthStencil = 8,
  UsageAutoGenMips = 16
};

// Lock flags (buffers and textures).
enum LockFlags : uint32_t { LockReadOnly = 0x10, LockNoSysLock = 0x800, LockNoOverwrite = 0x1000, LockDiscard = 0x2000 };

// Clear flags.
enum ClearFlags : uint32_t { ClearColor = 1, ClearDepth = 2, ClearStencil = 4 };

// Formats: the ids are the engine's 16-bit texture format codes (high byte family, low byte index).
enum class Format : uint16_t {
  Unknown = 0,
  A2R10G10B10 = 0x101, A8R8G8B8 = 0x102, X8R8G8B8 = 0x103, A1R5G5B5 = 0x104, X1R5G5B5 = 0x105, R5G6B5 = 0x106,
  D16Lockable = 0x201, D32 = 0x202, D15S1 = 0x203, D24S8 = 0x204, D24X8 = 0x205, D24X4S4 = 0x206,
  D32FLockable = 0x207, D24FS8 = 0x208, D16 = 0x209, VertexData = 0x20A, Index16 = 0x20B, Index32 = 0x20C,
  DXT1 = 0x301, DXT2 = 0x302, DXT3 = 0x303, DXT4 = 0x304, DXT5 = 0x305,
  R16F = 0x401, G16R16F = 0x402, A16B16G16R16F = 0x403,
  R32F = 0x501, G32R32F = 0x502, A32B32G32R32F = 0x503,
  L6V5U5 = 0x601, X8L8V8U8 = 0x602, A2W10V10U10 = 0x603,
  V8U8 = 0x701, Q8W8V8U8 = 0x702, V16U16 = 0x703, Q16W16V16U16 = 0x704, CxV8U8 = 0x705,
  R8G8B8 = 0x801, A4R4G4B4 = 0x802, R3G3B2 = 0x803, A8 = 0x804, A8R3G3B2 = 0x805, X4R4G4B4 = 0x806,
  A2B10G10R10 = 0x807, A8B8G8R8 = 0x808, X8B8G8R8 = 0x809, G16R16 = 0x80A, A16B16G16R16 = 0x80B, A8P8 = 0x80C,
  P8 = 0x80D, L8 = 0x80E, L16 = 0x80F, A8L8 = 0x810, A4L4 = 0x811,
};

struct FormatInfo {
  Format format;
  const char* name;
  uint32_t bitsPerPixel;   // as GetFormatBitDepth reports it
  bool blockCompressed;    // DXT1..DXT5
  bool depth;              // depth-stencil family
  bool texture;            // can back a texture
  bool lockableTarget;     // render-target content can be read back to the CPU
};
// nullptr for codes that are not formats
const FormatInfo* GetFormatInfo(Format f);
bool IsBlockCompressed(Format f);
// Bytes per row of a level (block rows for DXT).
uint32_t FormatPitch(Format f, uint32_t width);
// Rows of a level in memory (block rows for DXT).
uint32_t FormatRows(Format f, uint32_t height);

// ---------------------------------------------------------------------------------------------------------------
// Render states: the numbering is Direct3D 9's, so a 256-entry table indexed by the state code stays literal.
enum class RS : uint16_t {
  ZEnable = 7, FillMode = 8, ShadeMode = 9, ZWriteEnable = 14, AlphaTestEnable = 15, LastPixel = 16,
  SrcBlend = 19, DestBlend = 20, CullMode = 22, ZFunc = 23, AlphaRef = 24, AlphaFunc = 25, DitherEnable = 26,
  AlphaBlendEnable = 27, FogEnable = 28, SpecularEnable = 29, FogColor = 34, FogTableMode = 35, FogStart = 36,
  FogEnd = 37, FogDensity = 38, RangeFogEnable = 48, StencilEnable = 52, StencilFail = 53, StencilZFail = 54,
  StencilPass = 55, StencilFunc = 56, StencilRef = 57, StencilMask = 58, StencilWriteMask = 59, TextureFactor = 60,
  Wrap0 = 128, Wrap7 = 135, Clipping = 136, Lighting = 137, Ambient = 139, FogVertexMode = 140, ColorVertex = 141,
  LocalViewer = 142, NormalizeNormals = 143, DiffuseMaterialSource = 145, SpecularMaterialSource = 146,
  AmbientMaterialSource = 147, EmissiveMaterialSource = 148, VertexBlend = 151, ClipPlaneEnable = 152,
  PointSize = 154, PointSizeMin = 155, PointSpriteEnable = 156, PointScaleEnable = 157, PointScaleA = 158,
  PointScaleB = 159, PointScaleC = 160, MultiSampleAntiAlias = 161, MultiSampleMask = 162, PatchEdgeStyle = 163,
  DebugMonitorToken = 165, PointSizeMax = 166, IndexedVertexBlendEnable = 167, ColorWriteEnable = 168,
  TweenFactor = 170, BlendOp = 171, PositionDegree = 172, NormalDegree = 173, ScissorTestEnable = 174,
  SlopeScaleDepthBias = 175, AntiAliasedLineEnable = 176, MinTessellationLevel = 178, MaxTessellationLevel = 179,
  AdaptiveTessX = 180, AdaptiveTessY = 181, AdaptiveTessZ = 182, AdaptiveTessW = 183,
  EnableAdaptiveTessellation = 184, TwoSidedStencilMode = 185, CcwStencilFail = 186, CcwStencilZFail = 187,
  CcwStencilPass = 188, CcwStencilFunc = 189, ColorWriteEnable1 = 190, ColorWriteEnable2 = 191,
  ColorWriteEnable3 = 192, BlendFactor = 193, SrgbWriteEnable = 194, DepthBias = 195, Wrap8 = 198, Wrap15 = 205,
  SeparateAlphaBlendEnable = 206, SrcBlendAlpha = 207, DestBlendAlpha = 208, BlendOpAlpha = 209,
};
constexpr uint32_t kRenderStateCount = 256;

enum Blend : uint32_t {
  BlendZero = 1, BlendOne, BlendSrcColor, BlendInvSrcColor, BlendSrcAlpha, BlendInvSrcAlpha, BlendDestAlpha,
  BlendInvDestAlpha, BlendDestColor, BlendInvDestColor, BlendSrcAlphaSat, BlendBothSrcAlpha, BlendBothInvSrcAlpha,
  BlendBlendFactor, BlendInvBlendFactor
};
enum BlendOp : uint32_t { BlendOpAdd = 1, BlendOpSubtract, BlendOpRevSubtract, BlendOpMin, BlendOpMax };
enum Cmp : uint32_t { CmpNever = 1, CmpLess, CmpEqual, CmpLessEqual, CmpGreater, CmpNotEqual, CmpGreaterEqual, CmpAlways };
enum Cull : uint32_t { CullNone = 1, CullCW = 2, CullCCW = 3 };
enum Fill : uint32_t { FillPoint = 1, FillWireframe = 2, FillSolid = 3 };
enum StencilOp : uint32_t {
  StencilKeep = 1, StencilZero, StencilReplace, StencilIncrSat, StencilDecrSat, StencilInvert, StencilIncr, StencilDecr
};

// Sampler states and values.
enum class SS : uint8_t {
  AddressU = 1, AddressV, AddressW, BorderColor, MagFilter, MinFilter, MipFilter, MipLodBias, MaxMipLevel,
  MaxAnisotropy, SrgbTexture, ElementIndex, DMapOffset
};
constexpr uint32_t kSamplerStateCount = 14;
enum Address : uint32_t { AddressWrap = 1, AddressMirror, AddressClamp, AddressBorder, AddressMirrorOnce };
enum Filter : uint32_t { FilterNone = 0, FilterPoint, FilterLinear, FilterAnisotropic };

// Sampler registers: 0..15 pixel samplers, DMap the displacement map, Vertex0..3 the vertex samplers.
constexpr uint32_t kPixelSamplers = 16;
constexpr uint32_t kSamplerDMap = 256;
constexpr uint32_t kSamplerVertex0 = 257;
constexpr uint32_t kSamplerVertexCount = 4;

// Texture-stage states: stored, no GL effect (the pipeline is programmable only).
enum class TSS : uint8_t {
  ColorOp = 1, ColorArg1, ColorArg2, AlphaOp, AlphaArg1, AlphaArg2, BumpEnvMat00, BumpEnvMat01, BumpEnvMat10,
  BumpEnvMat11, TexCoordIndex, BumpEnvLScale = 22, BumpEnvLOffset, TextureTransformFlags, ColorArg0 = 26,
  AlphaArg0, ResultArg, Constant = 32
};
constexpr uint32_t kTextureStageStateCount = 33;
constexpr uint32_t kTextureStages = 16;

enum class Prim : uint8_t { PointList = 1, LineList, LineStrip, TriangleList, TriangleStrip, TriangleFan };

// Query kinds: the engine's query types 0..13 (type 1 is invalid).
enum class QueryKind : uint8_t {
  VCache = 0, Invalid1 = 1, VertexStats = 2, Event = 3, Occlusion = 4, Timestamp = 5, TimestampDisjoint = 6,
  TimestampFreq = 7, PipelineTimings = 8, InterfaceTimings = 9, VertexTimings = 10, PixelTimings = 11,
  BandwidthTimings = 12, CacheUtilization = 13
};
enum QueryData : uint32_t { QueryFlush = 1 };

enum class DeviceStatus { Ok, Occluded, ModeChanged, Lost, NotReset };

// Vertex declarations: type codes are the engine's (1 FLOAT1 .. 16 FLOAT16_4), usages are 0 POSITION .. 13 SAMPLE.
enum class VType : uint8_t {
  Float1 = 1, Float2, Float3, Float4, Color, UByte4, Short2, Short4, UByte4N, Short2N, Short4N, UShort2N, UShort4N,
  Dec3N, Float16x2, Float16x4
};
enum class VUsage : uint8_t {
  Position = 0, BlendWeight, BlendIndices, Normal, PSize, TexCoord, Tangent, Binormal, TessFactor, PositionT, Color,
  Fog, Depth, Sample
};
struct VertexElement {
  uint16_t stream;
  uint16_t offset;
  VType type;
  VUsage usage;
  uint8_t usageIndex;
};
uint32_t VertexTypeSize(VType t);
// Attribute location of a usage, or -1 when the layer has none for it.
int AttributeLocation(VUsage usage, uint32_t index);
// GLSL type the shader sees for an element type ("vec4", "ivec4", ...).
const char* AttributeGlslType(VType t);
constexpr uint32_t kMaxVertexElements = 15;

struct Rect { int32_t left, top, right, bottom; };
struct Point { int32_t x, y; };
struct Viewport { uint32_t x, y, w, h; float minZ, maxZ; };
struct LockedRect { int32_t pitch; void* bits; };
struct LockedBox { int32_t rowPitch; int32_t slicePitch; void* bits; };

struct AdapterInfo {
  char driver[512];
  char description[512];
  char deviceName[32];
  uint16_t driverVersion[4];   // most significant first
  uint32_t vendorId, deviceId, subSysId, revision;
  uint8_t guid[16];
};
struct Caps {
  uint32_t maxRenderTargets;
  uint32_t psMajor, psMinor;
  uint32_t maxTextureWidth, maxTextureHeight;
  bool pow2Only;
  bool fullscreenGamma;
};
struct DisplayMode { uint32_t width, height, refresh; Format format; bool progressive; };
struct MonitorRect { int32_t left, top, width, height; };

enum class PresentInterval : uint8_t { Default, One, Immediate };
struct PresentParams {
  uint32_t width = 0, height = 0;  // 0: the client size of the window
  Format format = Format::Unknown;
  uint32_t bufferCount = 2;
  bool windowed = true;
  bool autoDepth = true;
  Format depthFormat = Format::D24S8;
  uint32_t refresh = 0;
  PresentInterval interval = PresentInterval::Default;
};

// ---------------------------------------------------------------------------------------------------------------
class Device;
class Texture;
struct DeviceImpl;

enum class ResourceType : uint8_t { Surface, Texture, VertexBuffer, IndexBuffer, VertexLayout, Program, Query };

class Resource {
public:
  uint32_t AddRef();
  uint32_t Release();   // returns the remaining references; frees at 0
  Pool pool() const { return pool_; }
  ResourceType type() const { return type_; }
  size_t bytes() const { return bytes_; }
  const char* debugName() const { return debugName_.c_str(); }
  void SetDebugName(const char* name) { debugName_ = name ? name : ""; }
  Device* device() const { return device_; }
  uint32_t refCount() const { return refs_.load(); }

protected:
  Resource(Device* device, Pool pool, ResourceType type);
  virtual ~Resource();
  virtual void DestroyGL() {}
  friend class Device;
  friend struct DeviceImpl;
  Device* device_;
  Pool pool_;
  ResourceType type_;
  bool deviceOwned_ = false;   // created by the device itself (back buffer...); not counted as live
  bool registered_ = false;
  std::atomic<uint32_t> refs_{1};   // Unlock on a loading thread holds a reference until its upload job ran
  size_t bytes_ = 0;
  std::string debugName_;
};

struct SurfaceDesc {
  Format format;
  ResourceType type;
  Usage usage;
  Pool pool;
  uint32_t width, height;
};

class Surface : public Resource {
public:
  SurfaceDesc desc() const;
  Result LockRect(LockedRect* out, const Rect* rect, uint32_t flags);
  Result UnlockRect();
  Texture* container() const { return texture_; }
  uint32_t face() const { return face_; }
  uint32_t level() const { return level_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  Format format() const { return format_; }
  // A surface that only the picture reads (the back buffer and its depth are): while the device does not draw
  // the picture (Device::SetPictureDrawing), nothing is drawn into it.
  void SetPicture(bool picture) { picture_ = picture; }
  bool picture() const { return picture_; }

private:
  friend class Device;
  friend class Texture;
  friend class Resource;
  friend struct DeviceImpl;
  friend struct std::default_delete<Surface>;
  Surface(Device* d, Pool pool);
  ~Surface() override;
  void DestroyGL() override;
  Texture* texture_ = nullptr;      // level of a texture (references forward to it)
  uint32_t face_ = 0, level_ = 0;
  uint32_t width_ = 0, height_ = 0;
  Format format_ = Format::Unknown;
  Usage usage_ = UsageNone;
  uint32_t renderbuffer_ = 0;        // depth-stencil surface
  std::vector<uint8_t> memory_;      // system-memory (offscreen plain) surface
  bool locked_ = false;
  bool picture_ = false;
};

enum class TextureKind : uint8_t { Tex2D, Cube, Volume };

class Texture : public Resource {
public:
  TextureKind kind() const { return kind_; }
  uint32_t levels() const { return levels_; }
  Format format() const { return format_; }
  Usage usage() const { return usage_; }
  uint32_t width(uint32_t level = 0) const;
  uint32_t height(uint32_t level = 0) const;
  uint32_t depth(uint32_t level = 0) const;
  // The surface of a face (cube faces in Direct3D order +X,-X,+Y,-Y,+Z,-Z) and level; borrowed, lives as long as
  // the texture (AddRef on it keeps the texture alive).
  Surface* level(uint32_t face, uint32_t level);
  Result LockRect(uint32_t face, uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags);
  Result UnlockRect(uint32_t face, uint32_t level);
  Result LockBox(uint32_t level, LockedBox* out, uint32_t flags);
  Result UnlockBox(uint32_t level);
  void GenerateMips();

private:
  friend class Device;
  friend class Surface;
  friend struct DeviceImpl;
  Texture(Device* d, Pool pool);
  ~Texture() override;
  void DestroyGL() override;
  Result LockLevel(uint32_t face, uint32_t level, const Rect* rect, uint32_t flags, int32_t* pitch, void** bits);
  TextureKind kind_ = TextureKind::Tex2D;
  uint32_t width_ = 0, height_ = 0, depth_ = 1, levels_ = 1;
  Format format_ = Format::Unknown;
  Usage usage_ = UsageNone;
  uint32_t gl_ = 0;
  bool mipsDirty_ = false;
  std::vector<std::unique_ptr<Surface>> surfaces_;                // face * levels + level
  std::vector<std::vector<uint8_t>> sysmem_;                       // SystemMem pool: the levels' bytes
  struct Lock {
    bool active = false;
    uint32_t flags = 0;
    Rect rect{};
    std::vector<uint8_t> staging;
  };
  std::vector<Lock> locks_;                                        // per face/level
  std::vector<bool> written_;                                      // per face/level: holds content
  friend struct PendingUpload;
};

class VertexBuffer : public Resource {
public:
  Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
  Result Unlock();
  uint32_t size() const { return size_; }
  Usage usage() const { return usage_; }

protected:
  friend class Device;
  friend struct DeviceImpl;
  VertexBuffer(Device* d, Pool pool, ResourceType t);
  ~VertexBuffer() override;
  void DestroyGL() override;
  uint32_t size_ = 0;
  Usage usage_ = UsageNone;
  uint32_t gl_ = 0;
  bool locked_ = false;
  uint32_t lockOffset_ = 0, lockSize_ = 0, lockFlags_ = 0;
  std::vector<uint8_t> staging_;
  std::vector<uint8_t> sysmem_;
};

class IndexBuffer : public VertexBuffer {
public:
  Format format() const { return format_; }

private:
  friend class Device;
  friend struct DeviceImpl;
  IndexBuffer(Device* d, Pool pool) : VertexBuffer(d, pool, ResourceType::IndexBuffer) {}
  Format format_ = Format::Index16;
};

class VertexLayout : public Resource {
public:
  const std::vector<VertexElement>& elements() const { return elements_; }

private:
  friend class Device;
  friend struct DeviceImpl;
  VertexLayout(Device* d) : Resource(d, Pool::Managed, ResourceType::VertexLayout) {}
  ~VertexLayout() override;
  void DestroyGL() override;
  std::vector<VertexElement> elements_;
  uint32_t vao_ = 0;
};

enum class Stage : uint8_t { Vertex, Fragment };

class Program : public Resource {
public:
  Stage stage() const { return stage_; }

private:
  friend class Device;
  friend struct DeviceImpl;
  Program(Device* d) : Resource(d, Pool::Managed, ResourceType::Program) {}
  ~Program() override;
  void DestroyGL() override;
  Stage stage_ = Stage::Vertex;
  uint32_t gl_ = 0;
  std::string source_;
};

class Query : public Resource {
public:
  QueryKind kind() const { return kind_; }
  // begin = true: Begin, false: End
  Result Issue(bool begin);
  // Ok when the answer is there (written to data when size allows), WasStillDrawing while the GPU works.
  // flags: QueryFlush asks the driver to flush.
  Result GetData(void* data, uint32_t size, uint32_t flags);
  uint32_t DataSize() const;

private:
  friend class Device;
  friend struct DeviceImpl;
  Query(Device* d) : Resource(d, Pool::Default, ResourceType::Query) {}
  ~Query() override;
  void DestroyGL() override;
  QueryKind kind_ = QueryKind::Event;
  uint32_t gl_ = 0;
  void* sync_ = nullptr;
  int state_ = 0;   // 0 idle, 1 begun, 2 ended
  uint64_t issuedEpoch_ = 0;
  Result FillConstant(void* data, uint32_t size);
  Result IssueNow(DeviceImpl* m, bool begin);
  Result GetDataNow(DeviceImpl* m, void* data, uint32_t size, uint32_t flags);
};

// ---------------------------------------------------------------------------------------------------------------
// Statistics of the device: counters of forwarded work (reset with ResetStats).
struct Stats {
  uint64_t draws = 0, vertices = 0, primitives = 0;
  uint64_t renderTargetChanges = 0, programChanges = 0, constantRegisters = 0, textureChanges = 0;
  uint64_t renderStateChanges = 0, samplerStateChanges = 0;
  uint64_t clears = 0, presents = 0;
  uint64_t glCalls = 0;          // GL state and draw calls issued by draws and clears
  uint64_t glRedundantCalls = 0; // of them, calls that set a value GL already had
  uint64_t skippedDraws = 0, skippedClears = 0;   // left out while the picture is not drawn
};

// The state changes a device also adds, as they happen, to an outside block of counters (SetChangeCounters):
// render targets, vertex programs, vertex constant registers, fragment programs, fragment constant registers
// and textures that changed.
enum ChangeCounter : uint32_t {
  kChangeRenderTargets = 0, kChangeVertexPrograms = 1, kChangeVertexConstants = 2, kChangeFragmentPrograms = 3,
  kChangeFragmentConstants = 4, kChangeTextures = 5, kChangeCounterCount = 6
};

// Test hooks built into the layer.
struct FaultInjection {
  uint32_t failCreateDevice = 0;     // the next N CreateDevice / CreateDeviceEx calls fail
  DeviceStatus forcedStatus = DeviceStatus::Ok;
  uint32_t forcedStatusFrames = 0;   // CheckStatus answers forcedStatus for N calls
  uint32_t failReset = 0;            // the next N Reset calls fail
  const Resource* failLockOf = nullptr;   // the next lock of this resource fails
  bool overrideCaps = false;
  Caps caps{};
  int32_t availableTextureMemMB = -1;   // -1: the configured default
};

// ---------------------------------------------------------------------------------------------------------------
// Window messages produced by the back ends (the codes are the Win32 ones the engine's window procedure knows).
enum : uint32_t {
  kMsgSize = 0x0005, kMsgActivate = 0x0006, kMsgClose = 0x0010, kMsgQuit = 0x0012, kMsgActivateApp = 0x001C,
  kMsgEnterSizeMove = 0x0231, kMsgExitSizeMove = 0x0232, kMsgMove = 0x0003,
  // A keyboard, text or mouse event of the window: lparam is the handle of its raw record (Backend::GetRawInput).
  kMsgInput = 0x00FF
};
enum : uint32_t { kSizeRestored = 0, kSizeMinimized = 1, kSizeMaximized = 2 };
struct WindowMessage { uint32_t message; uint32_t wparam; int32_t lparam; };
inline int32_t MakeLParam(uint32_t lo, uint32_t hi) { return int32_t((hi << 16) | (lo & 0xFFFF)); }

// The raw records of the last input messages (the window system's own event, at most 64 bytes), kept by
// handle until 256 later records have replaced them.
class RawInputRing {
public:
  static constexpr uint32_t kSlots = 256, kRecordSize = 64;
  // Stores a record; its handle (never 0).
  int32_t Put(const void* data, uint32_t size);
  // The record of a handle; null once it has been replaced (or for an unknown handle).
  const void* Get(int32_t handle) const;

private:
  struct Slot { int32_t handle = 0; alignas(8) unsigned char data[kRecordSize] = {}; };
  Slot slots_[kSlots];
  int32_t next_ = 1;
};

// A window system with one GL 4.5 core context.
class Backend {
public:
  virtual ~Backend() = default;
  virtual const char* Name() const = 0;
  virtual bool CreateContext(std::string* error) = 0;
  virtual void MakeCurrent() = 0;
  virtual bool Headless() const = 0;
  // displays (adapters)
  virtual uint32_t DisplayCount() = 0;
  virtual MonitorRect DisplayBounds(uint32_t display) = 0;
  virtual std::vector<DisplayMode> DisplayModes(uint32_t display) = 0;
  // window (client area in pixels)
  virtual void SetWindowRect(int32_t x, int32_t y, uint32_t w, uint32_t h) = 0;
  virtual void GetClientSize(uint32_t* w, uint32_t* h) = 0;
  virtual void GetWindowPos(int32_t* x, int32_t* y) = 0;
  // Outer window size minus client size for the windowed (framed) style.
  virtual void GetFrameExtra(uint32_t* width, uint32_t* height) = 0;
  virtual void SetTitle(const char* utf8) = 0;
  virtual void Show(bool visible) = 0;
  virtual void Focus() = 0;   // gives the window the keyboard focus
  virtual void SetFullscreen(bool fullscreen, const DisplayMode* mode) = 0;
  virtual uint32_t DisplayOfWindow() = 0;
  // cursor: shown or hidden; confined to a rectangle in screen coordinates (null: free)
  virtual void SetCursorVisible(bool visible) = 0;
  virtual void SetCursorClip(const MonitorRect* rect) = 0;
  // frames
  virtual void SetSwapInterval(int interval) = 0;
  // Shows the device's front texture (row 0 = top) in the window; headless back ends only count.
  virtual void PresentFront(Texture* front) = 0;
  virtual uint32_t PresentCount() const = 0;
  // messages
  virtual bool PollMessage(WindowMessage* out) = 0;
  virtual void PostMessage(const WindowMessage& m) = 0;
  // The raw record of a kMsgInput message's handle; null once it is gone.
  virtual const void* GetRawInput(int32_t handle) { return nullptr; }
};

struct HeadlessConfig {
  uint32_t clientWidth = 640, clientHeight = 480;
  uint32_t frameExtraWidth = 16, frameExtraHeight = 39;   // outer minus client size of the fake window
  std::vector<std::vector<DisplayMode>> adapterModes;      // per adapter; empty: one adapter with default modes
  std::vector<MonitorRect> monitors;                       // per adapter; empty: 1920x1080 at (0, 0)
  bool debugContext = false;   // a GL debug context: errors and high-severity messages are counted (System)
};
std::unique_ptr<Backend> CreateHeadlessBackend(const HeadlessConfig& config = {});
// SDL2 window back end; nullptr (with the reason) when no display can be opened. debugContext: as in HeadlessConfig.
std::unique_ptr<Backend> CreateSdlBackend(const char* title, uint32_t width, uint32_t height, std::string* error,
                                          bool debugContext = false);
// The headless back end with its fake window: tests drive geometry and activation through it.
class HeadlessBackend;
HeadlessBackend* AsHeadless(Backend* b);
class HeadlessBackend : public Backend {
public:
  // The user resizes the fake window: WM_SIZE (restored) with the new client size is queued.
  virtual void UserResize(uint32_t w, uint32_t h) = 0;
  virtual void UserActivate(bool active) = 0;
  // The user types or moves the mouse: a kMsgInput message carrying a copy of the raw record is queued.
  virtual void UserInput(const void* record, uint32_t size) = 0;
  virtual bool Focused() const = 0;
  virtual const HeadlessConfig& config() const = 0;
  virtual bool CursorVisible() const = 0;
  virtual bool CursorClipped(MonitorRect* rect) const = 0;
  // The window's title as it was last set (UTF-8).
  virtual const std::string& Title() const = 0;
};

// ---------------------------------------------------------------------------------------------------------------
class System {
public:
  static Result Create(Backend* backend, System** out);
  ~System();
  Backend* backend() const { return backend_; }
  uint32_t AdapterCount();
  AdapterInfo Identifier(uint32_t adapter);
  Caps GetCaps(uint32_t adapter);
  uint32_t AdapterMonitor(uint32_t adapter) { return adapter; }
  MonitorRect GetMonitorRect(uint32_t adapter);
  bool CheckFormat(uint32_t adapter, Format fmt, Usage usage, bool postPixelShaderBlending);
  uint32_t ModeCount(uint32_t adapter, Format fmt);
  DisplayMode Mode(uint32_t adapter, Format fmt, uint32_t index);
  uint32_t AvailableTextureMemMB();
  void SetAvailableTextureMemMB(uint32_t mb) { textureMemMB_ = mb; }
  Result CreateDevice(uint32_t adapter, const PresentParams& pp, const DisplayMode* fullscreen, Device** out);
  // The extended device: static (not dynamic, not render-target) default-pool objects survive a Reset.
  Result CreateDeviceEx(uint32_t adapter, const PresentParams& pp, const DisplayMode* fullscreen, Device** out);
  FaultInjection& faults() { return faults_; }
  // On a debug context: the GL errors and high-severity debug messages seen so far (each is logged as an
  // error), and the text of the last one.
  uint32_t GlErrorCount() const { return glErrors_.load(); }
  std::string LastGlError() const;

private:
  System() = default;
  static void DebugMessage(uint32_t source, uint32_t type, uint32_t id, uint32_t severity, int32_t length,
                           const char* message, const void* self);
  friend class Device;
  Result NewDevice(uint32_t adapter, const PresentParams& pp, const DisplayMode* fullscreen, bool extended, Device** out);
  Backend* backend_ = nullptr;
  uint32_t textureMemMB_ = 1024;
  FaultInjection faults_;
  Device* device_ = nullptr;   // the one live device
  Caps caps_{};                                  // read at creation on the context's thread
  std::string renderer_, vendor_, version_;
  std::atomic<uint32_t> glErrors_{0};
  mutable std::mutex glErrorMutex_;
  std::string lastGlError_;
};

class Device {
public:
  // frames and presentation
  Result BeginScene();
  Result EndScene();
  Result Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil);
  Result Present();
  DeviceStatus CheckStatus();
  Result Reset(const PresentParams& pp, const DisplayMode* fullscreen);
  Result SetMaxFrameLatency(uint32_t frames);
  void SetGammaRamp(const uint16_t red[256], const uint16_t green[256], const uint16_t blue[256]);
  const PresentParams& presentParams() const;
  uint32_t Release();   // releases the device; answers the live objects the engine still holds
  // creation
  Result CreateTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, Format f, Pool pool, Texture** out);
  Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format f, Pool pool, Texture** out);
  Result CreateVolumeTexture(uint32_t w, uint32_t h, uint32_t d, uint32_t levels, uint32_t usage, Format f, Pool pool,
                             Texture** out);
  Result CreateDepthStencil(uint32_t w, uint32_t h, Format f, Surface** out);
  Result CreateOffscreenSurface(uint32_t w, uint32_t h, Format f, Pool pool, Surface** out);
  Result CreateVertexBuffer(uint32_t bytes, uint32_t usage, Pool pool, VertexBuffer** out);
  Result CreateIndexBuffer(uint32_t bytes, uint32_t usage, Format f, Pool pool, IndexBuffer** out);
  Result CreateVertexLayout(const VertexElement* elements, uint32_t count, VertexLayout** out);
  Result CreateQuery(QueryKind kind, Query** out);
  // Compiles a complete GLSL 4.50 stage (see StageProlog/StageEpilog); the log receives compiler output.
  Result CreateProgram(Stage stage, const char* glsl, Program** out, std::string* log);
  // copies
  Result UpdateTexture(Texture* sysmemSource, Texture* destination);
  Result UpdateSurface(Surface* source, const Rect* sourceRect, Surface* destination, const Point* destPoint);
  Result GetRenderTargetData(Surface* renderTarget, Surface* sysmemDestination);
  Result EvictManaged() { return Result::Ok; }
  // state
  Result SetRenderTarget(uint32_t index, Surface* surface);
  Result SetDepthStencil(Surface* surface);
  Surface* GetRenderTarget(uint32_t index);   // borrowed
  Surface* GetDepthStencil();                 // borrowed
  Surface* BackBuffer();                      // borrowed
  Surface* AutoDepthStencil();                // borrowed, null without automatic depth
  Result SetViewport(const Viewport& vp);
  Viewport GetViewport() const;
  Result SetScissorRect(const Rect& r);
  Rect GetScissorRect() const;
  Result SetRenderState(RS state, uint32_t value);
  uint32_t GetRenderState(RS state) const;
  Result SetSamplerState(uint32_t sampler, SS state, uint32_t value);
  uint32_t GetSamplerState(uint32_t sampler, SS state) const;
  Result SetTextureStageState(uint32_t stage, TSS state, uint32_t value);
  uint32_t GetTextureStageState(uint32_t stage, TSS state) const;
  Result SetTexture(uint32_t sampler, Texture* texture);
  Texture* GetTexture(uint32_t sampler) const;
  Result SetVertexProgram(Program* p);
  Result SetFragmentProgram(Program* p);
  Program* GetVertexProgram() const;
  Program* GetFragmentProgram() const;
  Result SetVertexConstantsF(uint32_t reg, const float* data, uint32_t count);
  Result SetFragmentConstantsF(uint32_t reg, const float* data, uint32_t count);
  Result SetVertexConstantsI(uint32_t reg, const int32_t* data, uint32_t count);
  Result SetFragmentConstantsI(uint32_t reg, const int32_t* data, uint32_t count);
  Result SetVertexConstantsB(uint32_t reg, const int32_t* data, uint32_t count);
  Result SetFragmentConstantsB(uint32_t reg, const int32_t* data, uint32_t count);
  const float* VertexConstants() const;     // 512 x 4 floats
  const float* FragmentConstants() const;   // 512 x 4 floats
  Result SetVertexLayout(VertexLayout* layout);
  VertexLayout* GetVertexLayout() const;
  Result SetStream(uint32_t stream, VertexBuffer* vb, uint32_t offset, uint32_t stride);
  Result SetIndices(IndexBuffer* ib);
  Result DrawPrimitive(Prim prim, uint32_t startVertex, uint32_t primCount);
  Result DrawIndexedPrimitive(Prim prim, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                              uint32_t startIndex, uint32_t primCount);
  // threads
  bool OnRenderThread() const;
  void DrainJobs();
  // One-frame mailbox for frames made off the render thread (the intro's loading screens): any thread posts a
  // 32-bit BGRA image (rows top-down, or bottom-up when bottomUp is set); the render thread shows the newest one
  // with PresentPosted (copied to the top-left of the back buffer over a clear to black, then presented).
  void PostFrame(const uint32_t* pixels, uint32_t width, uint32_t height, bool bottomUp);
  bool PresentPosted();   // false when nothing new was posted
  // statistics, test and diagnostics
  Stats& stats();
  void ResetStats();
  // kChangeCounterCount counters the device adds its state changes to (null: none); main thread only.
  void SetChangeCounters(int32_t* counters);
  // Told of every object the device frees, once the device has dropped its own bindings of it and before the
  // object goes (render thread): state caches kept above the device forget it there, so an object made later
  // at the same address is not taken for it. Null: none.
  using ReleaseObserver = void (*)(Resource* released);
  void SetReleaseObserver(ReleaseObserver observer);
  // With the cache off every draw re-sends all state (to measure what the cache removes).
  void SetStateCacheEnabled(bool enabled);
  // Drawing of the picture, on unless switched off. Off, a draw or clear whose bound targets are all surfaces
  // of the picture (Surface::SetPicture; the back buffer and its depth are) does nothing but count as skipped,
  // a copy into such a surface does nothing, and Present and PresentPosted show nothing. Every other call works
  // as always: state, resources, uploads, locks, queries, and draws into the other surfaces.
  void SetPictureDrawing(bool on);
  bool PictureDrawing() const;
  uint32_t LiveObjectCount(Pool pool) const;
  uint32_t LiveObjectCount() const;
  FaultInjection& faults();
  System* system() const;
  Texture* FrontTexture();   // what the window shows after Present (row 0 = top)
  bool Fullscreen() const;
  bool Extended() const;

private:
  friend class System;
  friend class Resource;
  friend DeviceImpl* Impl(Device* d);
  Device() = default;
  ~Device();
  DeviceImpl* impl_ = nullptr;
};

class StateBlock {
public:
  explicit StateBlock(Device* device);
  ~StateBlock();
  void Capture();
  void Apply();

private:
  struct Data;
  Device* device_;
  std::unique_ptr<Data> data_;
};

// GLSL conventions shared by the effect compiler and hand-written programs: a program is
//   StageProlog(stage) + declarations + user code defining "void _user_main()" + StageEpilog(stage, output)
// The prolog declares the device registers (binding 2): _HalfPixel and _AlphaTest. The vertex epilogue applies
// the half-pixel shift; the fragment epilogue applies the alpha test to the named output's alpha.
std::string StageProlog(Stage stage);
std::string StageEpilog(Stage stage, const char* colorOutput = "o_Color0");
constexpr uint32_t kRegisterCount = 512;
constexpr uint32_t kVertexRegisterBinding = 0;
constexpr uint32_t kFragmentRegisterBinding = 1;
constexpr uint32_t kDeviceRegisterBinding = 2;
// Texture unit of a sampler register (0..15, 257..260 -> 16..19, 256 -> 20); -1 for none.
int SamplerUnit(uint32_t sampler);

enum class ImageFile { Jpeg, Png, Bmp };
Result SaveSurfaceToFile(const char* path, ImageFile format, Surface* surface, const Rect* rect = nullptr);
// Encoders on BGRA rows (row 0 = top), used by SaveSurfaceToFile.
bool WriteJpeg(const char* path, const uint8_t* bgra, uint32_t w, uint32_t h, uint32_t pitch, int quality);
bool WritePng(const char* path, const uint8_t* bgra, uint32_t w, uint32_t h, uint32_t pitch);
bool WriteBmp(const char* path, const uint8_t* bgra, uint32_t w, uint32_t h, uint32_t pitch);
bool ReadJpeg(const char* path, std::vector<uint8_t>* rgb, uint32_t* w, uint32_t* h);

// Window capture: a 24-bit bottom-up DIB of what the window shows (rows padded to 4 bytes).
std::vector<uint8_t> CaptureFront(Device* device, uint32_t* width, uint32_t* height, uint32_t* stride);

// Half-float helpers (tests and CPU conversions).
uint16_t FloatToHalf(float f);
float HalfToFloat(uint16_t h);

}  // namespace gfx
