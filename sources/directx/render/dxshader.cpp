/*
 * Turns stored shader records into device effects and runs them. Loading checks the record,
 * inflates its code and makes one instance per program, kept in a map sorted by layout, defines
 * and texture mask. Begin finds the instance, lets its plugins write their parameters, starts the
 * effect's pass and sets the textures; End closes the pass and puts the shader's texture mask
 * back. The manager holds the effect pool, the global effect and the stores of handles and effect
 * slots. Bindings point into the global parameter set, so _RebindGlobals has to follow each change
 * of it.
 */
#include "directx/render/dxshader.h"

#include <cstdio>
#include <cstring>

#include "core/compression/compression.h"
#include "core/system/fatal.h"
#include "core/system/log.h"
#include "directx/render/dxdevice.h"
#include "directx/render/dxeffectstatefilter.h"
#include "directx/render/dxmesh.h"
#include "directx/render/dxshadercreate.h"
#include "engine/render/material.h"
#include "engine/render/texture.h"
#include "engine/system/command.h"

namespace
{
const char* kPrepare = "TDxShader::_Prepare";
const char* kPrepareGlobals = "TDxShaderManager::_PrepareGlobalParameters";
const char* kLoad = "TDxShader::OnResourceLoad";

// Video-memory counter of shader code.
constexpr int kCounterShaderCode = 6;
// Largest inflated code block a record may declare.
constexpr uint32_t kMaxCodeSize = 256u << 20;
// zlib's Z_STREAM_END.
constexpr int kInflateDone = 1;

// The vptr check is off because _ClearRunTime calls this on records whose virtual tables are not
// restored yet.
__attribute__((no_sanitize("vptr"))) TDxShaderLocalParameter* Local(TShader* shader, int index)
{
    return static_cast<TDxShaderLocalParameter*>(shader->LocalParameter(index));
}

gfx::Texture* DeviceTexture(TTexture* texture)
{
    return texture ? texture->texture : nullptr;
}

TDxShader sShaderPrototype;
TClusterClass<TDxShaderLocalParameter, "TShaderParameter"> sParameterInfo(TDxShaderLocalParameter::GetPrototype());
TClusterClass<TDxShaderProgramData, "TDxShaderProgramData"> sProgramDataInfo(nullptr);
TClusterClass<TDxShader, "TShader"> sShaderInfo(&sShaderPrototype);

struct TShaderClassMembers
{
    TShaderClassMembers()
    {
        // The program data array's data pointer.
        sShaderInfo.AddMember(kClusterMemberArray, 940, kShaderProgramDataClassId, 1, "TDxShaderProgramData");
        // Offsets are bytes into the record and have to follow its layout. Each entry takes 28
        // bytes and its virtual table pointer lies 4 bytes in, which gives 172 for entry 0 and 200
        // for entry 1.
        for (int i = 0; i < kShaderMaxLocalParameters; ++i)
            sShaderInfo.AddMember(kClusterMemberVfptr, uint32_t(168 + 28 * i + 4), kShaderParameterClassId, 1,
                                  "TShaderParameter::__vfptr");
        sShaderInfo.AddMember(kClusterMemberReference, 72, 36, kShaderSlotCount, "aTexture");
        TResource::DescribeClass(&sShaderInfo);
    }
} sShaderClassMembers;

// Stands after the class descriptions because its constructor registers them, and the objects of
// one source file are constructed from top to bottom.
TDxShaderManager sDxShaderManager;

// The remembered texture mask of the Begin/End pair in progress (one for the whole system).
uint32_t sRememberedMask = 0;

// An effect of the manager's pool with the state filter as its state manager; null (logged with the
// call's text, the result code and the compiler's information) when it cannot be created.
fx::Effect* CreateEffect(const void* bytes, uint32_t size, uint32_t flags, const char* method, const char* call)
{
    std::string info;
    fx::Effect* effect = nullptr;
    gfx::Result result;
    {
        TDeviceLockScope lock;
        result = fx::Effect::Create(gDxDeviceManager->GetDevice(), bytes, size, gDxShaderManager->pool, flags, &effect,
                                    &info);
    }
    if (result != gfx::Result::Ok || !effect)
    {
        if (!info.empty())
            LogError(method, "%s error: 0x%08x info: %s", call, uint32_t(result), info.c_str());
        else
            LogError(method, "%s error: 0x%08x (no info)", call, uint32_t(result));
        return nullptr;
    }
    // From here on the states this effect sets go to the filter, which is why Begin brackets the
    // pass with SetBeginPass. The caller owns the returned reference.
    effect->SetStateManager(TDxEffectStateFilter::Get());
    return effect;
}

// Compares raw bytes, so the variant has to start with layout key, defines key and mask in that
// order and without gaps. The order is not numeric: on a little-endian machine mask 256 sorts
// before mask 1, because its first byte is 0. Insertion and search both use this function and so
// agree.
int CompareVariantKeys(const TShaderVariant& a, TName layoutKey, TName definesKey, uint32_t mask)
{
    const uint32_t key[3] = {uint32_t(layoutKey.value), uint32_t(definesKey.value), mask};
    return memcmp(&a, key, sizeof(key));
}
}  // namespace

TDxShaderManager* gDxShaderManager = &sDxShaderManager;

const TVertexFormat* ShaderDefaultLayout()
{
    static TVertexFormat layout;
    return &layout;
}

// ---------------------------------------------------------------------------
// Parameters

void TDxShaderParameter::SetTexture(TTexture* texture)
{
    // Without a handle and an effect the value is dropped, not stored for later. Globals are in
    // that state until _PrepareGlobalParameters finds their handles.
    if (effect && handle)
        effect->SetTexture(handle, DeviceTexture(texture));
}

void TDxShaderParameter::SetMatrixArray(int count, const TMatrix* matrices)
{
    if (effect && handle)
        effect->SetMatrixArray(handle, &matrices[0].m[0][0], uint32_t(count));
}

void TDxShaderParameter::SetMatrix(const TMatrix& matrix)
{
    if (effect && handle)
        effect->SetMatrix(handle, &matrix.m[0][0]);
}

void TDxShaderParameter::SetVectorArray(int count, const TVector* vectors)
{
    if (effect && handle)
        effect->SetVectorArray(handle, &vectors[0].x, uint32_t(count));
}

void TDxShaderParameter::SetVector(const TVector& vector)
{
    if (effect && handle)
        effect->SetVector(handle, &vector.x);
}

void TDxShaderParameter::SetIntArray(int count, const int32_t* values)
{
    if (effect && handle)
        effect->SetIntArray(handle, values, uint32_t(count));
}

void TDxShaderParameter::SetInt(int value)
{
    if (effect && handle)
        effect->SetInt(handle, value);
}

// Every (handle, effect) pair of the shader's effects.
#define FOR_EACH_EFFECT(call)                                       \
    for (int k = 0; k < handleCount; ++k)                           \
        if (handles[k] && effects && effects[k])                    \
            effects[k]->call;

void TDxShaderLocalParameter::SetTexture(TTexture* texture)
{
    // The value goes to the effect of each program and not just to the current one, so it holds
    // whichever variant Begin picks next. A handle of 0 marks a program without this parameter.
    // Programs that share an effect write it more than once.
    FOR_EACH_EFFECT(SetTexture(handles[k], DeviceTexture(texture)))
}

void TDxShaderLocalParameter::SetMatrixArray(int count, const TMatrix* matrices)
{
    FOR_EACH_EFFECT(SetMatrixArray(handles[k], &matrices[0].m[0][0], uint32_t(count)))
}

void TDxShaderLocalParameter::SetMatrix(const TMatrix& matrix)
{
    FOR_EACH_EFFECT(SetMatrix(handles[k], &matrix.m[0][0]))
}

void TDxShaderLocalParameter::SetVectorArray(int count, const TVector* vectors)
{
    FOR_EACH_EFFECT(SetVectorArray(handles[k], &vectors[0].x, uint32_t(count)))
}

void TDxShaderLocalParameter::SetVector(const TVector& vector)
{
    FOR_EACH_EFFECT(SetVector(handles[k], &vector.x))
}

void TDxShaderLocalParameter::SetIntArray(int count, const int32_t* values)
{
    FOR_EACH_EFFECT(SetIntArray(handles[k], values, uint32_t(count)))
}

void TDxShaderLocalParameter::SetInt(int value)
{
    FOR_EACH_EFFECT(SetInt(handles[k], value))
}
#undef FOR_EACH_EFFECT

// ---------------------------------------------------------------------------
// TDxShader

TDxShader::TDxShader() {}

TDxShader::~TDxShader()
{
    if (variants.data)
        free(variants.data);
}

// Runs on loaded records before their virtual tables are restored (see SetArray).
__attribute__((no_sanitize("vptr"))) void TDxShader::_ClearRunTime()
{
    // The words come from the stored block and hold no pointers of this process, so they are
    // overwritten and never freed.
    variants = {0, 0, nullptr};
    currentInstance = nullptr;
    effectCount = 0;
    effectRun = nullptr;
    // Every entry's run-time words, whatever the stored count says.
    for (int i = 0; i < kShaderMaxLocalParameters; ++i)
    {
        TDxShaderLocalParameter* p = Local(this, i);
        p->handleCount = 0;
        p->handles = nullptr;
        p->effects = nullptr;
    }
}

// Tests the counts and ranges that the loader later uses as indices. A record that fails is
// emptied, so it loads as a shader without programs, and a Begin with it ends in the abort of
// _Compile.
bool TDxShader::_CheckRecord()
{
    const char* why = nullptr;
    if (parameters.GetCount() < 0 || parameters.GetCount() > kShaderMaxLocalParameters)
        why = "local parameter count";
    else if (defines.GetCount() < 0 || defines.GetCount() > kShaderMaxDefines)
        why = "define count";
    else if (programData.count < 0 || programData.count > kShaderMaxPrograms || (programData.count && !programData.data))
        why = "program count";
    else if (codeSize > kMaxCodeSize ||
             (codeSize && (storedCodeSize == 0 || storedCodeSize > dataSize ||
                           codeSize > kDxMaxInflateRatio * uint64_t(storedCodeSize))))
        why = "code size";
    else
        for (int k = 0; k < programData.count && !why; ++k)
        {
            // A program of size 0 has no code and names in offset an earlier program whose effect
            // it uses: program 3 may name 1 but not 3 or 5, since effects are made in order. For
            // the others the size is compared with what remains after the offset, so no sum can
            // wrap: with 1000 code bytes and offset 900, size 200 is refused.
            const TDxShaderProgramData& p = programData.data[k];
            if (p.size == 0)
            {
                if (p.offset < 0 || p.offset >= k)
                    why = "shared program index";
            }
            else if (p.offset < 0 || uint32_t(p.offset) > codeSize || p.size > codeSize - uint32_t(p.offset))
                why = "program code range";
        }
    if (!why)
        return true;
    LogError(kLoad, "'%s': invalid shader record (%s: %d parameters, %d defines, %d programs, %u/%u code bytes)",
             name.GetString(), why, parameters.GetCount(), defines.GetCount(), programData.count, codeSize,
             storedCodeSize);
    parameters.items.count = 0;
    defines.items.count = 0;
    FreeShaderProgramData(this);
    codeSize = 0;
    storedCodeSize = 0;
    return false;
}

void TDxShader::OnResourceLoad()
{
    if (!_CheckRecord())
    {
        SetLoaded(1, 0);
        return;
    }
    _LoadPrograms(codeSize ? GetData(0, storedCodeSize) : nullptr);
    SetLoaded(1, 0);
}

void TDxShader::_LoadPrograms(const void* stored)
{
    TDxShaderManager* m = gDxShaderManager;
    const int programs = programData.count;
    // The array is kept over reloads and replaced only when the record has more programs than it
    // can hold. Its old contents do not matter, as the map is filled from empty.
    if (variants.capacity < programs)
    {
        free(variants.data);
        variants.data = static_cast<TShaderVariant*>(malloc(sizeof(TShaderVariant) * size_t(programs > 0 ? programs : 1)));
        variants.capacity = programs;
    }
    variants.count = 0;
    // Taken once and kept over unloads: _TakeEffects only moves forward through its store, and a
    // new run for each reload would use it up.
    if (!effectRun && programs > 0)
        effectRun = reinterpret_cast<void**>(m->_TakeEffects(programs));
    effectCount = 0;

    std::vector<uint8_t> code;
    if (codeSize != 0)
    {
        code.resize(codeSize);
        // Goes in as the room in the buffer and comes back as the bytes written; any result other
        // than codeSize leaves the shader without variants.
        uint32_t produced = codeSize;
        if (!stored || DecompressBuffer(stored, storedCodeSize, code.data(), &produced) != kInflateDone ||
            produced != codeSize)
        {
            LogError(kLoad, "'%s': the effect code (%u bytes, %u stored) cannot be read", name.GetString(), codeSize,
                     storedCodeSize);
            return;
        }
        gDxDeviceManager->videoMemory[kCounterShaderCode] += int32_t(codeSize);
    }

    for (int k = 0; k < programs; ++k)
    {
        const TDxShaderProgramData& p = programData.data[k];
        TDxShaderInstance* instance = m->_TakeInstance();
        // The variant map stays sorted by its 12 key bytes.
        int at = variants.count;
        // Walks back from the end past larger keys. With entries A, C, D and a new key B the walk
        // stops at 1, and the move shifts C and D up by one. The array has room for all programs,
        // so the shift stays inside it.
        while (at > 0 && CompareVariantKeys(variants.data[at - 1], p.layoutKey, p.definesKey, p.textureMask) > 0)
            --at;
        memmove(variants.data + at + 1, variants.data + at, sizeof(TShaderVariant) * size_t(variants.count - at));
        // The instance enters the map before _Prepare runs. _Prepare can add global parameters,
        // which moves the set, and _RebindGlobals repairs only the bindings of instances it finds
        // in a map.
        variants.data[at] = {p.layoutKey, p.definesKey, p.textureMask, instance};
        ++variants.count;
        // -1 marks an instance that owns its effect; otherwise this is the number of the program
        // it borrows from.
        instance->sharedIndex = p.size == 0 ? p.offset : -1;
        instance->samplerUseMask = p.samplerUseMask;
        memcpy(instance->samplers, p.samplers, sizeof(instance->samplers));
        _Prepare(instance, k, p.size ? code.data() + p.offset : nullptr, p.size);
    }
}

void TDxShader::_Prepare(TDxShaderInstance* instance, int program, const void* bytes, uint32_t size)
{
    TDxShaderManager* m = gDxShaderManager;
    fx::Effect** run = reinterpret_cast<fx::Effect**>(effectRun);
    fx::Effect* effect = nullptr;
    // A borrowed effect gets no reference of its own, so OnResourceUnload releases it only through
    // the owning instance.
    if (instance->sharedIndex < 0)
    {
        effect = CreateEffect(bytes, size, fx::NotCloneable | fx::SkipValidation, kPrepare,
                              "D3DXCreateEffectEx( iDevice , data, size, 0, 0, 0, D3DXFX_NOT_CLONEABLE | "
                              "D3DXSHADER_SKIPVALIDATION , ((TDxShaderManager*)pShaderMng)->pGlobalEffectPool, &pCEffect, "
                              "&pError )");
    }
    else
        effect = run[instance->sharedIndex];
    instance->effect = effect;
    // A failed effect takes its slot as well. That keeps slot k the effect of program k, on which
    // shared indices and the handle arrays of the local parameters rely.
    run[effectCount++] = effect;
    if (!effect)
        return;

    const fx::Handle technique = effect->GetTechniqueByName("defaultshader");
    effect->SetTechnique(technique);

    // Annotated parameters: linked textures and plugin-bound local parameters.
    for (uint32_t i = 0; i < effect->ParameterCount(); ++i)
    {
        const fx::Handle h = effect->GetParameter(0, i);
        fx::ParamDesc desc{};
        // Shared parameters belong to the pool and are fed through the global effect, so they are
        // not taken up as local ones.
        if (effect->GetParameterDesc(h, &desc) != gfx::Result::Ok || (desc.flags & fx::ParamShared) || !desc.annotations)
            continue;
        const char* rid = nullptr;
        // A texture with a rid annotation is linked by that id to the slot its texturesampler
        // annotation names, provided this program samples the slot. It never becomes a plugin
        // parameter.
        if (desc.type == fx::ParamType::Texture && effect->GetString(effect->GetAnnotationByName(h, "rid"), &rid) == gfx::Result::Ok)
        {
            int slot = -1;
            const fx::Handle sampler = effect->GetAnnotationByName(h, "texturesampler");
            if (!sampler || effect->GetInt(sampler, &slot) != gfx::Result::Ok)
            {
                LogError(kPrepare, "shader '%s' texture '%s' sampler not specified", name.GetString(), desc.name);
                continue;
            }
            if (slot >= 0 && slot < kShaderSlotCount && (instance->samplerUseMask & (1u << slot)))
            {
                const TClusterHandle object{TName(rid)};
                if (object.GetClassId() != 36)
                    LogError(kPrepare, "shader '%s' texture '%s': '%s' is not a texture", name.GetString(), desc.name, rid);
                else
                    LinkTexture(slot, static_cast<TTexture*>(gCluster->FindUserIdObject(TName(rid))));
            }
            continue;
        }
        if (!effect->IsParameterUsed(h, technique) || !effect->GetAnnotationByName(h, "plugin"))
            continue;
        const TName parameterName(desc.name);
        if (parameters.Find(parameterName) >= 0)
            continue;
        if (parameters.GetCount() >= kShaderMaxLocalParameters)
        {
            LogError(kPrepare, "shader '%s': more than %d local parameters ('%s')", name.GetString(),
                     int(kShaderMaxLocalParameters), desc.name);
            continue;
        }
        TShaderLocalEntry entry{parameterName, {}};
        parameters.Insert(entry);
        // The insert puts a blank entry at its sorted place, so that place is looked up and the
        // parameter constructed there before the loop below reads its fields.
        TDxShaderLocalParameter* p = new (Local(this, parameters.Find(parameterName))) TDxShaderLocalParameter();
        p->name = parameterName;
        p->flags = kShaderParameterPlugin;
    }

    // Handles of the local parameters in this effect; plugin bindings.
    const int programs = programData.count;
    for (int i = 0; i < parameters.GetCount(); ++i)
    {
        TDxShaderLocalParameter* p = Local(this, i);
        const fx::Handle h = effect->GetParameterByName(0, p->name.GetString());
        if (!p->handles)
        {
            p->handles = m->_TakeHandles(programs + 1);
            p->effects = run;
        }
        // First use since the load: old handles are wiped. A parameter that first appears with
        // program 2 gets zeros for programs 0 and 1 here, and handleCount becomes 3, so the
        // setters skip the first two.
        if (p->handleCount == 0)
            memset(p->handles, 0, sizeof(fx::Handle) * size_t(programs + 1));
        p->handles[program] = h;
        if (p->handleCount < program + 1)
            p->handleCount = program + 1;
        if (!h || !effect->IsParameterUsed(h, technique) || !(p->flags & kShaderParameterPlugin))
            continue;
        TShaderParameterPlugin* plugin = m->_FindPlugin(p->name);
        if (!plugin)
        {
            LogError(kPrepare, "'%s': undeclared shader plugin", p->name.GetString());
            continue;
        }
        if (instance->pluginBindingCount >= kShaderMaxPluginBindings)
        {
            LogError(kPrepare, "shader '%s': more than %d plugin bindings ('%s')", name.GetString(),
                     int(kShaderMaxPluginBindings), p->name.GetString());
            continue;
        }
        // The plugin gets a parameter object tied to this effect alone, so it writes only to the
        // variant being drawn. OnResourceUnload gives the object back.
        instance->pluginBindings[instance->pluginBindingCount++] = {plugin, m->_TakeParameter(p->name, h, effect)};
    }

    // Texture bindings of the slots the shader samples.
    for (int slot = 0; slot < kShaderSlotCount; ++slot)
    {
        if (!(samplerUseMask & (1u << slot)))
            continue;
        // May add the slot to the global set, which moves the entries; the pointer is good because
        // it is fetched after the rebinding. It is null when the set is full, and the slot then
        // gets no binding.
        TDxShaderParameter* global = m->_GlobalParameter(TName(ShaderSlotName(slot)));
        const fx::Handle h = effect->GetParameterByName(0, ShaderSlotName(slot));
        if (!global || !h || !effect->IsParameterUsed(h, technique))
            continue;
        if (instance->textureBindingCount >= kShaderMaxTextureBindings)
        {
            LogError(kPrepare, "shader '%s': more than %d texture bindings", name.GetString(), int(kShaderMaxTextureBindings));
            break;
        }
        instance->textureBindings[instance->textureBindingCount++] = {slot, global};
    }
}

void TDxShader::OnResourceUnload()
{
    TDxShaderManager* m = gDxShaderManager;
    if (codeSize && effectCount)
        gDxDeviceManager->videoMemory[kCounterShaderCode] -= int32_t(codeSize);
    for (int i = 0; i < variants.count; ++i)
    {
        TDxShaderInstance* instance = static_cast<TDxShaderInstance*>(variants.data[i].instance);
        for (int b = 0; b < instance->pluginBindingCount; ++b)
            m->_ReturnParameter(instance->pluginBindings[b].parameter);
        if (instance->sharedIndex < 0 && instance->effect)
            instance->effect->Release();
        m->_ReturnInstance(instance);
    }
    variants.count = 0;
    // With no handles counted, the setters no longer reach the released effects whose pointers are
    // still in the run.
    for (int i = 0; i < parameters.GetCount(); ++i)
        Local(this, i)->handleCount = 0;
    effectCount = 0;
    currentInstance = nullptr;
}

void TDxShader::OnDeviceLost()
{
    for (int i = 0; i < variants.count; ++i)
    {
        TDxShaderInstance* instance = static_cast<TDxShaderInstance*>(variants.data[i].instance);
        // The textures are taken out of the global parameters first, so that no effect holds a
        // device texture through them while the device is reset.
        for (int b = 0; b < instance->textureBindingCount; ++b)
            if (instance->textureBindings[b].global)
                instance->textureBindings[b].global->SetTexture(nullptr);
        if (instance->effect)
            instance->effect->OnLostDevice();
    }
}

void TDxShader::OnDeviceReset()
{
    for (int i = 0; i < variants.count; ++i)
    {
        TDxShaderInstance* instance = static_cast<TDxShaderInstance*>(variants.data[i].instance);
        if (instance->effect)
            instance->effect->OnResetDevice();
    }
}

TDxShaderInstance* TDxShader::_Compile(const TVertexFormat* layout, uint32_t materialMask, TRenderObject* renderObject)
{
    return _Compile(layout ? layout->key : TName(), materialMask, renderObject);
}

// Compiles nothing: it finds the ready instance by binary search over the sorted map. The mask is
// the union of shader and material textures, so 0x5 and 0x2 look for 0x7. Each combination that is
// drawn has to be among the stored programs.
TDxShaderInstance* TDxShader::_Compile(TName layoutKey, uint32_t materialMask, TRenderObject* renderObject)
{
    const uint32_t mask = textureMask | materialMask;
    int lo = 0, hi = variants.count - 1;
    while (lo <= hi)
    {
        const int mid = (lo + hi) / 2;
        const int c = CompareVariantKeys(variants.data[mid], layoutKey, definesKey, mask);
        if (c == 0)
            return static_cast<TDxShaderInstance*>(variants.data[mid].instance);
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    const char* meshName = "";
    const char* nodeName = "";
    if (renderObject)
        __RenderObjectNames(renderObject, &meshName, &nodeName);
    char all[256], shader[256], material[256];
    // A missing variant is fatal, and Begin relies on that: it uses the result without a null
    // test.
    ONDA_ABORT("TDxShader::_Compile",
               "unlinked shader '%s' (mesh '%s' node '%s') : AddVertexTexture [%s+%d] define '%s' texture %d=%s (shd "
               "%d=%s, mat %d=%s)",
               name.GetString(), meshName, nodeName, layoutKey.GetString(), int(mask), definesKey.GetString(), int(mask),
               _SlotList(mask, all, sizeof(all)), int(textureMask), _SlotList(textureMask, shader, sizeof(shader)),
               int(materialMask), _SlotList(materialMask, material, sizeof(material)));
    return nullptr;
}

void TDxShader::Begin(TRenderObject* renderObject, const TVertexFormat* layout, TMaterial* material)
{
    // Noted before the plugins run, because they receive the shader and can add textures to it;
    // End compares against this value. A second Begin before End would overwrite it.
    sRememberedMask = textureMask;
    const uint32_t materialMask = material ? material->textureMask : 0;
    TDxShaderInstance* instance = _Compile(layout, materialMask, renderObject);
    currentInstance = instance;
    for (int b = 0; b < instance->pluginBindingCount; ++b)
        instance->pluginBindings[b].plugin->Set(renderObject, this, instance->pluginBindings[b].parameter, material,
                                                 layout);
    gDxShaderManager->pluginWrites += uint32_t(instance->pluginBindingCount);
    // Read again after the plugins, so that textures they added are bound. The instance was
    // already chosen with the mask from before.
    const uint32_t mask = textureMask | materialMask;
    fx::Effect* effect = instance->effect;
    if (!effect)
        return;
    TDxEffectStateFilter* filter = TDxEffectStateFilter::Get();
    filter->SetBeginPass(1);
    uint32_t passes = 0;
    // Device states are not saved, so they stay as the pass set them after End. Pass 0 alone is
    // run, whatever the count says.
    effect->Begin(&passes, fx::DoNotSaveState);
    effect->BeginPass(0);
    filter->SetBeginPass(0);
    for (int b = 0; b < instance->textureBindingCount; ++b)
    {
        const int slot = instance->textureBindings[b].slot;
        if (!(mask & (1u << slot)))
            continue;
        // The material's texture comes first and the shader's own fills in. If the chosen one has
        // no device texture, the sampler keeps what it had.
        TTexture* texture = material && material->aTexture[slot] ? material->aTexture[slot] : aTexture[slot];
        gfx::Texture* device = DeviceTexture(texture);
        if (!device)
            continue;
        // One byte holds up to two samplers: 0x31 sets samplers 1 and 3, 0x05 only sampler 5. A
        // high half of 0 means no second one, so sampler 0 can only stand in the low half.
        const uint8_t sampler = instance->samplers[slot];
        filter->SetTexture(sampler & 15u, device);
        if (sampler > 15)
            filter->SetTexture(sampler >> 4, device);
    }
    filter->Flush();
}

void TDxShader::End()
{
    TDxShaderInstance* instance = static_cast<TDxShaderInstance*>(currentInstance);
    if (instance && instance->effect)
    {
        instance->effect->EndPass();
        instance->effect->End();
    }
    currentInstance = nullptr;
    if (textureMask != sRememberedMask)
    {
        // With 0x3 remembered and 0xB now, added is 0x8: slot 3 is emptied and the mask goes back
        // to 0x3. Without this the textures of one draw would change the variant chosen for the
        // next.
        const uint32_t added = textureMask & ~sRememberedMask;
        for (int slot = 0; slot < kShaderSlotCount; ++slot)
            if (added & (1u << slot))
                aTexture[slot] = nullptr;
        textureMask = sRememberedMask;
    }
}

// ---------------------------------------------------------------------------
// TDxShaderManager

TDxShaderManager::TDxShaderManager()
    : pool(nullptr),
      globalEffect(nullptr),
      effectListCount(0),
      handleCount(0),
      instanceCount(0),
      parameterCount(0),
      writingSections(false),
      pluginWrites(0)
{
    gShaderManager = this;
    gDxShaderManager = this;
    AddArray(shaders, &sShaderInfo);
    AddDynArray(&sProgramDataInfo);
    SetClusterId(kShaderClassId);
    gManagerManager->AddManager("Shader", "Dx", &gDxShaderManager, this);
}

TDxShaderManager::~TDxShaderManager()
{
    if (globalEffect)
        globalEffect->Release();
    if (pool)
        pool->Release();
}

void TDxShaderManager::BeginManager()
{
    gDeviceManager->AddMethod(static_cast<TDeviceMethods*>(this));
    static bool listening = false;
    // EndManager takes back only the device registration, so the other two are made once per
    // process and not repeated at a later begin.
    if (!listening)
    {
        CheckManagerLock("TDxShaderManager::BeginManager");
        gResourceManager->AddMethod(static_cast<TResourceMethods*>(this));
        gCluster->AddMethod(static_cast<TClusterMethods*>(this));
        listening = true;
    }
    plugins.items.count = 0;
    const TName interfaceName("TShaderParameterPlugin");
    // A first call without a buffer asks for the number of plugins; the array is filled by a
    // second call only after the number is known to fit.
    const int count = gPluginManager->CreatePlugins(interfaceName, nullptr, 0);
    if (count > kShaderMaxPlugins)
        __Abort("SArray<class TShaderParameterPlugin *,64,0>::SetCount", __FILE__, __LINE__, "count too big");
    TPlugin* created[kShaderMaxPlugins];
    const int n = count ? gPluginManager->CreatePlugins(interfaceName, created, kShaderMaxPlugins) : 0;
    for (int i = 0; i < n; ++i)
        plugins.Insert(TPluginEntry{created[i]->GetPluginName(), static_cast<TShaderParameterPlugin*>(created[i]), nullptr});
    // Plugin-bound globals of an already loaded global effect.
    _RebindGlobals();
}

void TDxShaderManager::EndManager()
{
    gDeviceManager->RemoveMethod(static_cast<TDeviceMethods*>(this));
    plugins.items.count = 0;
    if (globalEffect)
        globalEffect->Release();
    globalEffect = nullptr;
    if (pool)
        pool->Release();
    pool = nullptr;
}

// Called when a loaded block is installed, before its references are relinked and its virtual
// tables restored: the records are not objects yet, and only their data words are reset here.
__attribute__((no_sanitize("vptr"))) int TDxShaderManager::SetArray(int classId, void*, int)
{
    if (classId == kShaderClassId)
        // The references are relinked after this: the records are checked when the load is complete.
        for (int i = 0; i < shaders.GetCount(); ++i)
            shaders[i]->_ClearRunTime();
    return 0;
}

void TDxShaderManager::StopWritingSections()
{
    sectionsToWrite[0].clear();
    sectionsToWrite[1].clear();
    writingSections = false;
}

// Returns 0 when a section is given and 1 when there is none to write. The pointer leads into the
// manager's own copy and is good until the sections are set again or cleared.
int TDxShaderManager::GetSection(int index, void** data, int* size)
{
    if (!writingSections || index < 0 || index > 1)
        return 1;
    *data = sectionsToWrite[index].empty() ? nullptr : sectionsToWrite[index].data();
    *size = int(sectionsToWrite[index].size());
    return 0;
}

void TDxShaderManager::SetSectionsToWrite(const std::vector<uint8_t>& parameterSet, const std::vector<uint8_t>& effectData)
{
    sectionsToWrite[0] = parameterSet;
    sectionsToWrite[1] = effectData;
    writingSections = true;
}

int TDxShaderManager::SetSection(int index, void* data, int size)
{
    if (index == 0)
    {
        // {flag, count, count entries of 24 bytes}. Repositories without a global effect carry empty
        // sections: they leave the set of the repository that has one.
        if (size <= 0)
            return 0;
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        int32_t count = -1;
        if (size >= 8)
            memcpy(&count, bytes + 4, 4);
        // The count is bounded before it is multiplied. Three entries need 8 + 72 = 80 bytes;
        // fewer than 8 bytes leave count at -1 and end here as well. The old set is still
        // untouched at this point.
        if (count < 0 || count > kShaderMaxGlobalParameters || size < 8 + 24 * count)
        {
            LogError("TDxShaderManager::SetSection", "invalid global parameter set (%d entries in %d bytes)", count, size);
            return 0;
        }
        globals.items.Clear();
        const TDxShaderParameter prototype;
        for (int i = 0; i < count; ++i)
        {
            // An entry has its key at byte 0, its name at 8 and its flags at 12; the other bytes
            // are not read. Handle and effect stay empty until _PrepareGlobalParameters, so
            // section 0 has to arrive before section 1.
            const uint8_t* e = bytes + 8 + 24 * i;
            TName key, parameterName;
            uint32_t flags;
            memcpy(&key, e, 4);
            memcpy(&parameterName, e + 8, 4);
            memcpy(&flags, e + 12, 4);
            // Kept sorted whatever the stored order.
            globals.Insert(TMapKey<TName, TDxShaderParameter>{key, TDxShaderParameter(parameterName, flags, 0, nullptr)});
        }
        // Clearing the set left the plugins and texture bindings pointing at old entries.
        _RebindGlobals();
        return 0;
    }
    if (index == 1)
    {
        if (size <= 0)
            return 0;
        // Kept as a copy: the repository's data goes when the repository is released.
        globalEffectData.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        _PrepareGlobalParameters();
    }
    return 0;
}

// Replaces pool and global effect and ties the current parameter set to the new effect. A shader
// effect sees the global values only if it was created with the same pool, so this has to run
// before the shaders load.
void TDxShaderManager::_PrepareGlobalParameters()
{
    if (globalEffect)
        globalEffect->Release();
    globalEffect = nullptr;
    if (pool)
        pool->Release();
    pool = nullptr;
    fx::EffectPool::Create(&pool);
    gfx::Device* device = gDxDeviceManager->GetDevice();
    if (!device)
        return;
    globalEffect = CreateEffect(globalEffectData.data(), uint32_t(globalEffectData.size()), fx::NotCloneable,
                                kPrepareGlobals,
                                "D3DXCreateEffectEx( iDevice, data, size, 0, 0, 0, D3DXFX_NOT_CLONEABLE, "
                                "pGlobalEffectPool, &pGlobalEffect, &pError )");
    if (!globalEffect)
        return;
    for (int i = 0; i < globals.GetCount(); ++i)
    {
        TDxShaderParameter& p = globals[i].value;
        p.handle = globalEffect->GetParameterByName(0, p.name.GetString());
        p.effect = globalEffect;
        if (!(p.flags & kShaderParameterPlugin))
            continue;
        const int k = plugins.Find(p.name);
        if (k < 0 || !plugins[k].plugin)
            LogError(kPrepareGlobals, "unable to find shader parameter plugin '%s'", p.name.GetString());
    }
    _RebindGlobals();
}

// Looks up again each pointer into the global set, since an insert can move its entries. The three
// passes must keep their order: missing slots are entered first, because an insert after a pointer
// was taken would spoil it.
void TDxShaderManager::_RebindGlobals()
{
    // Slots the loaded programs bind that a new set lacks are entered again, empty.
    for (int s = 0; s < shaders.GetCount(); ++s)
    {
        const TDxShader* shader = shaders[s];
        for (int v = 0; v < shader->variants.count; ++v)
        {
            const TDxShaderInstance* instance = static_cast<const TDxShaderInstance*>(shader->variants.data[v].instance);
            for (int b = 0; b < instance->textureBindingCount; ++b)
            {
                const TName slotName(ShaderSlotName(instance->textureBindings[b].slot));
                if (globals.Find(slotName) < 0 && globals.GetCount() < kShaderMaxGlobalParameters)
                    globals.Insert(TMapKey<TName, TDxShaderParameter>{slotName, TDxShaderParameter(slotName, 0, 0, nullptr)});
            }
        }
    }
    for (int k = 0; k < plugins.GetCount(); ++k)
    {
        const int i = globals.Find(plugins[k].key);
        // A plugin counts as bound only if its global carries the plugin flag;
        // ApplyGlobalParameters skips the rest.
        plugins[k].bound = i >= 0 && (globals[i].value.flags & kShaderParameterPlugin) ? &globals[i].value : nullptr;
    }
    for (int s = 0; s < shaders.GetCount(); ++s)
    {
        const TDxShader* shader = shaders[s];
        for (int v = 0; v < shader->variants.count; ++v)
        {
            TDxShaderInstance* instance = static_cast<TDxShaderInstance*>(shader->variants.data[v].instance);
            for (int b = 0; b < instance->textureBindingCount; ++b)
            {
                const int i = globals.Find(TName(ShaderSlotName(instance->textureBindings[b].slot)));
                instance->textureBindings[b].global = i >= 0 ? &globals[i].value : nullptr;
            }
        }
    }
}

void TDxShaderManager::OnDeviceReset()
{
    if (globalEffect)
        globalEffect->OnResetDevice();
}

void TDxShaderManager::OnDeviceCreate()
{
    // The copy of the section data outlives the device, so the effect can be built again without
    // reading the repository.
    if (!globalEffectData.empty())
        _PrepareGlobalParameters();
}

namespace
{
bool AnyShaderLoaded()
{
    for (int i = 0; i < gDxShaderManager->shaders.GetCount(); ++i)
        if (gDxShaderManager->shaders[i]->variants.count > 0)
            return true;
    return false;
}
}  // namespace

void TDxShaderManager::OnDeviceDestroy()
{
    if (globalEffect)
        globalEffect->Release();
    globalEffect = nullptr;
    if (pool)
        pool->Release();
    pool = nullptr;
    // Runs and handles of shaders that still hold programs stay in place.
    if (!AnyShaderLoaded())
    {
        effectListCount = 0;
        handleCount = 0;
    }
}

void TDxShaderManager::OnClusterLoad()
{
    for (int i = 0; i < shaders.GetCount(); ++i)
        shaders[i]->_CheckRecord();
    if (!AnyShaderLoaded())
    {
        effectListCount = 0;
        handleCount = 0;
    }
}

TShader* TDxShaderManager::CreateShader(TName shaderName)
{
    if (TShader* s = FindShader(shaderName))
        return s;
    CheckManagerLock("TDxShaderManager::CreateShader");
    TDxShader* s = shaders.Add();
    s->name = shaderName;
    return s;
}

TShader* TDxShaderManager::FindShader(TName shaderName)
{
    for (int i = 0; i < shaders.GetCount(); ++i)
        if (shaders[i]->name == shaderName)
            return shaders[i];
    return nullptr;
}

// The pointer is good only until the global set next changes, so callers should look it up again
// and not keep it.
TShaderParameter* TDxShaderManager::FindGlobalParameter(TName parameterName)
{
    const int i = globals.Find(parameterName);
    return i < 0 ? nullptr : &globals[i].value;
}

TDxShaderParameter* TDxShaderManager::_GlobalParameter(TName parameterName)
{
    int i = globals.Find(parameterName);
    if (i < 0)
    {
        if (globals.GetCount() >= kShaderMaxGlobalParameters)
            return nullptr;
        globals.Insert(TMapKey<TName, TDxShaderParameter>{parameterName, TDxShaderParameter(parameterName, 0, 0, nullptr)});
        // The insert can have moved entries, and the rebinding can insert more, so the index is
        // searched anew.
        _RebindGlobals();
        i = globals.Find(parameterName);
    }
    return &globals[i].value;
}

TShaderParameterPlugin* TDxShaderManager::_FindPlugin(TName pluginName)
{
    const int i = plugins.Find(pluginName);
    return i < 0 ? nullptr : plugins[i].plugin;
}

void TDxShaderManager::ApplyGlobalParameters()
{
    // Runs outside any draw: plugins bound to a global get null for render object, shader and
    // material and have to cope with that.
    for (int i = 0; i < plugins.GetCount(); ++i)
        if (plugins[i].bound && plugins[i].plugin)
            plugins[i].plugin->Set(nullptr, nullptr, plugins[i].bound, nullptr, ShaderDefaultLayout());
}

void TDxShaderManager::Rebuild()
{
    for (int i = 0; i < shaders.GetCount(); ++i)
        shaders[i]->Unload();
    for (int i = 0; i < shaders.GetCount(); ++i)
    {
        // Arrays of loaded cluster data are views (capacity -1); only the shader's own are freed.
        FreeShaderProgramData(shaders[i]);
    }
}

void TDxShaderManager::DropClearedTextures()
{
    for (int i = 0; i < shaders.GetCount(); ++i)
    {
        TDxShader* s = shaders[i];
        // The texture of a render target lies inside the target's record, which can be freed and
        // given to another user; the shader must not go on pointing to it.
        for (int slot = 0; slot < 16; ++slot)
            if (s->aTexture[slot] && s->aTexture[slot]->textureType == kTextureRenderTarget)
                s->SetTexture(slot, nullptr);
    }
}

fx::Handle* TDxShaderManager::_TakeHandles(int count)
{
    // Sized in full at the first call and never resized, so the runs handed out stay valid.
    // Requests of 3 and then 5 start at 0 and 3 and leave the count at 8.
    if (handleStore.empty())
        handleStore.resize(kShaderMaxHandles);
    if (count > kShaderMaxHandles - handleCount)
        __Abort("SArray<char const *,140000,0>::SetCount", __FILE__, __LINE__, "count too big");
    fx::Handle* room = handleStore.data() + handleCount;
    handleCount += count;
    return room;
}

fx::Effect** TDxShaderManager::_TakeEffects(int count)
{
    if (effectList.empty())
        effectList.resize(kShaderMaxEffects);
    if (count > kShaderMaxEffects - effectListCount)
        __Abort("SArray<struct ID3DXEffect *,12000,0>::SetCount", __FILE__, __LINE__, "count too big");
    fx::Effect** room = effectList.data() + effectListCount;
    effectListCount += count;
    return room;
}

TDxShaderParameter* TDxShaderManager::_TakeParameter(TName parameterName, fx::Handle handle, fx::Effect* effect)
{
    if (parameterCount >= kShaderMaxPluginParameters)
        ONDA_ABORT("TDxShaderManager::_TakeParameter", "more than %d plugin-bound parameters", int(kShaderMaxPluginParameters));
    ++parameterCount;
    return new TDxShaderParameter(parameterName, kShaderParameterPlugin, handle, effect);
}

void TDxShaderManager::_ReturnParameter(TDxShaderParameter* parameter)
{
    --parameterCount;
    delete parameter;
}

TDxShaderInstance* TDxShaderManager::_TakeInstance()
{
    if (instanceCount >= kShaderMaxPrograms)
        ONDA_ABORT("TDxShaderManager::_TakeInstance", "more than %d shader programs", int(kShaderMaxPrograms));
    ++instanceCount;
    TDxShaderInstance* instance = new TDxShaderInstance();
    // Sets the binding counts and the effect to zero, from which _Prepare starts adding. This
    // works only while the instance is plain data without virtual functions.
    memset(instance, 0, sizeof(*instance));
    return instance;
}

// Frees the instance alone; its plugin parameters and its effect have to be given back first.
void TDxShaderManager::_ReturnInstance(TDxShaderInstance* instance)
{
    --instanceCount;
    delete instance;
}

// ---------------------------------------------------------------------------
// Command

ONDA_COMMAND(shader_rebuild, "rebuild shaders", "Rebuild all shaders.", 0)
{
    if (flag)
        return 0;
    gShaderManager->Rebuild();
    return 0;
}
