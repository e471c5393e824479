#pragma once
// Shaders of the render device layer: each program (variant) is an effect created from its bytes in
// the shader's stored code block into one effect pool shared with the global effect; parameters,
// plugin and texture bindings are resolved when a shader loads; Begin selects the program by (vertex
// layout key, defines key, texture mask) and runs its pass through the effect state filter.

#include <cstdint>
#include <vector>

#include "core/system/templates/marray.h"
#include "engine/render/device.h"
#include "engine/render/shader.h"
#include "engine/render/vertexformat.h"
#include "engine/system/prototype.h"
#include "engine/system/resourcemanager.h"
#include "gfx/fx/effect.h"

// One parameter of one effect.
class TDxShaderParameter : public TShaderParameter
{
public:
    TDxShaderParameter() : handle(0), effect(nullptr) {}
    TDxShaderParameter(TName parameterName, uint32_t parameterFlags, fx::Handle h, fx::Effect* e)
        : handle(h), effect(e)
    {
        name = parameterName;
        flags = parameterFlags;
    }
    void SetTexture(TTexture* texture) override;
    void SetMatrixArray(int count, const TMatrix* matrices) override;
    void SetMatrix(const TMatrix& matrix) override;
    void SetVectorArray(int count, const TVector* vectors) override;
    void SetVector(const TVector& vector) override;
    void SetIntArray(int count, const int32_t* values) override;
    void SetInt(int value) override;

public:
    fx::Handle handle;
    fx::Effect* effect;
};

// One parameter in all effects of a shader: handle k belongs to effect k of the shader's effect run
// (null where that effect lacks the parameter).
class TDxShaderLocalParameter : public TShaderParameter
{
public:
    TDxShaderLocalParameter() : handleCount(0), handles(nullptr), effects(nullptr) {}
    ONDA_PROTOTYPE_GETTER(TDxShaderLocalParameter)
    void SetTexture(TTexture* texture) override;
    void SetMatrixArray(int count, const TMatrix* matrices) override;
    void SetMatrix(const TMatrix& matrix) override;
    void SetVectorArray(int count, const TVector* vectors) override;
    void SetVector(const TVector& vector) override;
    void SetIntArray(int count, const int32_t* values) override;
    void SetInt(int value) override;

public:
    int32_t handleCount;
    fx::Handle* handles;
    fx::Effect** effects;
};
ONDA_STORED_LAYOUT(TDxShaderLocalParameter, 24, name, 4, flags, 8, handleCount, 12, handles, 16, effects, 20);

enum : int32_t
{
    kShaderMaxPrograms = 12000,
    kShaderMaxEffects = 12000,
    kShaderMaxPluginParameters = 64000,
    kShaderMaxHandles = 140000,
    kShaderMaxPlugins = 64,
    kShaderMaxTextureBindings = 16,
    kShaderMaxPluginBindings = 12,
};

// The run-time program of one variant.
struct TDxShaderInstance
{
    struct TTextureBinding
    {
        int32_t slot;
        TDxShaderParameter* global;
    };
    struct TPluginBinding
    {
        TShaderParameterPlugin* plugin;
        TDxShaderParameter* parameter;
    };
    uint32_t samplerUseMask;
    int32_t sharedIndex;  // -1: the program's own effect
    fx::Effect* effect;
    uint8_t samplers[kShaderSlotCount];
    int32_t textureBindingCount;
    TTextureBinding textureBindings[kShaderMaxTextureBindings];  // sorted by slot
    int32_t pluginBindingCount;
    TPluginBinding pluginBindings[kShaderMaxPluginBindings];
};

class TDxShader : public TShader
{
public:
    TDxShader();
    ~TDxShader() override;
    ONDA_PROTOTYPE_GETTER(TDxShader)

    // TResource
    int GetDeviceFlag() override { return 1; }
    void OnResourceLoad() override;
    void OnResourceUnload() override;
    void OnDeviceLost() override;
    void OnDeviceReset() override;
    void OnResourceData(int, int) override {}

    // TShader
    void Begin(TRenderObject* renderObject, const TVertexFormat* layout, TMaterial* material) override;
    void End() override;

    // The program instance for a draw (fatal "unlinked shader ..." when the data has none).
    TDxShaderInstance* _Compile(const TVertexFormat* layout, uint32_t materialMask, TRenderObject* renderObject);
    TDxShaderInstance* _Compile(TName layoutKey, uint32_t materialMask, TRenderObject* renderObject);
    void _Prepare(TDxShaderInstance* instance, int program, const void* bytes, uint32_t size);
    // Inflates the stored code block (null: not readable) and prepares every program of a checked record.
    void _LoadPrograms(const void* stored);
    // Clears the run-time fields of a loaded record (meaningless in stored data); false (logged) when
    // the record's counts are out of range, which are then emptied.
    bool _CheckRecord();
    void _ClearRunTime();
};

class TDxShaderManager : public TShaderManager, public TDeviceMethods, public TResourceMethods, public TClusterMethods
{
public:
    TDxShaderManager();
    ~TDxShaderManager() override;

    // TManager
    void BeginManager() override;
    void EndManager() override;
    // TClusterManager
    int SetArray(int classId, void* elements, int count) override;
    int GetSectionCount() override { return 2; }
    int GetSectionsSize() override { return 0; }
    int GetSection(int index, void** data, int* size) override;
    int SetSection(int index, void* data, int size) override;
    // TDeviceMethods
    void OnDeviceReset() override;
    void OnDeviceCreate() override;
    void OnDeviceDestroy() override;
    // TClusterMethods
    void OnClusterLoad() override;

    // TShaderManager
    int GetShaderCount() override { return shaders.GetCount(); }
    TShader* GetShader(int index) override { return shaders[index]; }
    TShader* CreateShader(TName shaderName) override;
    TShader* FindShader(TName shaderName) override;
    int GetGlobalParameterCount() override { return globals.GetCount(); }
    TShaderParameter* GetGlobalParameter(int index) override { return &globals[index].value; }
    TShaderParameter* FindGlobalParameter(TName parameterName) override;
    void ApplyGlobalParameters() override;
    void Rebuild() override;
    void DropClearedTextures() override;

    void _PrepareGlobalParameters();
    // The global parameter of that name (entered empty when unknown; null when the set is full).
    TDxShaderParameter* _GlobalParameter(TName parameterName);
    // Points the plugins and the texture bindings of every loaded program at their global parameters
    // again, by name: entries of the sorted set move whenever it changes.
    void _RebindGlobals();
    TShaderParameterPlugin* _FindPlugin(TName pluginName);
    // Room for count handles / effects (fatal when the store is full).
    fx::Handle* _TakeHandles(int count);
    fx::Effect** _TakeEffects(int count);
    TDxShaderParameter* _TakeParameter(TName parameterName, fx::Handle handle, fx::Effect* effect);
    void _ReturnParameter(TDxShaderParameter* parameter);
    TDxShaderInstance* _TakeInstance();
    void _ReturnInstance(TDxShaderInstance* instance);
    // The content build writes these as the two sections (the engine only reads them).
    void SetSectionsToWrite(const std::vector<uint8_t>& parameterSet, const std::vector<uint8_t>& globalEffect);
    void StopWritingSections();

public:
    struct TPluginEntry
    {
        TName key;
        TShaderParameterPlugin* plugin;
        TDxShaderParameter* bound;
    };
    MArray<TDxShader, 1, 1024> shaders;
    SSet<TPluginEntry, kShaderMaxPlugins, TName, 0> plugins;
    SSet<TMapKey<TName, TDxShaderParameter>, kShaderMaxGlobalParameters, TName, 1> globals;
    fx::EffectPool* pool;
    fx::Effect* globalEffect;
    std::vector<uint8_t> globalEffectData;  // kept for re-creation
    std::vector<fx::Effect*> effectList;    // runs of the shaders (room for kShaderMaxEffects)
    int32_t effectListCount;
    std::vector<fx::Handle> handleStore;    // room for kShaderMaxHandles
    int32_t handleCount;
    int32_t instanceCount;
    int32_t parameterCount;
    std::vector<uint8_t> sectionsToWrite[2];
    bool writingSections;
    // Statistics of Begin: plugin writes.
    uint32_t pluginWrites;
};

extern TDxShaderManager* gDxShaderManager;

// The default vertex layout global parameters are written with.
const TVertexFormat* ShaderDefaultLayout();
