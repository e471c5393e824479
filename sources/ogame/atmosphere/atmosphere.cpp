/*
 * Computes the sky from the time of day and the cloud amount and draws it behind the scene.
 * UpdateManager advances the blends between day and night, then derives the sun, star rotation,
 * light and colours of full-sky atmospheres; RenderManager draws them. The two steps and the
 * shader plugins meet in gAtmosphereConstants, which drawing also changes between its own calls.
 * OnClusterLoad checks the loaded counts before the blends are applied, and the console variables
 * reach the manager through gAtmosphereManager.
 */
#include "ogame/atmosphere/atmosphere.h"

#include <algorithm>
#include <cmath>

#include "core/cluster/cluster.h"
#include "core/system/log.h"
#include "core/system/name.h"
#include "core/system/namemanager.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/mesh.h"
#include "engine/render/renderers.h"
#include "engine/render/rendermanager.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/system/command.h"

TAtmosphereManager* gAtmosphereManager = nullptr;
// Defined above sAtmosphereManager on purpose: that object's constructor fills these values, so
// they must be constructed first.
TAtmosphereConstants gAtmosphereConstants;

namespace
{
const char* const kClusterLoad = "TAtmosphereManager::OnClusterLoad";
const TName sAtmosphereClassName("TAtmosphere");
const TName sLightClassName("TLight");
constexpr float kPi = 3.14159265358979f;
constexpr float kDegrees = kPi / 180.0f;

// Statics of one file are constructed from top to bottom. These class records must stay above the
// member registration and the manager, whose constructors use them.
TClusterClass<TAtmosphere, "TAtmosphere"> sAtmosphereInfo(TAtmosphere::GetPrototype());
TClusterClass<TAtmosphereChange, "TAtmosphereChange"> sChangeInfo(nullptr);
TClusterClass<TSkyElement, "TSkyElement"> sElementInfo(nullptr);
TClusterClass<TSkyElementTemplate, "TSkyElementTemplate"> sTemplateInfo(nullptr);
TClusterClass<TAtmosphereVertexPool, "TAtmosphereVertexPool"> sPoolInfo(TAtmosphereVertexPool::GetPrototype());

// Exists for its constructor, which registers the reference members during static initialisation.
// The numbers are positions in the class data: the lists at 2376, 4428 and 6480 lie 2052 bytes
// apart. Moving or resizing a field in the class means changing them here too.
struct TAtmosphereClassMembers
{
    TAtmosphereClassMembers()
    {
        TClusterClass<TAtmosphere, "TAtmosphere">& a = sAtmosphereInfo;
        a.AddMember(kClusterMemberReference, 4, kClassNode, 1, "TNodeObject::pNode");
        a.AddMember(kClusterMemberReference, 16, kClassMeshData, 1, "pMeshData");
        a.AddMember(kClusterMemberReference, 20, kShaderClassId, 1, "pShader");
        a.AddMember(kClusterMemberReference, 24, kTextureClassId, 1, "pTexture");
        a.AddMember(kClusterMemberReference, 32, kTextureClassId, 1, "pMainBackgroundTexture");
        a.AddMember(kClusterMemberReference, 36, kTextureClassId, 1, "pSunGlowTexture");
        a.AddMember(kClusterMemberReference, 40, kTextureClassId, 1, "pLightColorTexture");
        a.AddMember(kClusterMemberReference, 44, kTextureClassId, 1, "pSkyElementsTexture");
        a.AddMember(kClusterMemberReference, 48, kShaderClassId, 1, "pSkyElementsShader");
        a.AddMember(kClusterMemberReference, 52, kShaderClassId, 1, "pSkySunShader");
        a.AddMember(kClusterMemberReference, 56, kClassNode, 1, "pLight");
        a.AddMember(kClusterMemberReference, 2368, kClassSkyElement, 1, "pSun");
        a.AddMember(kClusterMemberReference, 2376, kClassSkyElement, kAtmosphereMaxElements, "aSkyElement");
        a.AddMember(kClusterMemberReference, 4428, kClassSkyElement, kAtmosphereMaxElements, "aAmbientCloud");
        a.AddMember(kClusterMemberReference, 6480, kClassSkyElement, kAtmosphereMaxElements, "aRainCloud");
        a.AddMember(kClusterMemberReference, 8532, kClassSkyElement, kAtmosphereMaxStars, "aStars");
        sChangeInfo.AddMember(kClusterMemberReference, 0, kClassAtmosphere, 1, "pNight");
        sChangeInfo.AddMember(kClusterMemberReference, 4, kClassAtmosphere, 1, "pDay");
        // The order follows the data: for lights the night list comes first, for meshes the day
        // list.
        sChangeInfo.AddMember(kClusterMemberReference, 12, kClassLight, kAtmosphereChangeMaxItems, "aNightLight");
        sChangeInfo.AddMember(kClusterMemberReference, 48, kClassLight, kAtmosphereChangeMaxItems, "aDayLight");
        sChangeInfo.AddMember(kClusterMemberReference, 84, kClassMesh, kAtmosphereChangeMaxItems, "aDayMeshBlend");
        sChangeInfo.AddMember(kClusterMemberReference, 120, kClassMesh, kAtmosphereChangeMaxItems, "aNightMeshBlend");
        TResource::DescribeClass(&sPoolInfo);
        // The sky meshes of the repositories print with their names.
        for (const char* n : {"AtmosphereMeshDataSkyBox", "AtmosphereMeshDataSkyDome", "AtmosphereMeshDataSkyDomeFull",
                              "AtmosphereMeshDataDynamicSkyDome", "AtmosphereMeshDataDynamicSkyDomeFull"})
            if (gNameManager)
                gNameManager->AddStaticName(TName(n));
    }
} sAtmosphereClassMembers;

TAtmosphereManager sAtmosphereManager;

// Blends three components, a at f = 0 and b at f = 1; the fourth is fixed at 1.
TVector Lerp3(const float* a, const float* b, float f)
{
    return TVector(a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f, 1.0f);
}

// Exact black gets 0 and any other colour 1.
float ColourW(const TVector& c)
{
    return c.x == 0.0f && c.y == 0.0f && c.z == 0.0f ? 0.0f : 1.0f;
}

// Null for a missing node as well as for a node without a light, so callers need one check.
TLight* LightOf(TNode* node)
{
    return node ? static_cast<TLight*>(node->FindObject(sLightClassName)) : nullptr;
}

// The list's stored count, or 0 (logged) when it lies outside 0..N.
template <class T, int N>
void CheckList(TAtmosphereList<T, N>& list, const char* what, int index)
{
    if (list.count < 0 || list.count > N)
    {
        LogError(kClusterLoad, "%s of item %d: %d entries (0..%d); the list is skipped", what, index, list.count, N);
        list.count = 0;
    }
}
}  // namespace

// ---------------------------------------------------------------------------
// Console variables

ONDA_VARIABLE(atmosphere_enable, TVariableValue::Int(1), 0, "Enable atmosphere rendering.")
{
    // The handlers of these variables use the manager without a test, so it must exist before a
    // value is set.
    gAtmosphereManager->SetEnabled(value.GetInt());
}

ONDA_VARIABLE(atmosphere_transition, TVariableValue::Float(0.0f), 0, "Atmosphere transition.")
{
    // A target outside 0..1 is clamped by StartTransition; the error appears only when no change
    // is loaded.
    if (!gAtmosphereManager->StartTransition(value.GetFloat()) && gCommandManager)
        gCommandManager->PrintError("no atmosphere transition exists");
}

ONDA_VARIABLE(atmosphere_clouds, TVariableValue::Float(0.0f), 0, "Atmosphere clouds density.")
{
    // Holds only while the override is -1, since updating and drawing a sky copy the override over
    // it.
    gAtmosphereManager->cloudAmount = value.GetFloat();
}

ONDA_VARIABLE(atmosphere_overrideclouds, TVariableValue::Float(-1.0f), 0, "Atmosphere override clouds density.")
{
    // Exactly -1 means no override; other negative values count as one. Going from 0.8 back to -1
    // leaves cloudAmount at 0.8 until it is set again.
    gAtmosphereManager->cloudOverride = value.GetFloat();
}

// ---------------------------------------------------------------------------
// Shader parameter plugins

class TAtmosphereColor : public TShaderParameterPlugin
{
public:
    // Takes the shared value at the moment of the call, as the plugins below do, so a change
    // between two draws reaches the later one. DrawAtmosphere depends on this.
    void Set(TRenderObject*, TShader*, TShaderParameter* p, TMaterial*, const TVertexFormat*) override
    {
        p->SetVector(gAtmosphereConstants.color);
    }
};
ONDA_SHADER_PLUGIN(TAtmosphereColor);

class TLightDirection : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* p, TMaterial*, const TVertexFormat*) override
    {
        // For a full sky with a sun, x, y and z come from the sun's placement, while w carries the
        // night factor.
        p->SetVector(gAtmosphereConstants.lightDirection);
    }
};
ONDA_SHADER_PLUGIN(TLightDirection);

class TLightColor : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* p, TMaterial*, const TVertexFormat*) override
    {
        p->SetVector(gAtmosphereConstants.lightColor);
    }
};
ONDA_SHADER_PLUGIN(TLightColor);

class TAtmosphereSunAndTime : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* p, TMaterial*, const TVertexFormat*) override
    {
        // For a full sky, x, y and z are the sun's offset from the camera; w is the time of day.
        p->SetVector(gAtmosphereConstants.sunAndTime);
    }
};
ONDA_SHADER_PLUGIN(TAtmosphereSunAndTime);

class TAtmosphereParam : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* p, TMaterial*, const TVertexFormat*) override
    {
        // Entry 1 holds the light's direction row and entries 2 to 4 its colours.
        p->SetVectorArray(5, gAtmosphereConstants.param);
    }
};
ONDA_SHADER_PLUGIN(TAtmosphereParam);

// Gives the shaders defined values before the first update. The time in sunAndTime.w starts at 0
// and is replaced by dayTime in UpdateManager.
void ResetAtmosphereConstants()
{
    gAtmosphereConstants.color = TVector(1, 1, 1, 1);
    gAtmosphereConstants.lightDirection = TVector(1, 1, 1, 1);
    gAtmosphereConstants.lightColor = TVector(1, 1, 1, 1);
    gAtmosphereConstants.sunAndTime = TVector(0.5f, 0.5f, 0.5f, 0.0f);
    gAtmosphereConstants.param[0] = TVector(0, 0, 0, 1);
    gAtmosphereConstants.param[1] = TVector(0, 1, 0, 0);
    for (int i = 2; i < 5; ++i)
        gAtmosphereConstants.param[i] = TVector(1, 1, 1, 1);
}

// ---------------------------------------------------------------------------
// TAtmosphere

TAtmosphere::TAtmosphere()
    : Type(0), pMeshData(nullptr), pShader(nullptr), pTexture(nullptr), Intensity(1.0f),
      pMainBackgroundTexture(nullptr), pSunGlowTexture(nullptr), pLightColorTexture(nullptr),
      pSkyElementsTexture(nullptr), pSkyElementsShader(nullptr), pSkySunShader(nullptr), pLight(nullptr),
      aDayColorA(), aDayColorB(), aDayColorC(), ColorKeyCount(0), reserved2365(), pSun(nullptr), aSkyElement(),
      aAmbientCloud(), aRainCloud(), aStars(), SkyMatrix(TMatrix::cIdentity), RainCloudRange(3000.0f),
      reserved9112(600.0f), RainCloudHeight(300.0f), RainCloudRadius(2500.0f), RainCloudSpeed(2.2f),
      AmbientCloudRange(3000.0f), reserved9132(800.0f), AmbientCloudHeight(300.0f), AmbientCloudRadius(3000.0f),
      AmbientCloudSpeed(1.5f)
{
    className = sAtmosphereClassName;
}

TAtmosphere::~TAtmosphere() {}

// ---------------------------------------------------------------------------
// TAtmosphereManager

TAtmosphereManager::TAtmosphereManager()
    : clearFlagsPending(1), enabled(1), dayTime(0.5f), cloudAmount(0.0f), extraCloudAmount(0.0f), cloudOverride(-1.0f),
      starRotation(TMatrix::cIdentity)
{
    gAtmosphereManager = this;
    ResetAtmosphereConstants();
    AddArray(atmospheres, &sAtmosphereInfo);
    AddArray(changes, &sChangeInfo);
    AddArray(templates, &sTemplateInfo);
    AddArray(elements, &sElementInfo);
    AddArray(vertexPools, &sPoolInfo);
    // Updated every frame with the frame's own time.
    rateClass = 0;
    updateFlags = 0;
    gManagerManager->AddManager("Atmosphere", "", this);
}

TAtmosphereManager::~TAtmosphereManager()
{
    // The newest manager holds the global pointer, so destroying an older one must leave it alone.
    if (gAtmosphereManager == this)
        gAtmosphereManager = nullptr;
}

void TAtmosphereManager::BeginManager()
{
    gResourceManager->AddMethod(static_cast<TResourceMethods*>(this));
    gCluster->AddMethod(static_cast<TClusterMethods*>(this));
}

// With the sky off RenderManager draws no background, so the frame goes back to
// kAtmosphereClearAll. Setting the state it already has changes nothing.
void TAtmosphereManager::SetEnabled(int on)
{
    if (on == enabled)
        return;
    enabled = on;
    if (gRenderManager)
        gRenderManager->frameClearFlags = on ? kAtmosphereClearSky : kAtmosphereClearAll;
    // The flags are decided now; a pending first-time setup in RenderManager would overwrite them.
    clearFlagsPending = 0;
}

// Drives the first change only. It starts from the present Value, so a running transition turns
// round without a jump: from 0.25 to 1, Delta is 0.75 and Value is 0.625 at half way.
bool TAtmosphereManager::StartTransition(float target)
{
    if (changes.GetCount() == 0)
        return false;
    TAtmosphereChange* c = changes[0];
    c->Start = c->Value;
    c->Delta = std::clamp(target, 0.0f, 1.0f) - c->Value;
    // Any Progress other than -1 makes UpdateManager advance the change.
    c->Progress = 0.0f;
    return true;
}

// Value is the share of night, and day gets the rest: at 0.25 the day items have 0.75 and the
// night items 0.25. Null entries are skipped.
void TAtmosphereManager::ApplyChange(TAtmosphereChange* change)
{
    const float v = change->Value;
    if (change->pDay)
        change->pDay->Intensity = 1.0f - v;
    if (change->pNight)
        change->pNight->Intensity = v;
    for (int i = 0; i < change->aDayLight.Count(); ++i)
        if (change->aDayLight.item[i])
            change->aDayLight.item[i]->power = 1.0f - v;
    for (int i = 0; i < change->aNightLight.Count(); ++i)
        if (change->aNightLight.item[i])
            change->aNightLight.item[i]->power = v;
    for (int i = 0; i < change->aDayMeshBlend.Count(); ++i)
        if (TMesh* m = change->aDayMeshBlend.item[i])
        {
            // Only the w components are written; the other settings of the mesh stay as they are.
            m->settings.vector[4].w = 1.0f - v;
            m->settings.vector[3].w = 0.0f;
        }
    for (int i = 0; i < change->aNightMeshBlend.Count(); ++i)
        if (TMesh* m = change->aNightMeshBlend.item[i])
        {
            m->settings.vector[4].w = v;
            m->settings.vector[3].w = 0.0f;
        }
}

// The checks must come first, because ApplyChange below and the later frames index fixed arrays
// with these counts.
void TAtmosphereManager::OnClusterLoad()
{
    // Lists and key counts from the data are used only within their capacities.
    for (int i = 0; i < atmospheres.GetCount(); ++i)
    {
        TAtmosphere* a = atmospheres[i];
        // A count of 0 passes; UpdateAtmosphere then leaves the colours alone.
        if (a->ColorKeyCount > kAtmosphereColorKeys)
        {
            LogError(kClusterLoad, "atmosphere %d: %d colour keys (1..%d); no colour update", i, a->ColorKeyCount,
                     int(kAtmosphereColorKeys));
            a->ColorKeyCount = 0;
        }
        CheckList(a->aSkyElement, "sky elements", i);
        CheckList(a->aAmbientCloud, "ambient clouds", i);
        CheckList(a->aRainCloud, "rain clouds", i);
        CheckList(a->aStars, "stars", i);
    }
    for (int i = 0; i < changes.GetCount(); ++i)
    {
        TAtmosphereChange* c = changes[i];
        CheckList(c->aNightLight, "night lights", i);
        CheckList(c->aDayLight, "day lights", i);
        CheckList(c->aDayMeshBlend, "day meshes", i);
        CheckList(c->aNightMeshBlend, "night meshes", i);
    }
    gSkyBatch.CreateOrReset();
    // Brings lights, meshes and intensities in line with the loaded Value, as UpdateManager skips
    // changes that are not running.
    for (int i = 0; i < changes.GetCount(); ++i)
        ApplyChange(changes[i]);
    if (TAtmosphereVertexPool* pool = Pool())
        pool->Load();
}

float TAtmosphereManager::NightFactor(float t)
{
    if (t < 0.21f || t > 0.81f)
        return 1.0f;
    if (t < 0.25f)
        return (0.25f - t) * 25.0f;
    if (t > 0.75f)
        return (t - 0.75f) * 16.666668f;
    return 0.0f;
}

// Clouds count from a density of 0.5 and fully from 0.6, so 0.55 gives 0.5. The clamp absorbs
// rounding at the upper end.
float TAtmosphereManager::CloudFactor(float d)
{
    if (d <= 0.5f)
        return 0.0f;
    if (d > 0.6f)
        return 1.0f;
    return std::clamp((d - 0.5f) * 9.999998f, 0.0f, 1.0f);
}

void TAtmosphereManager::UpdateManager(float dt)
{
    gAtmosphereConstants.sunAndTime.w = dayTime;
    const bool fullSky = atmospheres.GetCount() > 0 && atmospheres[0]->Type == kAtmosphereFullSky;
    // Scenes whose first atmosphere is not a full sky pass their first light to the shaders. A
    // full sky derives the same entries from its own sun instead.
    if (!fullSky && gLightManager && gLightManager->GetLightCount() > 0)
    {
        TLight* light = gLightManager->GetLight(0);
        if (light->pNode)
            gAtmosphereConstants.param[1] = light->pNode->GetWorldMatrix().GetRow(2);
        for (int k = 0; k < 3; ++k)
        {
            // Takes colour groups 0, 1 and 3 and leaves out 2, matching what UpdateAtmosphere puts
            // into these entries.
            const float* g = light->colorGroup[k == 2 ? 3 : k];
            gAtmosphereConstants.param[2 + k] = TVector(g[0], g[1], g[2], g[3]);
        }
    }
    for (int i = 0; i < changes.GetCount(); ++i)
    {
        TAtmosphereChange* c = changes[i];
        // The exact comparison works because -1 is assigned, not calculated.
        if (c->Progress == -1.0f)
            continue;
        // A change without a positive length ends at once.
        c->Progress = c->Duration > 0.0f ? std::min(c->Progress + dt / c->Duration, 1.0f) : 1.0f;
        // With a Duration of 4 s and a step of 1 s, Progress grows by 0.25. It is capped at 1, so
        // Value ends on the target.
        c->Value = c->Progress * c->Delta + c->Start;
        if (c->Progress >= 1.0f)
        {
            // Cleared after Value is computed, and Value itself is kept as the start of the next
            // transition.
            c->Delta = c->Start = 0.0f;
            c->Progress = -1.0f;
        }
        ApplyChange(c);
    }
    for (int i = 0; i < atmospheres.GetCount(); ++i)
        UpdateAtmosphere(atmospheres[i], dt);
}

// Needs a camera, because the sun is placed relative to it. The order counts: light colours come
// before the cloud colour made from them, and the elements move last.
void TAtmosphereManager::UpdateAtmosphere(TAtmosphere* a, float dt)
{
    if (a->Type != kAtmosphereFullSky || !gCameraManager || !gCameraManager->GetCamera())
        return;
    if (cloudOverride != -1.0f)
        cloudAmount = cloudOverride;
    const TMatrix& cameraWorld = gCameraManager->GetCameraMatrix();
    const TVector C = cameraWorld.GetTranslation();
    const TVector U = cameraWorld.GetRow(1);
    const float t = dayTime;
    TAtmosphereConstants& k = gAtmosphereConstants;
    if (a->pSun)
    {
        // One day is a full turn: at t = 0.25 the angle is 90 degrees, so sa is 1 and ca is 0. The
        // stars use the same rotation.
        const float ar = 360.0f * t * kDegrees;
        const float sa = std::sin(ar), ca = std::cos(ar);
        TMatrix rotY = TMatrix::cIdentity;
        rotY.SetRow(0, TVector(ca, 0, -sa, 0));
        rotY.SetRow(2, TVector(sa, 0, ca, 0));
        starRotation.SetProduct(rotY, a->SkyMatrix);
        // The height swings between -45 and 45 degrees: lowest at t = 0, level at 0.25 and 0.75,
        // highest at 0.5.
        const float e = 45.0f * std::sin((t * 360.0f - 90.0f) * kDegrees) * kDegrees;
        const float se = std::sin(e), ce = std::cos(e);
        TMatrix rotX = TMatrix::cIdentity;
        rotX.SetRow(1, TVector(0, ce, se, 0));
        rotX.SetRow(2, TVector(0, -se, ce, 0));
        // An offset from the camera, not a unit vector: at noon it is about (0, 141.4, 200), and
        // its length varies between 200 and about 245.
        const TVector S(-200.0f * sa, -200.0f * rotX.m[2][1], -200.0f * ca, 0.0f);
        // Only x, y and z are replaced; w keeps the time that UpdateManager wrote.
        k.sunAndTime = TVector(S.x, S.y, S.z, k.sunAndTime.w);

        // The sun billboard faces the viewer.
        const TVector P(C.x + S.x, C.y + S.y, C.z + S.z, 1.0f);
        // F points from the sun to the camera. Two cross products starting from the camera's up
        // vector give the other axes.
        const TVector F = C.Sub(P).GetNormalized();
        const TVector X = U.Cross(F);
        const TVector Z = X.Cross(F);
        TMatrix& w = a->pSun->World;
        w.SetRow(0, TVector(X.x, X.y, X.z, 1.0f));
        w.SetRow(1, a->pSun->Placement.GetRow(1));
        w.SetRow(2, TVector(Z.x, Z.y, Z.z, 1.0f));
        w.SetRow(3, TVector(P.x, P.y, P.z, 1.0f));

        if (a->pLight)
        {
            TMatrix lightMatrix;
            lightMatrix.SetProduct(rotX, rotY);
            // The matrix carries a direction only, so its position stays at the origin.
            lightMatrix.SetRow(3, TVector(0, 0, 0, 1));
            a->pLight->SetWorldMatrix(lightMatrix, gNodeForceUpdate);
            // Row 2 is also what UpdateManager takes from an ordinary light.
            k.param[1] = lightMatrix.GetRow(2);
            const int n = a->ColorKeyCount;
            if (n > 0)
            {
                // The keys are spread evenly over the day: with 5 keys and t = 0.6, f is 2.4,
                // which blends keys 2 and 3 by 0.4. The clamp covers times outside 0..1.
                const float f = std::clamp(float(n - 1) * t, 0.0f, float(n - 1));
                const int i0 = int(f);
                // The last key blends with itself, so nothing past the used keys is read; this
                // also makes a single key work.
                const int i1 = i0 == n - 1 ? i0 : i0 + 1;
                const float frac = f - std::floor(f);
                const TVector A = Lerp3(a->aDayColorA[i0], a->aDayColorA[i1], frac);
                const TVector B = Lerp3(a->aDayColorB[i0], a->aDayColorB[i1], frac);
                const TVector Cc = Lerp3(a->aDayColorC[i0], a->aDayColorC[i1], frac);
                k.lightColor = TVector(A.x, A.y, A.z, 1.0f);
                const float kc = CloudFactor(cloudAmount);
                // Under a clear sky this is colour B, and it moves to A as clouds close in; at a
                // density of 0.55 it is half of each.
                const TVector L(B.x * (1 - kc) + A.x * kc, B.y * (1 - kc) + A.y * kc, B.z * (1 - kc) + A.z * kc, 1.0f);
                if (TLight* light = LightOf(a->pLight))
                {
                    // The order is that of the light's colour groups; groups 0 and 2 share A.
                    const TVector groups[4] = {A, Cc, A, L};
                    for (int g = 0; g < 4; ++g)
                    {
                        light->colorGroup[g][0] = groups[g].x;
                        light->colorGroup[g][1] = groups[g].y;
                        light->colorGroup[g][2] = groups[g].z;
                        light->colorGroup[g][3] = ColourW(groups[g]);
                    }
                }
                k.param[2] = TVector(A.x, A.y, A.z, 1.0f);
                k.param[3] = TVector(Cc.x, Cc.y, Cc.z, 1.0f);
                k.param[4] = L;
            }
        }
    }
    if (a->pSun)
    {
        const TVector y = a->pSun->Placement.GetRow(1);
        // DrawAtmosphere reads the night factor back from w to decide on the stars, so it has to
        // be set before drawing.
        k.lightDirection = TVector(y.x, y.y, y.z, NightFactor(t));
    }
    const float d = cloudAmount;
    if (d > 0.5f)
    {
        // Under clouds the sky takes 60 percent of the light colour, and w is the cover: 0 at a
        // density of 0.5, 0.5 at 0.55 and 1 above 0.6.
        k.color = TVector(0.6f * k.lightColor.x, 0.6f * k.lightColor.y, 0.6f * k.lightColor.z,
                          d <= 0.6f ? (d - 0.5f) * 10.0f : 1.0f);
    }
    else
        k.color.w = 0.0f;
    MoveElements(a, dt, C, U);
}

void TAtmosphereManager::RenderManager()
{
    if (atmospheres.GetCount() == 0 || !enabled)
        return;
    TRenderManager* rm = gRenderManager;
    // Done at the first draw that finds a render manager, and only once.
    if (clearFlagsPending && rm)
    {
        clearFlagsPending = 0;
        rm->frameClearFlags = kAtmosphereClearSky;
    }
    TCamera* camera = gCameraManager ? gCameraManager->GetCamera() : nullptr;
    if (camera)
    {
        gCameraManager->SetRenderCamera(camera);
        // Updated before the camera matrix is read below, so the sky is centred on the view of
        // this frame.
        camera->Update();
    }
    if (gShaderManager)
        gShaderManager->ApplyGlobalParameters();
    const TMatrix cameraWorld = gCameraManager ? gCameraManager->GetCameraMatrix() : TMatrix::cIdentity;
    TDeferredRendering* deferred = __GetDeferredRenderer();
    if (rm && rm->GetCurrentRenderer() == deferred && deferred->targets[kDeferredColor])
    {
        // The first call clears the temporary targets together with depth and stencil; the second
        // binds the colour target alone, so the sky is drawn without depth.
        rm->_SetRenderTarget(deferred->targets[kDeferredTemp1], deferred->targets[kDeferredTemp2], nullptr, nullptr,
                             kBindDepth | kBindClearColor | kBindClearDepth | kBindClearStencil, 0, 1.0f);
        rm->_SetRenderTarget(deferred->targets[kDeferredColor], nullptr, nullptr, nullptr, kBindClearColor, 0, 1.0f);
        // Tells DrawAtmosphere to clear colour only. It must be set back after the loop, or a
        // later draw with depth would skip clearing it.
        drawingWithoutDepth = 1;
        for (int i = 0; i < atmospheres.GetCount(); ++i)
            DrawAtmosphere(atmospheres[i], i, cameraWorld);
        drawingWithoutDepth = 0;
        rm->EndScene();
        return;
    }
    for (int i = 0; i < atmospheres.GetCount(); ++i)
        DrawAtmosphere(atmospheres[i], i, cameraWorld);
}

void TAtmosphereManager::DrawAtmosphere(TAtmosphere* a, int index, const TMatrix& cameraWorld)
{
    if (cloudOverride != -1.0f)
        cloudAmount = cloudOverride;
    // An Intensity of 0 skips the draw, which is how ApplyChange hides the day sky at full night
    // and the night sky at full day.
    if (a->Type == 0 || a->Intensity == 0.0f || !a->pNode || !a->pNode->IsVisible() || !a->pMeshData || !a->pShader)
        return;
    TMatrix W = a->pNode->GetLocalMatrix();
    // Adding the camera position keeps the sky around the viewer, so moving never brings it
    // nearer. The camera's rotation is left out.
    W.m[3][0] += cameraWorld.m[3][0];
    W.m[3][1] += cameraWorld.m[3][1];
    W.m[3][2] += cameraWorld.m[3][2];
    TAtmosphereConstants& k = gAtmosphereConstants;
    if (a->Type != kAtmosphereFullSky)
    {
        if (a->pTexture)
        {
            a->pTexture->Load();
            a->pShader->SetTexture(0, a->pTexture);
        }
        // The first atmosphere gets a full w whatever its Intensity; later ones carry their
        // Intensity there, such as 0.25 for a night sky a quarter into the transition.
        k.color = TVector(1, 1, 1, index > 0 ? a->Intensity : 1.0f);
        a->pMeshData->DrawWithShader(W, a->pShader, nullptr);
        return;
    }
    // The deferred path draws into "Color" without a depth target: only its colour is cleared. At night a sky
    // not wholly overcast lets through what lies below it, the stars alone: the target is cleared for them.
    const bool seeThrough = k.lightDirection.w > 0.0f && k.color.w < 1.0f;
    // A cover of 0 clears by day as well. At a density of 0.55 the target is cleared only while
    // the night factor is above 0, and under full cover not at all.
    if ((k.color.w == 0.0f || seeThrough) && gDeviceManager)
        gDeviceManager->Clear(drawingWithoutDepth ? uint32_t(kClearColor) : uint32_t(kClearColor | kClearDepth | kClearStencil),
                              0, 1.0f, 0);
    // Asks for loading on each draw and passes null through unchanged.
    auto request = [](TTexture* t) {
        if (t)
            t->Load();
        return t;
    };
    a->pShader->SetTexture(0, request(a->pMainBackgroundTexture));
    a->pShader->SetTexture(1, request(a->pSunGlowTexture));
    if (a->pSkyElementsShader)
        a->pSkyElementsShader->SetTexture(0, request(a->pSkyElementsTexture));
    if (a->pSkySunShader)
    {
        a->pSkySunShader->SetTexture(0, a->pSkyElementsTexture);
        gSkyBatch.SetShader(a->pSkySunShader);
        // The stars go first, so the sky mesh is drawn over them.
        if (k.lightDirection.w > 0.0f)
            DrawStars(a);
    }
    // The sky mesh and the sun are drawn with w at 1. The night factor is saved and put back
    // before the clouds, which need the real one, as does the next draw's test for stars.
    const float night = k.lightDirection.w;
    k.lightDirection.w = 1.0f;
    a->pMeshData->DrawWithShader(W, a->pShader, nullptr);
    // Slightly wider than the time above the horizon, 0.25 to 0.75: at 0.23 and 0.77 the sun is
    // about 5.6 degrees below it, so it does not vanish at the edge.
    if (dayTime > 0.23f && dayTime < 0.77f)
        DrawSun(a);
    // The batch still holds the shader for stars and sun, so it is switched before the clouds,
    // which are drawn last and lie over both.
    gSkyBatch.SetShader(a->pSkyElementsShader);
    k.lightDirection.w = night;
    DrawClouds(a);
}
