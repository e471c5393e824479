#pragma once
// Shaders: resources that hold one effect program per variant (vertex layout, defines, texture slots in
// use), their local parameters, 22 texture slots and defines; shader parameters, the parameter plugins
// that write engine values into them, and the shader manager ("Shader"). The records are stored raw in
// repositories: their layout is part of the repository format.

#include <cstddef>
#include <cstdint>

#include "core/math/matrix.h"
#include "core/system/plugin.h"
#include "core/system/templates/sset.h"
#include "engine/system/manager.h"
#include "engine/system/resource.h"

class TTexture;
class TMaterial;
class TRenderObject;
class TVertexFormat;
class TShader;

enum : int32_t
{
    kShaderParameterClassId = 33,
    kShaderProgramDataClassId = 34,
    kShaderClassId = 35,
    kShaderRecordSize = 964,
    kShaderSlotCount = 22,
    kShaderMaxLocalParameters = 24,
    kShaderMaxDefines = 8,
    kShaderMaxGlobalParameters = 32,
};

// Parameter flags.
enum : uint32_t
{
    kShaderParameterPlugin = 0x2,  // a plugin of the parameter's name writes its value
};

// The effect parameter name of a texture slot ("Color0" .. "User15"), its sampler parameter name and
// the word of diagnostic slot lists ("color0" .. "user15"); null outside 0..21.
const char* ShaderSlotName(int slot);
const char* ShaderSlotSamplerName(int slot);
const char* ShaderSlotWord(int slot);
// " color0 normal0 ..." for the set bits of a mask (empty for 0), written into text (at least 200 bytes).
const char* _SlotList(uint32_t mask, char* text, int size);

// An effect parameter: written with the typed setters.
class TShaderParameter
{
public:
    TShaderParameter() : name(), flags(0) {}
    virtual ~TShaderParameter() {}
    virtual void SetTexture(TTexture* texture) = 0;
    virtual void SetMatrixArray(int count, const TMatrix* matrices) = 0;
    virtual void SetMatrix(const TMatrix& matrix) = 0;
    virtual void SetVectorArray(int count, const TVector* vectors) = 0;
    virtual void SetVector(const TVector& vector) = 0;
    virtual void SetIntArray(int count, const int32_t* values) = 0;
    virtual void SetInt(int value) = 0;

public:
    TName name;
    uint32_t flags;
};

// Writes one engine value into a parameter before a draw; global parameters are written with a null
// render object, shader and material and the built-in default vertex layout.
class TShaderParameterPlugin : public TPlugin
{
public:
    virtual void Set(TRenderObject* renderObject, TShader* shader, TShaderParameter* parameter, TMaterial* material,
                     const TVertexFormat* layout) = 0;
};

// Registers a plugin class under its class name for the interface "TShaderParameterPlugin".
#define ONDA_SHADER_PLUGIN(Impl) ONDA_REGISTER_PLUGIN(Impl, TShaderParameterPlugin)

// Per-draw object values that mesh draws write and the object plugins read.
struct TShaderObjectState
{
    TMatrix objectMatrix;
    int32_t instanceCount;
    const TMatrix* instanceMatrices;
    const TVector* instanceColors;
};
extern TShaderObjectState gShaderObjectState;

// True while the viewport manager has a current viewport; the camera plugins write only then. The
// viewport manager sets it around its viewport's rendering.
extern int32_t gShaderViewportRendering;

// Texts of the draw's render object for the "unlinked shader" diagnostic: the mesh data's name (empty
// for a render object that is no mesh) and the node's name (empty without a node).
void __RenderObjectNames(TRenderObject* renderObject, const char** meshName, const char** nodeName);

// One define of a shader: {name, value}.
struct TShaderDefine
{
    TName key;  // the define's name (the set's key)
    TName value;
};

// A local parameter as the record stores it: {key, parameter object (24 bytes)}.
struct TShaderLocalEntry
{
    TName key;
    uint32_t object[6];
};

// A variant of the shader: {vertex layout key, defines key, texture mask} and its program instance.
struct TShaderVariant
{
    TName layoutKey;
    TName definesKey;
    uint32_t textureMask;
    void* instance;
};

// Stored description of one program (variant).
struct TDxShaderProgramData
{
    TName layoutKey;
    TName definesKey;
    uint32_t textureMask;
    uint32_t samplerUseMask;
    int32_t offset;  // into the inflated code block; when size is 0 the index of an earlier program shared
    uint32_t size;
    uint8_t samplers[kShaderSlotCount];
    uint8_t padding[2];
};
ONDA_STORED_LAYOUT(TDxShaderProgramData, 48, layoutKey, 0, definesKey, 4, textureMask, 8, samplerUseMask, 12, offset,
                   16, size, 20, samplers, 24);

// A {capacity, count, pointer} array as the record stores it.
template <class T>
struct TShaderRecordArray
{
    int32_t capacity;
    int32_t count;
    T* data;
};

class TShader : public TResource
{
public:
    TShader();
    ~TShader() override;

    virtual int GetParameterCount();
    virtual TShaderParameter* GetParameter(int index);
    // Requests the shader and returns its local parameter of that name, or null.
    virtual TShaderParameter* FindParameter(TName parameterName);
    virtual void SetDefine(TName defineName, TName value);
    virtual void RemoveDefine(TName defineName);
    virtual void CopyDefines(TShader* other);
    virtual TName GetDefinesKey();
    virtual void ValidateTechnique();
    virtual void SetTechnique();
    virtual void GetTechnique();
    // Copies the texture mask and the 22 slot textures into a 92-byte block, and back.
    virtual void GetTextures(void* block);
    virtual void SetTextures(const void* block);
    virtual void Begin(TRenderObject* renderObject, const TVertexFormat* layout, TMaterial* material) = 0;
    virtual void End() = 0;

    // Sets or clears one slot and its mask bit, without touching resource links.
    void SetTexture(int slot, TTexture* texture);
    // Replaces the slot's texture as a dependency and recomputes the mask from the slots.
    void LinkTexture(int slot, TTexture* texture);
    TShaderParameter* LocalParameter(int index) { return reinterpret_cast<TShaderParameter*>(parameters.items.items[index].object); }
    // Rebuilds the defines key from the define set.
    void _UpdateDefinesKey();

public:
    uint32_t textureMask;
    TTexture* aTexture[kShaderSlotCount];
    SSet<TShaderLocalEntry, kShaderMaxLocalParameters, TName, 0> parameters;
    SSet<TShaderDefine, kShaderMaxDefines, TName, 0> defines;
    TName definesKey;
    uint32_t samplerUseMask;
    TShaderRecordArray<TShaderVariant> variants;           // run time
    TShaderRecordArray<TDxShaderProgramData> programData;  // stored with the cluster data
    void* currentInstance;                                 // run time
    int32_t effectCount;                                   // run time
    void** effectRun;                                      // run time
    uint32_t codeSize;                                     // inflated
    uint32_t storedCodeSize;                               // as stored (zlib)
};
ONDA_STORED_LAYOUT(TShaderDefine, 8);
ONDA_STORED_LAYOUT(TShaderLocalEntry, 28);
ONDA_STORED_LAYOUT(TShaderVariant, 16);
ONDA_STORED_LAYOUT(TShader, kShaderRecordSize, textureMask, 68, aTexture, 72, parameters, 160, defines, 840, definesKey,
                   912, samplerUseMask, 916, variants, 920, programData, 932, currentInstance, 944, effectCount, 948,
                   effectRun, 952, codeSize, 956, storedCodeSize, 960);

// Requests the shader and what it depends on: true when it is ready to draw with.
inline bool __RequestShader(TShader* shader)
{
    return shader && !shader->Load();
}

class TShaderManager : public TManager
{
public:
    TShaderManager();
    ~TShaderManager() override;

    virtual int GetShaderCount() = 0;
    virtual TShader* GetShader(int index) = 0;
    virtual TShader* CreateShader(TName shaderName) = 0;
    virtual TShader* FindShader(TName shaderName) = 0;
    virtual int GetGlobalParameterCount() = 0;
    virtual TShaderParameter* GetGlobalParameter(int index) = 0;
    virtual TShaderParameter* FindGlobalParameter(TName parameterName) = 0;
    virtual void ApplyGlobalParameters() = 0;
    virtual void Rebuild() = 0;
    virtual void DropClearedTextures() = 0;
};

// The shader manager (registered as "Shader"; null until a backend is constructed).
extern TShaderManager* gShaderManager;
