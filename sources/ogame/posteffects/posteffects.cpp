/*
 * Runs the screen-space picture stages of a frame and keeps the settings record that steers them.
 * A record enters through SetSettings or StartTransition and lands in transition.current.
 * UpdateManager blends it over time and passes its cloud and weather values on, while the shader
 * plugins and the stages read the result. RenderManager picks one stage per call from
 * currentValue. In the deferred renderer the stages hand the picture to each other through the
 * scene targets, so each must leave its result where the next one looks for it. Render targets and
 * cached shader pointers are dropped on cluster and device changes and are made or found again
 * afterwards.
 */
#include "ogame/posteffects/posteffects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "core/cluster/cluster.h"
#include "core/system/log.h"
#include "core/stream/stream.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/mesh.h"
#include "engine/render/renderers.h"
#include "engine/render/rendermanager.h"
#include "engine/render/rendertarget.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/system/command.h"
#include "ogame/atmosphere/atmosphere.h"
#include "ogame/shadow/shadow.h"
#include "ogame/shadow/shadowshaders.h"

// Filled by the constructor of sEffectsManager below and emptied by its destructor. The plugins
// and console handlers use it without a null check, so they depend on that object being alive.
TEffectsManager* gEffectsManager = nullptr;

namespace
{
const TName sLightClassName("TLight");
const TName sWater("Water");
const TName sWaterTexture("water_nm");
const TName sRenderPosition("DRenderPosition");
const TName sOn("1");
constexpr int kAmbientOcclusionFormat = 258;  // A8R8G8B8
constexpr int kLuminanceFormat = 0x106;        // R5G6B5
// Each side is a third of the one before, so ToneMapping reaches a single pixel in five
// reductions: 243, 81, 27, 9, 3, 1. The order matters because each target is drawn from its
// predecessor.
const int kLuminanceSizes[kLuminanceTargets] = {243, 81, 27, 9, 3, 1};

TClusterClass<TEffectArea, "TEffectArea"> sAreaInfo(TEffectArea::GetPrototype());
TClusterClass<TEffectSettings, "TEffectSettings"> sSettingsInfo(nullptr);
TClusterClass<TMotionBlurObject, "TMotionBlurObject"> sMotionBlurInfo(TMotionBlurObject::GetPrototype());

// The registration happens in a constructor so that it runs during static initialisation. Objects
// in one source file are built in order of definition, so this one must stay below sAreaInfo and
// sMotionBlurInfo, which it calls into.
struct TEffectClassMembers
{
    TEffectClassMembers()
    {
        sAreaInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "TNodeObject::pNode");
        sMotionBlurInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "TRenderObject::TNodeObject::pNode");
        sMotionBlurInfo.AddMember(kClusterMemberReference, 12, kClassRenderQueue, 1, "TRenderObject::pRenderQueue");
        sMotionBlurInfo.AddMember(kClusterMemberReference, 16, 0, 1, "TRenderObject::pPrev");
        sMotionBlurInfo.AddMember(kClusterMemberReference, 20, 0, 1, "TRenderObject::pNext");
        sMotionBlurInfo.AddMember(kClusterMemberReference, 28, kClassMesh, 1, "pMesh");
        sMotionBlurInfo.AddMember(kClusterMemberReference, 32, 80, 1, "pBody");
        sMotionBlurInfo.AddMember(kClusterMemberReference, 36, 79, 1, "pWheel");
        sMotionBlurInfo.AddMember(kClusterMemberReference, 40, 53, 1, "pSkeleton");
    }
} sEffectClassMembers;

// The stage shaders, found on first use and again after a cluster load.
TShaderLink sHaze{"ShaderHaze", nullptr};
TShaderLink sFogVolume{"ShaderFogVol", nullptr};
TShaderLink sDepthOfField{"ShaderDOF", nullptr};
TShaderLink sGrass{"ShaderGrassSS", nullptr};
TShaderLink sWaterDeferred{"ShaderWaterDR", nullptr};
TShaderLink sWaterForward{"ShaderWaterFR", nullptr};
TShaderLink sOverlay{"ShaderOverlay", nullptr};
TShaderLink sEdge{"ShaderEdgeAntialiasing", nullptr};
TShaderLink sMotionBlur{"ShaderMotionBlur", nullptr};
TShaderLink sMotionBlurObject{"ShaderMotionBlurObject", nullptr};
TShaderLink sToneMapping{"ShaderToneMapping", nullptr};
TShaderLink sDownscale{"ShaderToneMappingDownscaleLuminance", nullptr};
TShaderLink sMinMax{"ShaderToneMappingMinMaxLuminance", nullptr};
TShaderLink sFilmGrain{"ShaderFilmGrain", nullptr};
TShaderLink sAmbientOcclusion{"Shader_ambientocclusion", nullptr};
TShaderLink sAmbientOcclusionBlur{"Shader_ambientocclusion_blur", nullptr};
// OnClusterClear and OnClusterLoad walk this list to drop cached shader pointers. A link added for
// a new stage must be listed here too, or it would keep its old pointer across a cluster change.
TShaderLink* const kStageShaders[] = {&sHaze, &sFogVolume, &sDepthOfField, &sGrass, &sWaterDeferred, &sWaterForward,
                                      &sOverlay, &sEdge, &sMotionBlur, &sMotionBlurObject, &sToneMapping,
                                      &sDownscale, &sMinMax, &sFilmGrain, &sAmbientOcclusion, &sAmbientOcclusionBlur};
// Stages may run every frame, so a name goes into this set with its first message and is not
// logged again. Nothing here empties the set, so a shader that goes missing a second time stays
// silent.
std::set<std::string> sMissingLogged;

// Must be defined after the class infos above, because its constructor hands their addresses to
// AddArray.
TEffectsManager sEffectsManager;

// The shader when it is loaded and ready; a missing one skips its stage and is logged once.
TShader* Ready(TShaderLink& link)
{
    TShader* shader = link.Get();
    if (!shader)
    {
        if (sMissingLogged.insert(link.name).second)
            LogError("TEffectsManager::RenderManager", "shader '%s' is not loaded: its stage is skipped", link.name);
        return nullptr;
    }
    // A shader that exists but is refused by __RequestShader also gives null, without a log line.
    // Callers treat both cases alike and skip the stage for this call.
    return __RequestShader(shader) ? shader : nullptr;
}

TDeferredRendering* Deferred()
{
    return __GetDeferredRenderer();
}

TTexture* GBuffer(int which)
{
    return Deferred()->textures[which];
}

TRenderTarget* Target(int which)
{
    return Deferred()->targets[which];
}

void Fullscreen(TShader* shader)
{
    if (gRenderScreen && shader)
        gRenderScreen->DrawFullscreen(shader);
}

void CopyOver(TTexture* texture)
{
    if (gRenderScreen && texture)
        gRenderScreen->CopyTexture(texture);
}

// Swaps to the other scene target: the texture of the one drawn before.
TTexture* Swap(uint32_t flags = 0)
{
    // The swap comes first, because a pass cannot sample the target it is drawing into. Afterwards
    // the picture made so far is the previous target, whose texture the stage binds as its source.
    gRenderManager->SwapRenderTarget(flags, 0, 1.0f);
    return gRenderManager->GetPreviousTargetTexture();
}

TTexture* Request(const TObjectLink& link)
{
    TTexture* t = static_cast<TTexture*>(link.Get());
    if (t)
        t->Load();
    return t;
}

void Record(const char* step, TShader* shader)
{
    gRenderManager->RecordPipelineStep(step, shader);
}

// The blend weight of a linked object: the float at its byte 36 (objects too small for it are left alone).
void SetWeight(const TObjectLink& link, float weight)
{
    void* object = link.Get();
    const TClassInfo* info = object && gCluster ? gCluster->GetClassInfo(link.handle.GetClassId()) : nullptr;
    // The float fills bytes 36 to 39, so the record must have at least 40 bytes for the write to
    // stay inside it. An unresolved link or an unknown class is passed over silently.
    if (object && info && info->GetRecordSize() >= 40)
        std::memcpy(static_cast<char*>(object) + 36, &weight, sizeof(weight));
}

void ClearCached(TEffectSettings& s)
{
    // Zeroes only the cached word and leaves the handle, so each link still names its object. A
    // link field added to TEffectSettings has to join this list, or copies and saved states would
    // carry its stale cached value.
    for (TObjectLink* l : {&s.overlayTexture, &s.depthOfFieldTexture, &s.hazeTexture, &s.weather.rainTexture, &s.linked})
        l->cached = 0;
}

// Takes the pointer by reference so that the owner's field becomes null. A second call then does
// nothing, which lets the clear and device handlers overlap.
void Release(TRenderTarget*& target)
{
    if (target)
        target->Release();
    target = nullptr;
}

// Gives null when there is no render target manager, so callers test the result before binding or
// sampling it.
TRenderTarget* Create(const char* name, int width, int height, int format)
{
    return gRenderTargetManager ? gRenderTargetManager->CreateRenderTarget(TName(name), width, height, format, nullptr,
                                                                             kRenderTargetPicture)
                                : nullptr;
}

TVector Lerp(const TVector& a, const TVector& b, float t)
{
    return TVector(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t);
}

float Lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}
}  // namespace

// ---------------------------------------------------------------------------
// Console variables and the command

ONDA_VARIABLE(effect_haze, TVariableValue::Int(1), 0, "Distance haze effect.") {}
ONDA_VARIABLE(effect_dof, TVariableValue::Int(1), 0, "Depth-Of-Field effect.") {}
ONDA_VARIABLE(effect_overlay, TVariableValue::Int(1), 0, "Screen overlay mask effect.") {}
ONDA_VARIABLE(effect_edgeaa, TVariableValue::Int(1), 0, "Edge anti-aliasing.") {}
ONDA_VARIABLE(effect_motionblur, TVariableValue::Int(1), 0, "Motion blur (object).") {}
ONDA_VARIABLE(effect_motionblurss, TVariableValue::Int(1), 0, "Motion blur (screen space).") {}
ONDA_VARIABLE(effect_tonemapping, TVariableValue::Int(0), 0, "Tone mapping.") {}
ONDA_VARIABLE(effect_filmgrain, TVariableValue::Int(0), 0, "Film grain.") {}
ONDA_VARIABLE(effect_grassss, TVariableValue::Int(1), 0, "Screen space grass.") {}
ONDA_VARIABLE(ambient_occlusion, TVariableValue::Int(0), 0, "Screen space ambient occlusion (SSAO).") {}
// A value that is not a number counts as 0.1, the lowest factor allowed. The setter clamps
// whatever arrives and rebuilds both occlusion targets at once, so a value of 3 ends up as 1.
ONDA_VARIABLE(ambient_occlusion_rtsizefactor, TVariableValue::Float(0.5f), 0, "SSAO render target factor (0.1..1).")
{
    const bool number = value.type == kValueInt || value.type == kValueInt64 || value.type == kValueFloat;
    gEffectsManager->SetAmbientOcclusionFactor(number ? value.GetFloat() : 0.1f);
}

namespace
{
bool On(const TVariable& v)
{
    return v.value.GetInt() != 0;
}
}  // namespace

ONDA_COMMAND(effect_transition, "effect transition", "Effects settings transition.", 0)
{
    // With a non-zero flag the command returns 0 before it looks at any parameter. Below, a failed
    // parameter check or an unknown settings name returns 1 and leaves the running transition
    // alone.
    if (flag)
        return 0;
    if (!gCommandManager->CheckParameters(instruction, 1))
        return 1;
    TEffectSettings* s = gEffectsManager->FindEffects(instruction->parameter[0]);
    if (!s)
    {
        gCommandManager->PrintError("effects not found");
        return 1;
    }
    // The negative duration tells StartTransition to use the record's own defaultTime. If that is
    // not above zero either, the switch happens at once.
    gEffectsManager->StartTransition(*s, -1.0f);
    return 0;
}

// ---------------------------------------------------------------------------
// Shader parameter plugins

class TTextureAnimationParam : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* p, TMaterial*, const TVertexFormat*) override
    {
        // The constructor zeroes all four components and Water refreshes only the first, with the
        // fractional part of the animation position.
        const float* w = gEffectsManager->waterPhase;
        p->SetVector(TVector(w[0], w[1], w[2], w[3]));
    }
};
ONDA_SHADER_PLUGIN(TTextureAnimationParam);

class TRefractionTexture : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader* shader, TShaderParameter* p, TMaterial*, const TVertexFormat*) override
    {
        // With any other renderer current, neither the texture slot nor the parameter is touched,
        // so the parameter keeps the value it had.
        if (!gRenderManager || gRenderManager->GetCurrentRenderer() != Deferred())
            return;
        if (shader)
            shader->SetTexture(6, GBuffer(kDeferredTemp3));
        p->SetVector(TVector(0, 0, 0, 1));
    }
};
ONDA_SHADER_PLUGIN(TRefractionTexture);

class THazeParameters : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader* shader, TShaderParameter* p, TMaterial*, const TVertexFormat*) override
    {
        const TEffectSettings& current = gEffectsManager->transition.current;
        p->SetVectorArray(4, current.haze);
        TTexture* now = Request(current.hazeTexture);
        // The earlier texture is only loaded here and its result is dropped. The Haze stage binds
        // it to slot 8 itself.
        Request(gEffectsManager->PreviousSettings().hazeTexture);
        if (shader)
            shader->SetTexture(7, now);
    }
};
ONDA_SHADER_PLUGIN(THazeParameters);

class TAOParameters : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* p, TMaterial*, const TVertexFormat*) override
    {
        p->SetVectorArray(4, gEffectsManager->transition.current.ambientOcclusion);
    }
};
ONDA_SHADER_PLUGIN(TAOParameters);

class TFinalMatrixPrev : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* p, TMaterial*, const TVertexFormat*) override
    {
        // MotionBlur replaces this matrix only after its screen-space pass has drawn, so during
        // the pass it still holds the camera matrix from the last time that pass ran. Before the
        // first run it is the identity.
        p->SetMatrix(gEffectsManager->previousFrame);
    }
};
ONDA_SHADER_PLUGIN(TFinalMatrixPrev);

class TEffectsParams : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* p, TMaterial*, const TVertexFormat*) override
    {
        // Two zero vectors stand in when there is no shadow manager, so the parameter is set in
        // either case.
        static const TVector kNone[2] = {};
        p->SetVectorArray(2, gShadowManagerObject ? gShadowManagerObject->filterParameters : kNone);
    }
};
ONDA_SHADER_PLUGIN(TEffectsParams);

class TMotionBlurObjectParam : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* p, TMaterial*, const TVertexFormat*) override
    {
        p->SetMatrixArray(2, gMotionBlurMatrices);
    }
};
ONDA_SHADER_PLUGIN(TMotionBlurObjectParam);

// ---------------------------------------------------------------------------
// Records

TEffectSettings DefaultEffectSettings()
{
    // Starting from an empty record leaves flags at zero, so the stages that test a flag (haze,
    // depth of field and overlay) stay off until a record that sets their flag is applied. Only
    // the weather gets values of its own.
    TEffectSettings s{};
    s.weather = {8.0f, 0.0f, 0.05f, 0.5f, 0.0f, 0.0f, 30.0f, 80.0f, {}};
    return s;
}

// Use this instead of a plain assignment whenever a record goes into the manager. The copy loses
// its cached link values and finds its objects again from the handles, while the source stays
// unchanged.
void CopyEffectSettings(TEffectSettings* to, const TEffectSettings& from)
{
    *to = from;
    ClearCached(*to);
}

TEffectArea::TEffectArea() : settings(DefaultEffectSettings()), word256(0)
{
    className = TName();
}

TEffectArea::~TEffectArea() {}

// ---------------------------------------------------------------------------
// TEffectsManager

TEffectsManager::TEffectsManager()
    : transition(), luminance(), adaptation(nullptr), ambientOcclusionTargets(), ambientOcclusionFactor(0.5f),
      waterPhase(), previousFrame(TMatrix::cIdentity), storedSection(), storedState()
{
    gEffectsManager = this;
    // All three records start from the defaults, so PreviousSettings and the stages have a usable
    // record before any settings have been applied.
    transition.from = transition.to = transition.current = DefaultEffectSettings();
    AddArray(areas, &sAreaInfo);
    AddArray(settings, &sSettingsInfo);
    AddArray(motionBlurObjects, &sMotionBlurInfo);
    SetClusterId(kEffectsSectionId);
    // Updated every frame with the frame's own time.
    rateClass = 0;
    updateFlags = 0;
    gManagerManager->AddManager("Effects", "", this);
}

TEffectsManager::~TEffectsManager()
{
    // The global is cleared only if it still points here, so destroying one manager does not cut
    // off another that has taken its place.
    if (gEffectsManager == this)
        gEffectsManager = nullptr;
}

int TEffectsManager::GetSection(int index, void** data, int* size)
{
    // The section is served from a member copy, so its cached links can be cleared without
    // disturbing the live record. The next call overwrites that copy.
    CopyEffectSettings(&storedSection, transition.current);
    return __GetStateSection(index, &storedSection, kEffectSettingsSize, data, size);
}

int TEffectsManager::SetSection(int index, void* data, int size)
{
    const int result =
        __SetStateSection("TEffectsManager::SetSection", index, &transition.current, kEffectSettingsSize, data, size);
    // The incoming bytes are meant for transition.current, and any cached values among them have
    // no meaning in this run. They are cleared whatever the result was.
    ClearCached(transition.current);
    return result;
}

void TEffectsManager::BeginManager()
{
    // The casts select the base each registry expects, and through those bases OnStateSave and the
    // cluster and device handlers can be reached. The four registries are used unchecked, so they
    // must exist before this is called.
    gStateManager->AddMethod(static_cast<TStateMethods*>(this));
    gResourceManager->AddMethod(static_cast<TResourceMethods*>(this));
    gCluster->AddMethod(static_cast<TClusterMethods*>(this));
    gDeviceManager->AddMethod(static_cast<TDeviceMethods*>(this));
}

int TEffectsManager::OnStateSave(int pass, TStream* stream)
{
    // Only one pass of the save belongs to the effects. The others return 0, the same value as a
    // successful write, while a short write returns 1.
    if (pass != kEffectsStatePass)
        return 0;
    // The whole transition is copied before its links are cleared, so saving in the middle of a
    // blend does not disturb the running one.
    storedState = transition;
    ClearCached(storedState.from);
    ClearCached(storedState.to);
    ClearCached(storedState.current);
    return stream->Write(&storedState, kEffectsStateSize) == kEffectsStateSize ? 0 : 1;
}

void TEffectsManager::OnClusterClear()
{
    // The luminance targets need no matching create call in OnClusterLoad. ToneMapping builds them
    // again when it finds adaptation null.
    ReleaseLuminanceTargets();
    for (TShaderLink* link : kStageShaders)
        link->shader = nullptr;
}

void TEffectsManager::OnClusterLoad()
{
    CreateAmbientOcclusionTargets();
    ClearCached(transition.current);
    ClearCached(transition.from);
    ClearCached(transition.to);
    // A transition does not continue across a load. It is switched off and its times are zeroed,
    // and the picture stays at whatever transition.current holds.
    transition.active = 0;
    transition.elapsed = 0.0f;
    transition.duration = 0.0f;
    for (TShaderLink* link : kStageShaders)
        link->shader = nullptr;
}

void TEffectsManager::OnDeviceChanging()
{
    // Both sets of targets go before the device changes. OnDeviceRestored brings back only the
    // occlusion pair, since the luminance set is rebuilt by ToneMapping on demand.
    ReleaseLuminanceTargets();
    ReleaseAmbientOcclusionTargets();
}

void TEffectsManager::OnDeviceRestored()
{
    CreateAmbientOcclusionTargets();
}

void TEffectsManager::ReleaseAmbientOcclusionTargets()
{
    Release(ambientOcclusionTargets[0]);
    Release(ambientOcclusionTargets[1]);
}

void TEffectsManager::CreateAmbientOcclusionTargets()
{
    // Releasing first means repeated calls do not pile up targets. It also leaves both pointers
    // null when the test below returns early, and AmbientOcclusion then skips itself.
    ReleaseAmbientOcclusionTargets();
    if (!Deferred()->enabled || !gDeviceManager || !gRenderDeviceReady || !gRenderDeviceReady())
        return;
    // The size is cut down to whole pixels: 1920 by 1080 at a factor of 0.5 gives 960 by 540, and
    // a width of 1366 at 0.1 gives 136.
    const int width = int(float(gDeviceManager->GetRenderWidth()) * ambientOcclusionFactor);
    const int height = int(float(gDeviceManager->GetRenderHeight()) * ambientOcclusionFactor);
    ambientOcclusionTargets[0] = Create("AORT", width, height, kAmbientOcclusionFormat);
    ambientOcclusionTargets[1] = Create("AORT2", width, height, kAmbientOcclusionFormat);
}

void TEffectsManager::SetAmbientOcclusionFactor(float factor)
{
    // The range keeps the targets between a tenth of the render size and the full size. The
    // rebuild follows even when the factor is unchanged.
    ambientOcclusionFactor = std::clamp(factor, 0.1f, 1.0f);
    CreateAmbientOcclusionTargets();
}

void TEffectsManager::ReleaseLuminanceTargets()
{
    for (TRenderTarget*& t : luminance)
        Release(t);
    Release(adaptation);
}

void TEffectsManager::CreateLuminanceTargets()
{
    adaptation = Create("tonemappingadept", 1, 1, kLuminanceFormat);
    // The one-pixel target is bound once with a colour clear so that it starts from a known value.
    // It stays bound afterwards, so the caller has to bind its own target before drawing.
    if (adaptation)
        gRenderManager->SetRenderTarget(adaptation, kBindClearColor, 0, 1.0f);
    for (int i = 0; i < kLuminanceTargets; ++i)
        luminance[i] = Create("tonemapping", kLuminanceSizes[i], kLuminanceSizes[i], kLuminanceFormat);
}

TEffectSettings* TEffectsManager::FindEffects(TName name)
{
    // The first match wins when two records share a name, and an unknown name gives null.
    for (int i = 0; i < settings.GetCount(); ++i)
        if (settings[i]->name == name)
            return settings[i];
    return nullptr;
}

void TEffectsManager::SetSettings(const TEffectSettings& s)
{
    // Ending the transition is part of the switch. If active stayed set, the next UpdateTransition
    // would blend over the record copied here.
    transition.active = 0;
    transition.elapsed = 0.0f;
    transition.duration = 0.0f;
    CopyEffectSettings(&transition.current, s);
}

void TEffectsManager::StartTransition(const TEffectSettings& s, float duration)
{
    TEffectTransition& t = transition;
    // Settles the weights of the earlier transition before a new one begins. The order matters:
    // current usually links the same object as from or to, so its weight of 1 has to be written
    // after the zeros.
    if (t.from.linked.IsSet() && t.to.linked.IsSet())
    {
        SetWeight(t.from.linked, 0.0f);
        SetWeight(t.to.linked, 0.0f);
        if (t.current.linked.IsSet())
            SetWeight(t.current.linked, 1.0f);
    }
    if (duration < 0.0f)
        duration = s.defaultTime;
    t.elapsed = 0.0f;
    // The negated test also catches a duration that is not a number. Past this point the duration
    // is above zero, which UpdateTransition needs for its division.
    if (!(duration > 0.0f))
    {
        t.active = 0;
        t.duration = 0.0f;
        CopyEffectSettings(&t.current, s);
        return;
    }
    t.active = 1;
    t.duration = duration;
    // Starting from the current record lets an interrupted transition go on without a jump. If a
    // value was 40 percent of the way when the new transition arrived, the new blend begins at
    // exactly that value.
    CopyEffectSettings(&t.from, t.current);
    CopyEffectSettings(&t.to, s);
}

// Blends numbers only. The flags, the texture links and the linked object in current stay those of
// the old record until UpdateTransition copies the whole target record at the end.
void TEffectsManager::Blend(float k)
{
    TEffectSettings& c = transition.current;
    const TEffectSettings& a = transition.from;
    const TEffectSettings& b = transition.to;
    for (int i = 0; i < 4; ++i)
    {
        c.haze[i] = Lerp(a.haze[i], b.haze[i], k);
        c.ambientOcclusion[i] = Lerp(a.ambientOcclusion[i], b.ambientOcclusion[i], k);
    }
    // These two components are fixed at 1 whatever the records hold. UpdateTransition replaces
    // both vectors afterwards when it finds a light in the first atmosphere.
    c.haze[1].w = c.haze[2].w = 1.0f;
    // The weather values are walked as an array of eight floats from fallSpeed on. Those fields
    // must stay eight floats in a row in all three records, or the loop would blend something
    // else.
    const float* fa = &a.weather.fallSpeed;
    const float* fb = &b.weather.fallSpeed;
    float* fc = &c.weather.fallSpeed;
    for (int i = 0; i < 8; ++i)
        fc[i] = Lerp(fa[i], fb[i], k);
    for (int i = 0; i < 2; ++i)
    {
        c.sky[i] = Lerp(a.sky[i], b.sky[i], k);
        c.unread[i] = Lerp(a.unread[i], b.unread[i], k);
    }
    if (a.linked.IsSet() && b.linked.IsSet())
    {
        // The two weights add up to 1: at k = 0.25 the old object gets 0.75 and the new one 0.25.
        SetWeight(a.linked, 1.0f - k);
        SetWeight(b.linked, k);
    }
}

void TEffectsManager::UpdateTransition(float dt)
{
    TEffectTransition& t = transition;
    if (t.active)
    {
        t.elapsed += dt;
        // With a duration of 2 and steps of 0.5, Blend runs at 0.25, 0.5 and 0.75. The fourth step
        // lands here and copies the target record exactly, so no rounding error from the blend
        // remains.
        if (t.elapsed >= t.duration)
        {
            t.active = 0;
            t.elapsed = t.duration = 0.0f;
            if (t.from.linked.IsSet() && t.to.linked.IsSet())
            {
                // The last Blend stopped short of 1, so the final weights are written out in full.
                SetWeight(t.from.linked, 0.0f);
                SetWeight(t.to.linked, 1.0f);
            }
            CopyEffectSettings(&t.current, t.to);
        }
        else
            Blend(t.elapsed / t.duration);
    }
    // These values are passed on at every update, with or without a transition, so a record set
    // directly through SetSettings or SetSection also reaches the atmosphere and the weather.
    if (gAtmosphereManager)
    {
        gAtmosphereManager->cloudAmount = t.current.sky[0];
        gAtmosphereManager->extraCloudAmount = t.current.sky[1];
    }
    if (gDynamicWeatherManager)
        gDynamicWeatherManager->SetWeather(t.current.weather);
    // Runs after the blend because it overrides two of the blended haze vectors with the colour of
    // the first atmosphere's light. Without an atmosphere, a light node or a TLight on it, the
    // blended vectors stay.
    if (gAtmosphereManager && gAtmosphereManager->atmospheres.GetCount() > 0)
    {
        TNode* node = gAtmosphereManager->atmospheres[0]->pLight;
        if (const TLight* light = node ? static_cast<const TLight*>(node->FindObject(sLightClassName)) : nullptr)
        {
            const float* g = light->colorGroup[0];
            t.current.haze[1] = TVector(g[0], g[1], g[2], g[3]);
            t.current.haze[2] = TVector(0, 0, 0, 1);
        }
    }
}

void TEffectsManager::UpdateManager(float dt)
{
    UpdateTransition(dt);
    // Only objects without a body are tracked from here; those with pBody set are left out.
    for (int i = 0; i < motionBlurObjects.GetCount(); ++i)
        if (!motionBlurObjects[i]->pBody)
            motionBlurObjects[i]->Track();
}

// ---------------------------------------------------------------------------
// The chain

void TEffectsManager::RenderManager()
{
    if (!gRenderManager)
        return;
    // The stages rely on the deferred textures and targets, so under any other renderer the only
    // one with a counterpart is water, at value 3. All other values do nothing there.
    if (gRenderManager->GetCurrentRenderer() != Deferred())
    {
        if (currentValue == 3)
            ForwardWater();
        return;
    }
    RunStage(currentValue);
}

void TEffectsManager::RunStage(int value)
{
    // The numbers are a contract with whatever sets currentValue, so changing one changes which
    // stage runs at that point of the pipeline. An unknown number draws nothing.
    switch (value)
    {
    case 1:
        Haze();
        break;
    case 2:
        DepthOfField();
        break;
    case 3:
        Water();
        break;
    case 4:
        Overlay();
        break;
    case 5:
        EdgeAntialiasing();
        break;
    case 6:
        MotionBlur();
        break;
    case 7:
        ToneMapping();
        break;
    case 8:
        FilmGrain();
        break;
    case 9:
        AmbientOcclusion();
        break;
    case 10:
        GrassScreenSpace();
        break;
    default:
        break;
    }
}

void TEffectsManager::Haze()
{
    const TEffectSettings& current = transition.current;
    const TEffectSettings& previous = PreviousSettings();
    if (!On(sVariableeffect_haze) || !(current.flags & kEffectHaze) || !current.hazeTexture.IsSet() ||
        !previous.hazeTexture.IsSet())
        return;
    TShader* shader = Ready(sHaze);
    if (!shader)
        return;
    gRenderManager->SwapRenderTarget(kBindKeep, 0, 1.0f);
    TTexture* now = static_cast<TTexture*>(current.hazeTexture.Get());
    TTexture* before = static_cast<TTexture*>(previous.hazeTexture.Get());
    if (!now)
    {
        // A link that is set but finds no texture turns the effect off through its own console
        // variable. Later calls then stop at the first test until the variable is switched on
        // again.
        sVariableeffect_haze.value = TVariableValue::Int(0);
        return;
    }
    now->Load();
    if (before)
        before->Load();
    shader->SetTexture(1, GBuffer(kDeferredPosition));
    shader->SetTexture(7, now);
    // Slot 8 is emptied when both records use the same texture or the earlier one cannot be found.
    // DepthOfField differs here and repeats the current texture instead.
    shader->SetTexture(8, before == now ? nullptr : before);
    Fullscreen(shader);
    Record("Haze", shader);
}

void TEffectsManager::DepthOfField()
{
    const TEffectSettings& current = transition.current;
    if (!On(sVariableeffect_dof) || !(current.flags & kEffectDepthOfField))
        return;
    TShader* shader = Ready(sDepthOfField);
    if (!shader)
        return;
    TTexture* source = Swap();
    shader->SetTexture(0, source);
    shader->SetTexture(1, GBuffer(kDeferredPosition));
    // Without the texture flag, or when the link finds nothing, slots 7 and 8 are not touched and
    // the pass is drawn with the scene and position textures alone.
    TTexture* now = (current.flags & kEffectDepthOfFieldTextures) ? Request(current.depthOfFieldTexture) : nullptr;
    if (now)
    {
        TTexture* before = static_cast<TTexture*>(PreviousSettings().depthOfFieldTexture.Get());
        if (before && before != now)
            before->Load();
        shader->SetTexture(7, now);
        shader->SetTexture(8, before && before != now ? before : now);
    }
    Fullscreen(shader);
    Record("DOF", shader);
}

void TEffectsManager::Water()
{
    if (!gRenderSceneManager || gRenderSceneManager->GetSceneCount() == 0)
        return;
    TShader* shader = Ready(sWaterDeferred);
    if (!shader)
        return;
    TRenderManager* rm = gRenderManager;
    TRenderQueue* water = TRenderScene::FindRenderQueue(gRenderSceneManager->GetScene(0), sWater);
    TTextureAnimation* animation = gTextureManager ? gTextureManager->FindTextureAnimation(sWaterTexture) : nullptr;
    // The finite and size tests keep the conversion to int below within range. For a position of
    // 12.3 and 16 frames, the phase becomes 0.3 and frame 13, the one after the current frame,
    // goes to slot 9. The modulo wraps the last frame to the first.
    if (animation && std::isfinite(animation->position) && std::fabs(animation->position) < 1e9f)
    {
        waterPhase[0] = animation->position - std::floor(animation->position);
        if (animation->frameCount > 0)
            shader->SetTexture(9, animation->GetFrame((int(animation->position) + 1) % animation->frameCount));
    }
    // Without water to draw the two copies would give "Temp3" back unchanged: only the target the stage
    // leaves bound is bound.
    if (!water || !water->lObject.pFirst)
    {
        rm->_SetRenderTarget(Target(kDeferredTemp3), nullptr, nullptr, nullptr, 0, 0, 1.0f);
        return;
    }
    // The water is drawn into Temp2 because its shader samples Temp3. Temp2 first receives a copy
    // of the scene, so pixels without water keep their picture.
    rm->_SetRenderTarget(Target(kDeferredTemp2), nullptr, nullptr, nullptr, kBindDepth | kBindClearColor, 0, 1.0f);
    CopyOver(GBuffer(kDeferredTemp3));
    shader->SetTexture(1, GBuffer(kDeferredTemp3));
    shader->SetTexture(7, GBuffer(kDeferredPosition));
    shader->SetTexture(8, GBuffer(kDeferredNormal));
    TRenderQueue::Render(shader, water);
    Record("Water", shader);
    // The second pass draws the same queue into the position target, so stages that run later and
    // read positions get the water surface there. No colour clear is asked for, as the rest of
    // that target is still needed.
    rm->_SetRenderTarget(Target(kDeferredPosition), nullptr, nullptr, nullptr, kBindDepth, 0, 1.0f);
    shader->SetDefine(sRenderPosition, sOn);
    TRenderQueue::Render(shader, water);
    // The define has to go before the shader is used again, or the next colour pass would also be
    // drawn with it set.
    shader->RemoveDefine(sRenderPosition);
    Record("Water", shader);
    // Copying the result back puts the picture in Temp3 again, where tone mapping, occlusion and
    // grass read it, and leaves that target bound.
    rm->_SetRenderTarget(Target(kDeferredTemp3), nullptr, nullptr, nullptr, 0, 0, 1.0f);
    CopyOver(GBuffer(kDeferredTemp2));
}

void TEffectsManager::ForwardWater()
{
    if (!gRenderSceneManager || gRenderSceneManager->GetSceneCount() == 0)
        return;
    TRenderQueue* water = TRenderScene::FindRenderQueue(gRenderSceneManager->GetScene(0), sWater);
    // The shader is asked for only when the scene has a water queue, so a scene without water does
    // not log a missing shader.
    TShader* shader = water ? Ready(sWaterForward) : nullptr;
    if (shader)
        TRenderQueue::Render(shader, water);
}

void TEffectsManager::Overlay()
{
    if (!On(sVariableeffect_overlay) || !(transition.current.flags & kEffectOverlay))
        return;
    TShader* shader = Ready(sOverlay);
    if (!shader)
        return;
    TTexture* source = Swap();
    shader->SetTexture(0, source);
    shader->SetTexture(1, Request(transition.current.overlayTexture));
    Fullscreen(shader);
    Record("Overlay", shader);
}

void TEffectsManager::EdgeAntialiasing()
{
    if (!On(sVariableeffect_edgeaa))
        return;
    TShader* shader = Ready(sEdge);
    if (!shader)
        return;
    TTexture* source = Swap();
    shader->SetTexture(0, source);
    shader->SetTexture(1, GBuffer(kDeferredPosition));
    shader->SetTexture(2, GBuffer(kDeferredNormal));
    Fullscreen(shader);
    Record("Edge AA", shader);
}

void TEffectsManager::MotionBlur()
{
    if (On(sVariableeffect_motionblur))
        if (TShader* shader = Ready(sMotionBlurObject))
        {
            // The blurred objects cover only part of the screen, so the new target needs the
            // previous picture under them. The fullscreen stages call Swap without flags because
            // they redraw the whole picture.
            TTexture* source = Swap(kBindCopyPrevious | kBindDepth);
            shader->SetTexture(6, source);
            shader->SetTexture(7, GBuffer(kDeferredPosition));
            for (int i = 0; i < motionBlurObjects.GetCount(); ++i)
                motionBlurObjects[i]->RenderWithShader(shader);
            // Instances may still be waiting after the loop. They have to be drawn before the next
            // pass changes the target and the shader.
            if (gMeshManager)
                gMeshManager->FlushInstancing();
            Record("Motion blur (object)", shader);
        }
    if (On(sVariableeffect_motionblurss))
        if (TShader* shader = Ready(sMotionBlur))
        {
            TTexture* source = Swap();
            shader->SetTexture(0, source);
            shader->SetTexture(1, GBuffer(kDeferredPosition));
            shader->SetTexture(2, GBuffer(kDeferredNormal));
            Fullscreen(shader);
            Record("Motion blur (SS)", shader);
            const TCamera* camera = gCameraManager ? gCameraManager->GetRenderCamera() : nullptr;
            // Stored after the draw on purpose: any earlier and the shader would compare the
            // camera with itself and see no movement. Without a camera the old matrix is kept.
            if (camera)
                previousFrame = camera->GetViewProjection();
        }
}

void TEffectsManager::ToneMapping()
{
    if (!On(sVariableeffect_tonemapping))
        return;
    TShader* downscale = Ready(sDownscale);
    TShader* minMax = Ready(sMinMax);
    TShader* tone = Ready(sToneMapping);
    // All three shaders are requested before the test, so one run logs each missing one and the
    // stage never stops halfway.
    if (!downscale || !minMax || !tone)
        return;
    if (!adaptation)
        CreateLuminanceTargets();
    // A target that could not be created ends the stage before anything is bound, so the scene
    // picture stays as it was.
    for (TRenderTarget* t : luminance)
        if (!t)
            return;
    TRenderManager* rm = gRenderManager;
    downscale->SetTexture(0, GBuffer(kDeferredTemp3));
    rm->SetRenderTarget(luminance[0], 0, 0, 1.0f);
    Fullscreen(downscale);
    // Each step reads one target and draws the next smaller one: first 243 into 81, at the end 3
    // into 1.
    for (int k = 0; k < kLuminanceTargets - 1; ++k)
    {
        minMax->SetTexture(0, luminance[k]->GetTexture());
        rm->SetRenderTarget(luminance[k + 1], 0, 0, 1.0f);
        Fullscreen(minMax);
    }
    rm->SetRenderTarget(Target(kDeferredTemp2), 0, 0, 1.0f);
    tone->SetTexture(0, GBuffer(kDeferredTemp3));
    // Slots 6 to 9 receive the four largest targets, so slot 6 holds the 243 pixel one and slot 9
    // the 9 pixel one.
    for (int k = 0; k < 4; ++k)
        tone->SetTexture(6 + k, luminance[k]->GetTexture());
    Fullscreen(tone);
    rm->SetRenderTarget(Target(kDeferredTemp3), 0, 0, 1.0f);
    // Tone mapping had to draw into Temp2 because it reads Temp3. The copy returns the picture to
    // the target it came from.
    CopyOver(GBuffer(kDeferredTemp2));
    Record("Tone mapping", tone);
}

void TEffectsManager::FilmGrain()
{
    if (!On(sVariableeffect_filmgrain))
        return;
    TShader* shader = Ready(sFilmGrain);
    if (!shader)
        return;
    shader->SetTexture(0, Swap());
    Fullscreen(shader);
    Record("Filmgrain", shader);
}

void TEffectsManager::AmbientOcclusion()
{
    if (!On(sVariableambient_occlusion))
        return;
    TShader* occlusion = Ready(sAmbientOcclusion);
    TShader* blur = Ready(sAmbientOcclusionBlur);
    TShader* vertical = Ready(gBlurVerticalShader);
    TShader* horizontal = Ready(gBlurHorizontalShader);
    // The two blur links come from the shadow shaders and are not in kStageShaders, yet this stage
    // needs them as much as its own. Null targets are normal here when
    // CreateAmbientOcclusionTargets returned early.
    if (!occlusion || !blur || !vertical || !horizontal || !ambientOcclusionTargets[0] || !ambientOcclusionTargets[1])
        return;
    TRenderManager* rm = gRenderManager;
    rm->SetRenderTarget(ambientOcclusionTargets[0], kBindDepth | kBindClearColor, 0xFF0000FFu, 1.0f);
    occlusion->SetTexture(0, GBuffer(kDeferredTemp3));
    occlusion->SetTexture(1, GBuffer(kDeferredPosition));
    occlusion->SetTexture(2, GBuffer(kDeferredNormal));
    Fullscreen(occlusion);
    Record("SSAO", occlusion);
    // TEffectsParams hands this array to the shaders, so the values must be in place before the
    // two blur passes are drawn.
    if (gShadowManagerObject)
        gShadowManagerObject->filterParameters[0] = TVector(10.0f, 0.2f, 0.0f, 0.0f);
    // The two targets swap roles so that no pass reads what it writes: occlusion goes into the
    // first, the vertical blur into the second, and the horizontal blur back into the first, which
    // the last pass then samples.
    rm->SetRenderTarget(ambientOcclusionTargets[1], 0, 0, 1.0f);
    vertical->SetTexture(0, ambientOcclusionTargets[0]->GetTexture());
    vertical->SetTexture(6, GBuffer(kDeferredPosition));
    Fullscreen(vertical);
    rm->SetRenderTarget(ambientOcclusionTargets[0], 0, 0, 1.0f);
    horizontal->SetTexture(0, ambientOcclusionTargets[1]->GetTexture());
    horizontal->SetTexture(6, GBuffer(kDeferredPosition));
    Fullscreen(horizontal);
    // Bound without any clear flag, because Temp3 still holds the scene picture that the last pass
    // draws onto.
    rm->SetRenderTarget(Target(kDeferredTemp3), 0, 0, 1.0f);
    blur->SetTexture(0, ambientOcclusionTargets[0]->GetTexture());
    Fullscreen(blur);
    Record("SSAO blur", blur);
}

void TEffectsManager::GrassScreenSpace()
{
    if (!On(sVariableeffect_grassss))
        return;
    TShader* shader = Ready(sGrass);
    if (!shader)
        return;
    TRenderManager* rm = gRenderManager;
    rm->SetRenderTarget(Target(kDeferredTemp2), kBindDepth, 0, 1.0f);
    // The copy gives the grass pass the scene as its background, so pixels its shader leaves alone
    // keep their colour. The result then goes back to Temp3, because the pass itself samples that
    // texture.
    CopyOver(GBuffer(kDeferredTemp3));
    shader->SetTexture(0, GBuffer(kDeferredTemp3));
    shader->SetTexture(1, GBuffer(kDeferredPosition));
    Fullscreen(shader);
    rm->SetRenderTarget(Target(kDeferredTemp3), 0, 0, 1.0f);
    CopyOver(GBuffer(kDeferredTemp2));
    Record("GrassSS", shader);
}
