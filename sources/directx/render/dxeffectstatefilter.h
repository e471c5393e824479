#pragma once
// The effect state filter: the one object through which the engine and the effects set device state.
// It drops every change to a value the device already has and, at each flush (after an effect pass
// has been applied), restores to its default every state and texture that earlier passes changed
// and the current pass did not set.

#include <cstdint>

#include "gfx/fx/effect.h"
#include "gfx/gfx.h"

enum
{
    kFilterRenderStates = 256,
    kFilterSamplers = 32,
    kFilterSamplerStates = 14,
    kFilterStages = 16,
    kFilterStageStates = 34,
    kFilterTextures = 21,  // samplers 0..15, 256 (displacement map), 257..260 (vertex samplers)
    kFilterStreams = 16,
    kFilterRenderTargets = 4,
    kFilterRecordCount = kFilterRenderStates + kFilterSamplers * kFilterSamplerStates +
                         kFilterStages * kFilterStageStates + kFilterTextures,
};

// How a record is restored.
struct TDxStateDescriptor
{
    enum Kind : int32_t
    {
        kRenderState = 0,
        kSamplerState = 1,
        kStageState = 2,
        kTexture = 3,
    };
    int32_t kind;
    uint32_t code;
    const char* name;
    uint32_t defaultValue;
};

struct TDxStateRecord
{
    const TDxStateDescriptor* descriptor;
    uintptr_t value;  // state value, or the texture
    uint32_t index;   // sampler or stage number
    uint8_t untouched;
    uint8_t pending;
};

// Changes the filter forwarded to the device.
struct TDxEffectStateFilterCounters
{
    uint32_t renderStates;
    uint32_t samplerStates;
    uint32_t stageStates;
    uint32_t textures;
    uint32_t shaders;
    uint32_t constants;
    uint32_t renderTargets;
    uint32_t restored;  // of them, restorations by Flush
};

class TDxEffectStateFilter : public fx::IStateManager
{
public:
    // The single filter (created and reset on first use).
    static TDxEffectStateFilter* Get();
    // Frees the filter (device finalisation).
    static void Free();
    // The device's release observer: a freed object leaves every cache of the filter (textures, render
    // targets of its levels, shaders, declaration, streams, indices).
    static void OnRelease(gfx::Resource* released);

    // Clears every cache and makes each state record hold its default.
    void Reset();
    // Restores the records no pass has set since the previous flush.
    void Flush();
    void SetBeginPass(int flag) { beginPass = flag; }
    int GetPendingCount() const { return pendingCount; }
    const TDxEffectStateFilterCounters& GetCounters() const { return counters; }
    void ResetCounters() { counters = TDxEffectStateFilterCounters{}; }

    // The effect state manager.
    void SetRenderState(gfx::RS state, uint32_t value) override;
    void SetSamplerState(uint32_t sampler, gfx::SS state, uint32_t value) override;
    void SetTextureStageState(uint32_t stage, gfx::TSS state, uint32_t value) override;
    void SetTexture(uint32_t sampler, gfx::Texture* texture) override;
    void SetVertexProgram(gfx::Program* program) override;
    void SetFragmentProgram(gfx::Program* program) override;
    void SetVertexConstantsF(uint32_t reg, const float* data, uint32_t count) override;
    void SetFragmentConstantsF(uint32_t reg, const float* data, uint32_t count) override;
    void SetVertexConstantsI(uint32_t reg, const int32_t* data, uint32_t count) override;
    void SetFragmentConstantsI(uint32_t reg, const int32_t* data, uint32_t count) override;
    void SetVertexConstantsB(uint32_t reg, const int32_t* data, uint32_t count) override;
    void SetFragmentConstantsB(uint32_t reg, const int32_t* data, uint32_t count) override;

    // The engine's own forms.
    void SetVertexDeclaration(gfx::VertexLayout* layout);
    void SetStreamSource(uint32_t stream, gfx::VertexBuffer* buffer, uint32_t offset, uint32_t stride);
    void SetIndices(gfx::IndexBuffer* buffer);
    void SetRenderTarget(uint32_t index, gfx::Surface* surface);

private:
    TDxEffectStateFilter();
    // The record of a sampler's state, texture or stage state (null outside the tables).
    TDxStateRecord* _Sampler(uint32_t sampler, gfx::SS state);
    TDxStateRecord* _Stage(uint32_t stage, gfx::TSS state);
    TDxStateRecord* _Texture(uint32_t sampler);
    // Steps 2 to 4 of a filtered change: true when the value must reach the device.
    bool _Change(TDxStateRecord* record, uintptr_t value);
    void _Apply(const TDxStateRecord* record);
    void _Forget(const gfx::Resource* released);
    bool _Constants(float* cache, uint32_t reg, const float* data, uint32_t count);

    gfx::Program* vertexProgram;
    gfx::Program* fragmentProgram;
    gfx::VertexLayout* declaration;
    gfx::IndexBuffer* indices;
    gfx::Surface* renderTargets[kFilterRenderTargets];
    struct
    {
        gfx::VertexBuffer* buffer;
        uint32_t offset;
        uint32_t stride;
    } streams[kFilterStreams];
    TDxStateRecord renderStates[kFilterRenderStates];
    TDxStateRecord samplerStates[kFilterSamplers][kFilterSamplerStates];
    TDxStateRecord stageStates[kFilterStages][kFilterStageStates];
    TDxStateRecord textures[kFilterTextures];
    float vertexConstants[gfx::kRegisterCount * 4];
    float fragmentConstants[gfx::kRegisterCount * 4];
    // Room for every record: the list never overflows.
    TDxStateRecord* pending[kFilterRecordCount];
    int32_t pendingCount;
    int32_t beginPass;
    TDxEffectStateFilterCounters counters;
};
