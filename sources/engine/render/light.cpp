#include "engine/render/light.h"

#include <cstring>

#include "core/system/core.h"
#include "core/system/fatal.h"
#include "core/system/timer.h"

TLightManager* gLightManager = nullptr;
TImposterService gImposterService;
TVector gLightBlock[kLightBlockVectors] = {};
uint32_t gLightEnabledWord = 1;

namespace
{
const TName sLightClassName("TLight");

TClusterClass<TLight, "TLight"> sLightInfo(TLight::GetPrototype());

struct TLightClassMembers
{
    TLightClassMembers()
    {
        sLightInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "TNodeObject::pNode");
        sLightInfo.AddMember(kClusterMemberReference, 136, 36, 1, "pTexture");
    }
} sLightClassMembers;

TShadowManager sNoShadows;
TLightManager sLightManager;

void Copy4(TVector* out, const float* in)
{
    *out = TVector(in[0], in[1], in[2], in[3]);
}
}  // namespace

TShadowManager* gShadowManager = &sNoShadows;

void TShadowManager::RenderScreenSpaceShadows()
{
    ONDA_ABORT("TShadowManager::RenderScreenSpaceShadows", "no shadow maps in this build");
}

// ---------------------------------------------------------------------------
// TLight

TLight::TLight()
    : type(kLightDirectional), word16(0), detailLevel(0), mode(0), range(100.0f), intensity(1.0f), power(1.0f),
      castsShadow(0), word44(), value60(0), word64(0), colorGroup(), pSettings(&gLightEnabledWord), pTexture(nullptr),
      group140(), word172(), coneAngles(), group188()
{
    className = sLightClassName;
    colorGroup[0][0] = colorGroup[0][1] = colorGroup[0][2] = colorGroup[0][3] = 1.0f;
}

TLight::~TLight() {}

bool TLight::IsDrawable(int maxDetailLevel) const
{
    return pNode && pNode->IsVisible() && pSettings && (*pSettings & 1) && detailLevel <= maxDetailLevel;
}

// ---------------------------------------------------------------------------
// TLightManager

TLightManager::TLightManager() : lightCount(0), lights(), detailLevel(0)
{
    gLightManager = this;
    AddArray(loaded, &sLightInfo);
    gManagerManager->AddManager("Light", "", this);
}

TLightManager::~TLightManager()
{
    if (gLightManager == this)
        gLightManager = nullptr;
}

int TLightManager::SetArray(int classId, void* elements, int count)
{
    if (classId != kClassLight)
        return 1;
    // Loaded lights are drawn in their stored order; their settings word is the common one until the
    // light settings exist.
    lightCount = 0;
    for (int i = 0; i < loaded.GetCount(); ++i)
    {
        loaded[i]->pSettings = &gLightEnabledWord;
        AddLight(loaded[i]);
    }
    return 0;
}

void TLightManager::AddLight(TLight* light)
{
    if (lightCount >= kLightManagerMaxLights)
        ONDA_ABORT("TLightManager::AddLight", "count too big");
    lights[lightCount++] = light;
}

void TLightManager::RemoveLight(TLight* light)
{
    for (int i = 0; i < lightCount; ++i)
        if (lights[i] == light)
        {
            std::memmove(lights + i, lights + i + 1, sizeof(TLight*) * size_t(lightCount - i - 1));
            --lightCount;
            return;
        }
}

// ---------------------------------------------------------------------------
// The light constant block

void __FillLightBlockCommon(const TLight* light, float vector1W, bool shadowed)
{
    const TMatrix& world = light->pNode ? light->pNode->GetWorldMatrix() : TMatrix::cIdentity;
    gLightBlock[0] = TVector(world.m[3][0], world.m[3][1], world.m[3][2], light->range);
    gLightBlock[1] = TVector(-world.m[2][0], -world.m[2][1], -world.m[2][2], vector1W);
    Copy4(&gLightBlock[2], light->colorGroup[0]);
    Copy4(&gLightBlock[3], light->colorGroup[1]);
    Copy4(&gLightBlock[4], light->group188[0]);
    Copy4(&gLightBlock[5], light->group188[1]);
    Copy4(&gLightBlock[6], light->group188[2]);
    if (!shadowed)
        gLightBlock[6].x = 0.0f;
    Copy4(&gLightBlock[7], light->group188[3]);
    Copy4(&gLightBlock[8], light->group188[4]);
    Copy4(&gLightBlock[9], light->colorGroup[2]);
    Copy4(&gLightBlock[10], light->colorGroup[3]);
}
