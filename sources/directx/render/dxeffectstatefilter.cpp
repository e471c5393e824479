/*
 * Remembers what was last sent to the device and drops calls that would set the same thing again.
 * State and texture setters look up a record, let _Change update and queue it, and let _Apply send
 * it; Flush later walks that queue and returns states no longer in use to their defaults.
 * Programs, float constants, streams, indices and render targets are compared with plain cached
 * copies. The cache is right only while device changes go through this object and released objects
 * are reported to OnRelease. Get builds the single instance on demand.
 */
#include "directx/render/dxeffectstatefilter.h"

#include <bit>
#include <cstring>
#include <new>

#include "directx/render/dxdevice.h"

namespace
{
using RS = gfx::RS;
using SS = gfx::SS;
using TSS = gfx::TSS;
using D = TDxStateDescriptor;

// Float states travel as raw bits in a 32-bit value: 1.0f becomes 0x3F800000, not 1.
constexpr uint32_t F(float v)
{
    return std::bit_cast<uint32_t>(v);
}

#define RSD(state, value) {D::kRenderState, uint32_t(RS::state), #state, value}
// The constructor puts each row at renderStates[code], so the order here is free, but a code must
// stay below kFilterRenderStates because that index is not checked. The default is both the first
// cached value and the value Flush goes back to.
const TDxStateDescriptor kRenderStateDefaults[] = {
    RSD(ZEnable, 1), RSD(FillMode, 3), RSD(ShadeMode, 2), RSD(ZWriteEnable, 1), RSD(AlphaTestEnable, 0),
    RSD(LastPixel, 1), RSD(SrcBlend, 2), RSD(DestBlend, 1), RSD(CullMode, 3), RSD(ZFunc, 4), RSD(AlphaRef, 0),
    RSD(AlphaFunc, 8), RSD(DitherEnable, 0), RSD(AlphaBlendEnable, 0), RSD(FogEnable, 0), RSD(SpecularEnable, 0),
    RSD(FogColor, 0), RSD(FogTableMode, 0), RSD(FogStart, F(0.0f)), RSD(FogEnd, F(1.0f)), RSD(FogDensity, F(1.0f)),
    RSD(RangeFogEnable, 0), RSD(StencilEnable, 0), RSD(StencilFail, 1), RSD(StencilZFail, 1), RSD(StencilPass, 1),
    RSD(StencilFunc, 8), RSD(StencilRef, 0), RSD(StencilMask, 0xFFFFFFFF), RSD(StencilWriteMask, 0xFFFFFFFF),
    RSD(TextureFactor, 0xFFFFFFFF), RSD(Clipping, 1), RSD(Lighting, 1), RSD(Ambient, 0), RSD(FogVertexMode, 0),
    RSD(ColorVertex, 1), RSD(LocalViewer, 1), RSD(NormalizeNormals, 0), RSD(DiffuseMaterialSource, 1),
    RSD(SpecularMaterialSource, 2), RSD(AmbientMaterialSource, 0), RSD(EmissiveMaterialSource, 0),
    RSD(VertexBlend, 0), RSD(ClipPlaneEnable, 0), RSD(PointSize, F(1.0f)), RSD(PointSizeMin, F(1.0f)),
    RSD(PointSpriteEnable, 0), RSD(PointScaleEnable, 0), RSD(PointScaleA, F(1.0f)), RSD(PointScaleB, F(0.0f)),
    RSD(PointScaleC, F(0.0f)), RSD(MultiSampleAntiAlias, 1), RSD(MultiSampleMask, 0xFFFFFFFF),
    RSD(PatchEdgeStyle, 0), RSD(DebugMonitorToken, 0), RSD(PointSizeMax, F(8192.0f)),
    RSD(IndexedVertexBlendEnable, 0), RSD(ColorWriteEnable, 15), RSD(TweenFactor, F(0.0f)), RSD(BlendOp, 1),
    RSD(PositionDegree, 3), RSD(NormalDegree, 1), RSD(ScissorTestEnable, 0), RSD(SlopeScaleDepthBias, F(0.0f)),
    RSD(AntiAliasedLineEnable, 0), RSD(MinTessellationLevel, F(1.0f)), RSD(MaxTessellationLevel, F(1.0f)),
    RSD(TwoSidedStencilMode, 0), RSD(CcwStencilFail, 1), RSD(CcwStencilZFail, 1), RSD(CcwStencilPass, 1),
    RSD(CcwStencilFunc, 8), RSD(ColorWriteEnable1, 15), RSD(ColorWriteEnable2, 15), RSD(ColorWriteEnable3, 15),
    RSD(BlendFactor, 0xFFFFFFFF), RSD(SrgbWriteEnable, 0), RSD(DepthBias, F(0.0f)),
    RSD(SeparateAlphaBlendEnable, 0), RSD(SrcBlendAlpha, 2), RSD(DestBlendAlpha, 1), RSD(BlendOpAlpha, 1),
};
#undef RSD

// Wrap0..Wrap7 (128..135) and Wrap8..Wrap15 (198..205).
const char* const kWrapNames[16] = {"Wrap0", "Wrap1", "Wrap2",  "Wrap3",  "Wrap4",  "Wrap5",  "Wrap6",  "Wrap7",
                                    "Wrap8", "Wrap9", "Wrap10", "Wrap11", "Wrap12", "Wrap13", "Wrap14", "Wrap15"};
// Filled by the constructor, hence not const. Records keep pointers into it, so it needs static
// lifetime.
TDxStateDescriptor sWrapDefaults[16];

#define SSD(state, value) {D::kSamplerState, uint32_t(SS::state), #state, value}
// The sampler rows share these descriptors; the current value lives in each record.
const TDxStateDescriptor kSamplerDefaults[] = {
    SSD(AddressU, 1),     SSD(AddressV, 1),      SSD(AddressW, 1),      SSD(BorderColor, 0),
    SSD(MagFilter, 1),    SSD(MinFilter, 1),     SSD(MipFilter, 0),     SSD(MipLodBias, 0),
    SSD(MaxMipLevel, 0),  SSD(MaxAnisotropy, 1), SSD(SrgbTexture, 0),   SSD(ElementIndex, 0),
};
// Every code without a descriptor of its own.
const TDxStateDescriptor kPlaceholder = SSD(DMapOffset, 0);
#undef SSD

#define TSD(state, value) {D::kStageState, uint32_t(TSS::state), #state, value}
const TDxStateDescriptor kStageDefaults[] = {
    TSD(ColorOp, 4),          TSD(ColorArg1, 2),         TSD(ColorArg2, 1),        TSD(AlphaOp, 2),
    TSD(AlphaArg1, 2),        TSD(AlphaArg2, 1),         TSD(BumpEnvMat00, F(0.0f)), TSD(BumpEnvMat01, F(0.0f)),
    TSD(BumpEnvMat10, F(0.0f)), TSD(BumpEnvMat11, F(0.0f)), TSD(TexCoordIndex, 0),  TSD(BumpEnvLScale, F(0.0f)),
    TSD(BumpEnvLOffset, F(0.0f)), TSD(TextureTransformFlags, 0), TSD(ColorArg0, 1), TSD(AlphaArg0, 1),
    TSD(ResultArg, 1),        TSD(Constant, 0),
};
#undef TSD

// One descriptor serves the texture records, which are told apart by their index. Its default of 0
// is a null texture, so Flush unbinds a texture that is no longer set.
const TDxStateDescriptor kTextureDescriptor = {D::kTexture, 0, "Texture", 0};

// Texture-record and sampler-table index of a sampler register (-1 outside).
int SamplerIndex(uint32_t sampler)
{
    if (sampler < gfx::kPixelSamplers)
        return int(sampler);
    // The registers from kSamplerDMap to the last vertex sampler follow directly after the pixel
    // samplers: kSamplerDMap gets index kPixelSamplers, and kSamplerDMap + 1 the index after it.
    if (sampler >= gfx::kSamplerDMap && sampler <= gfx::kSamplerVertex0 + gfx::kSamplerVertexCount - 1)
        return int(sampler - gfx::kSamplerDMap) + int(gfx::kPixelSamplers);
    return -1;
}
// Inverse of SamplerIndex, turning a table index back into the register the device expects. The
// index is not checked.
uint32_t SamplerOfIndex(int index)
{
    return index < int(gfx::kPixelSamplers) ? uint32_t(index) : gfx::kSamplerDMap + uint32_t(index) - gfx::kPixelSamplers;
}

// Static storage lets Get and Free decide when the object begins and ends, without a heap
// allocation. The alignment is required for placement new.
alignas(TDxEffectStateFilter) unsigned char sStorage[sizeof(TDxEffectStateFilter)];
TDxEffectStateFilter* sFilter = nullptr;
}  // namespace

TDxEffectStateFilter::TDxEffectStateFilter()
{
    for (int i = 0; i < 8; ++i)
    {
        sWrapDefaults[i] = {D::kRenderState, uint32_t(RS::Wrap0) + uint32_t(i), kWrapNames[i], 0};
        sWrapDefaults[8 + i] = {D::kRenderState, uint32_t(RS::Wrap8) + uint32_t(i), kWrapNames[8 + i], 0};
    }
    // Each code first gets the placeholder and is then given its own descriptor if a table has
    // one. No record is left with a null descriptor, which Reset and Flush rely on.
    for (uint32_t i = 0; i < kFilterRenderStates; ++i)
        renderStates[i] = {&kPlaceholder, 0, 0, 0, 0};
    for (const TDxStateDescriptor& d : kRenderStateDefaults)
        renderStates[d.code].descriptor = &d;
    for (const TDxStateDescriptor& d : sWrapDefaults)
        renderStates[d.code].descriptor = &d;
    for (uint32_t s = 0; s < kFilterSamplers; ++s)
    {
        // The record stores the device's sampler number, not the row: row 3 keeps 3, while row 17
        // stores kSamplerDMap + 1.
        for (uint32_t t = 0; t < kFilterSamplerStates; ++t)
            samplerStates[s][t] = {&kPlaceholder, 0, s < 16 ? s : gfx::kSamplerDMap + s - 16, 0, 0};
        for (const TDxStateDescriptor& d : kSamplerDefaults)
            samplerStates[s][d.code].descriptor = &d;
    }
    for (uint32_t s = 0; s < kFilterStages; ++s)
    {
        for (uint32_t t = 0; t < kFilterStageStates; ++t)
            stageStates[s][t] = {&kPlaceholder, 0, s, 0, 0};
        for (const TDxStateDescriptor& d : kStageDefaults)
            stageStates[s][d.code].descriptor = &d;
    }
    for (int i = 0; i < kFilterTextures; ++i)
        textures[i] = {&kTextureDescriptor, 0, SamplerOfIndex(i), 0, 0};
    // Has to come last, since it reads the default through each record's descriptor.
    Reset();
}

TDxEffectStateFilter* TDxEffectStateFilter::Get()
{
    if (!sFilter)
        sFilter = ::new (static_cast<void*>(sStorage)) TDxEffectStateFilter();
    return sFilter;
}

// A later Get builds a fresh filter in the same storage, with the cache back at defaults.
void TDxEffectStateFilter::Free()
{
    if (!sFilter)
        return;
    sFilter->~TDxEffectStateFilter();
    sFilter = nullptr;
}

// Changes the cache and sends nothing, so it fits only a device that is itself in its default
// state: no objects bound and float constants at zero. Otherwise the first call that sets a
// default would be dropped as already done.
void TDxEffectStateFilter::Reset()
{
    vertexProgram = nullptr;
    fragmentProgram = nullptr;
    declaration = nullptr;
    indices = nullptr;
    memset(renderTargets, 0, sizeof(renderTargets));
    memset(streams, 0, sizeof(streams));
    memset(vertexConstants, 0, sizeof(vertexConstants));
    memset(fragmentConstants, 0, sizeof(fragmentConstants));
    auto reset = [](TDxStateRecord& r) {
        r.value = r.descriptor->defaultValue;
        r.pending = 0;
        r.untouched = 0;
    };
    for (TDxStateRecord& r : renderStates)
        reset(r);
    for (auto& sampler : samplerStates)
        for (TDxStateRecord& r : sampler)
            reset(r);
    for (auto& stage : stageStates)
        for (TDxStateRecord& r : stage)
            reset(r);
    for (int i = 0; i < kFilterTextures; ++i)
    {
        reset(textures[i]);
        textures[i].index = SamplerOfIndex(i);
    }
    // Matches the pending flags cleared above; emptying the list without clearing the flags would
    // keep those records from being queued again.
    pendingCount = 0;
    beginPass = 0;
}

// ---------------------------------------------------------------------------
// Filtered states

TDxStateRecord* TDxEffectStateFilter::_Sampler(uint32_t sampler, gfx::SS state)
{
    // Numbers below 256 are taken as table rows directly, larger ones go through SamplerIndex. A
    // row or state outside the table gives null, and the setter then ignores the call.
    const int index = sampler < 256 ? int(sampler) : SamplerIndex(sampler);
    if (index < 0 || index >= kFilterSamplers || uint32_t(state) >= kFilterSamplerStates)
        return nullptr;
    return &samplerStates[index][uint32_t(state)];
}

TDxStateRecord* TDxEffectStateFilter::_Stage(uint32_t stage, gfx::TSS state)
{
    if (stage >= kFilterStages || uint32_t(state) >= kFilterStageStates)
        return nullptr;
    return &stageStates[stage][uint32_t(state)];
}

TDxStateRecord* TDxEffectStateFilter::_Texture(uint32_t sampler)
{
    const int index = SamplerIndex(sampler);
    return index < 0 ? nullptr : &textures[index];
}

// Returns true when the device has to be told. A record is queued on its first change and the
// pending flag keeps it from being queued twice, so pendingCount cannot exceed the number of
// records.
bool TDxEffectStateFilter::_Change(TDxStateRecord* record, uintptr_t value)
{
    // Cleared even when the value is the same, because setting a state again shows it is still in
    // use and Flush must not restore it.
    record->untouched = 0;
    if (record->value == value)
        return false;
    record->value = value;
    if (!record->pending)
    {
        record->pending = 1;
        pending[pendingCount++] = record;
    }
    return true;
}

void TDxEffectStateFilter::_Apply(const TDxStateRecord* record)
{
    gfx::Device* device = __GetDxDevice();
    if (!device)
        return;
    // The table the record lives in says how it reaches the device: records of codes without a
    // descriptor of their own share the placeholder, whatever table they belong to.
    const uint32_t value = uint32_t(record->value);
    // Render states take their code from the record's position in the table, not from the
    // descriptor, whose code would be wrong for the placeholder.
    if (record >= renderStates && record < renderStates + kFilterRenderStates)
    {
        ++counters.renderStates;
        device->SetRenderState(RS(uint16_t(record - renderStates)), value);
    }
    else if (record >= &samplerStates[0][0] && record < &samplerStates[0][0] + kFilterSamplers * kFilterSamplerStates)
    {
        // The table is treated as one flat run of records: an offset of 2 * kFilterSamplerStates +
        // 5 is state 5 in row 2. The remainder gives the state, and the stored index gives the
        // sampler.
        const size_t offset = size_t(record - &samplerStates[0][0]);
        ++counters.samplerStates;
        device->SetSamplerState(record->index, SS(uint8_t(offset % kFilterSamplerStates)), value);
    }
    else if (record >= &stageStates[0][0] && record < &stageStates[0][0] + kFilterStages * kFilterStageStates)
    {
        const size_t offset = size_t(record - &stageStates[0][0]);
        ++counters.stageStates;
        device->SetTextureStageState(record->index, TSS(uint8_t(offset % kFilterStageStates)), value);
    }
    else
    {
        ++counters.textures;
        // Uses the full record value, since a pointer may not fit the 32-bit copy used for the
        // other tables.
        device->SetTexture(record->index, reinterpret_cast<gfx::Texture*>(record->value));
    }
}

void TDxEffectStateFilter::OnRelease(gfx::Resource* released)
{
    // Tests sFilter instead of calling Get, so releasing an object does not create a filter.
    if (sFilter && released)
        sFilter->_Forget(released);
}

// A new object may be created at the address of a released one. With the old pointer still cached,
// setting the new object would look like no change and be dropped.
void TDxEffectStateFilter::_Forget(const gfx::Resource* released)
{
    // A forgotten entry holds null: the next setting of any object reaches the device.
    for (TDxStateRecord& record : textures)
        if (record.value == reinterpret_cast<uintptr_t>(released))
            record.value = 0;
    // A surface is also forgotten when the object that contains it goes away. This reads the
    // cached surface, so the report has to arrive while that surface still exists.
    for (gfx::Surface*& surface : renderTargets)
        if (surface && (surface == released || surface->container() == released))
            surface = nullptr;
    if (vertexProgram == released)
        vertexProgram = nullptr;
    if (fragmentProgram == released)
        fragmentProgram = nullptr;
    if (declaration == released)
        declaration = nullptr;
    if (indices == released)
        indices = nullptr;
    // Offset and stride are cleared with the buffer, which puts the stream back to its state after
    // Reset.
    for (auto& stream : streams)
        if (stream.buffer == released)
            stream = {nullptr, 0, 0};
}

void TDxEffectStateFilter::SetRenderState(gfx::RS state, uint32_t value)
{
    // Codes past the table are ignored, not forwarded. Codes inside it without a descriptor still
    // work through the placeholder, with a default of 0.
    if (uint32_t(state) >= kFilterRenderStates)
        return;
    TDxStateRecord* record = &renderStates[uint32_t(state)];
    if (_Change(record, value))
        _Apply(record);
}

void TDxEffectStateFilter::SetSamplerState(uint32_t sampler, gfx::SS state, uint32_t value)
{
    TDxStateRecord* record = _Sampler(sampler, state);
    if (record && _Change(record, value))
        _Apply(record);
}

void TDxEffectStateFilter::SetTextureStageState(uint32_t stage, gfx::TSS state, uint32_t value)
{
    TDxStateRecord* record = _Stage(stage, state);
    if (record && _Change(record, value))
        _Apply(record);
}

void TDxEffectStateFilter::SetTexture(uint32_t sampler, gfx::Texture* texture)
{
    // While beginPass is set the call is dropped before it reaches the record, so the cache keeps
    // the earlier texture.
    if (beginPass)
        return;
    TDxStateRecord* record = _Texture(sampler);
    if (record && _Change(record, reinterpret_cast<uintptr_t>(texture)))
        _Apply(record);
}

// Gives each queued state one flush of grace. A state set before the first Flush is only marked
// there; if nothing sets it again before the second Flush, it goes back to its default. States set
// between flushes therefore stay on the device without being sent again.
void TDxEffectStateFilter::Flush()
{
    for (int i = 0; i < pendingCount;)
    {
        TDxStateRecord* record = pending[i];
        if (!record->untouched)
        {
            record->untouched = 1;
            ++i;
            continue;
        }
        // The last entry moves into the freed slot and i stays where it is, so the moved record is
        // examined next. With entries A, B, C and A removed, the list becomes C, B and C is
        // checked at position 0.
        pending[i] = pending[--pendingCount];
        record->pending = 0;
        record->untouched = 0;
        // A state already back at its default leaves the queue without a device call.
        if (record->value != record->descriptor->defaultValue)
        {
            record->value = record->descriptor->defaultValue;
            ++counters.restored;
            _Apply(record);
        }
    }
}

// ---------------------------------------------------------------------------
// Shaders and constants

void TDxEffectStateFilter::SetVertexProgram(gfx::Program* program)
{
    if (program == vertexProgram)
        return;
    // Cached before the device is asked for, so the cache follows the request even when there is
    // no device.
    vertexProgram = program;
    ++counters.shaders;
    if (gfx::Device* device = __GetDxDevice())
        device->SetVertexProgram(program);
}

void TDxEffectStateFilter::SetFragmentProgram(gfx::Program* program)
{
    if (program == fragmentProgram)
        return;
    fragmentProgram = program;
    ++counters.shaders;
    if (gfx::Device* device = __GetDxDevice())
        device->SetFragmentProgram(program);
}

// Returns true when the caller has to send the range. One differing bit sends the whole range, not
// just the changed registers.
bool TDxEffectStateFilter::_Constants(float* cache, uint32_t reg, const float* data, uint32_t count)
{
    // Written as a subtraction because reg + count could wrap around for large values.
    if (reg >= gfx::kRegisterCount || count > gfx::kRegisterCount - reg)
        return true;  // outside the cache: forwarded as it is
    // A register is four floats, or 16 bytes, so 3 registers compare 48 bytes, starting at float
    // reg * 4. A count of zero compares equal and sends nothing.
    const size_t bytes = size_t(count) * 16;
    // Compares bits, not numbers: 0.0f and -0.0f count as different and are sent.
    if (memcmp(cache + reg * 4, data, bytes) == 0)
        return false;
    memcpy(cache + reg * 4, data, bytes);
    return true;
}

void TDxEffectStateFilter::SetVertexConstantsF(uint32_t reg, const float* data, uint32_t count)
{
    if (!_Constants(vertexConstants, reg, data, count))
        return;
    ++counters.constants;
    if (gfx::Device* device = __GetDxDevice())
        device->SetVertexConstantsF(reg, data, count);
}

void TDxEffectStateFilter::SetFragmentConstantsF(uint32_t reg, const float* data, uint32_t count)
{
    if (!_Constants(fragmentConstants, reg, data, count))
        return;
    ++counters.constants;
    if (gfx::Device* device = __GetDxDevice())
        device->SetFragmentConstantsF(reg, data, count);
}

// Integer and boolean constants have no cache, so these calls go to the device each time, repeated
// values included.
void TDxEffectStateFilter::SetVertexConstantsI(uint32_t reg, const int32_t* data, uint32_t count)
{
    ++counters.constants;
    if (gfx::Device* device = __GetDxDevice())
        device->SetVertexConstantsI(reg, data, count);
}

void TDxEffectStateFilter::SetFragmentConstantsI(uint32_t reg, const int32_t* data, uint32_t count)
{
    ++counters.constants;
    if (gfx::Device* device = __GetDxDevice())
        device->SetFragmentConstantsI(reg, data, count);
}

void TDxEffectStateFilter::SetVertexConstantsB(uint32_t reg, const int32_t* data, uint32_t count)
{
    ++counters.constants;
    if (gfx::Device* device = __GetDxDevice())
        device->SetVertexConstantsB(reg, data, count);
}

void TDxEffectStateFilter::SetFragmentConstantsB(uint32_t reg, const int32_t* data, uint32_t count)
{
    ++counters.constants;
    if (gfx::Device* device = __GetDxDevice())
        device->SetFragmentConstantsB(reg, data, count);
}

// ---------------------------------------------------------------------------
// Declarations, streams, indices, render targets

void TDxEffectStateFilter::SetVertexDeclaration(gfx::VertexLayout* layout)
{
    if (layout == declaration)
        return;
    // Layouts are compared by pointer, so two equal layouts in different objects still cause a
    // device call.
    declaration = layout;
    if (gfx::Device* device = __GetDxDevice())
        device->SetVertexLayout(layout);
}

void TDxEffectStateFilter::SetStreamSource(uint32_t stream, gfx::VertexBuffer* buffer, uint32_t offset, uint32_t stride)
{
    // Buffer, offset and stride must all match for the call to be dropped. A stream number beyond
    // the cache is forwarded without filtering.
    if (stream < kFilterStreams)
    {
        auto& s = streams[stream];
        if (s.buffer == buffer && s.offset == offset && s.stride == stride)
            return;
        s.buffer = buffer;
        s.offset = offset;
        s.stride = stride;
    }
    if (gfx::Device* device = __GetDxDevice())
        device->SetStream(stream, buffer, offset, stride);
}

void TDxEffectStateFilter::SetIndices(gfx::IndexBuffer* buffer)
{
    if (buffer == indices)
        return;
    indices = buffer;
    if (gfx::Device* device = __GetDxDevice())
        device->SetIndices(buffer);
}

void TDxEffectStateFilter::SetRenderTarget(uint32_t index, gfx::Surface* surface)
{
    // Unlike streams, an index beyond the cache is ignored and not forwarded.
    if (index >= kFilterRenderTargets || renderTargets[index] == surface)
        return;
    renderTargets[index] = surface;
    ++counters.renderTargets;
    if (gfx::Device* device = __GetDxDevice())
        device->SetRenderTarget(index, surface);
}
