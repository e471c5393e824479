/*
 * Counts the visible scene lights by type, keeps their drawing order and packs a light into the
 * shader constant block. A visibility change adjusts the counters of the light's set and, while
 * that set is active, the manager's totals as well; switching a set on or off moves its whole
 * counters into or out of those totals. Together the two paths keep the totals equal to the sum
 * over the active sets. Loading rebuilds the drawing list from the cluster arrays, whereas the
 * totals come back as a raw section.
 */
#include "engine/render/light.h"

#include <cstring>

#include "core/system/core.h"
#include "core/system/fatal.h"
#include "core/system/log.h"
#include "core/system/timer.h"
#include "engine/render/shader.h"
#include "engine/system/command.h"

TLightManager* gLightManager = nullptr;
TImposterService gImposterService;
TVector gLightBlock[kLightBlockVectors] = {};
void (*gActivateLightSet)(TLightSet* lightSet) = &TLightSet::Activate;

namespace
{
const TName sLightClassName("TLight");

TClusterClass<TLight, "TLight"> sLightInfo(TLight::GetPrototype());
TClusterClass<TLightSet, "TLightSet"> sLightSetInfo(nullptr);

struct TLightClassMembers
{
    // The second argument is the member's byte offset: 132 and 136 match pSettings and pTexture in
    // the stored layout, so moving either field means changing it here too. This object is defined
    // after sLightInfo because statics of one source file are constructed in order of definition.
    TLightClassMembers()
    {
        sLightInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "TNodeObject::pNode");
        sLightInfo.AddMember(kClusterMemberReference, 132, kClassLightSet, 1, "pLightSet");
        sLightInfo.AddMember(kClusterMemberReference, 136, 36, 1, "pTexture");
    }
} sLightClassMembers;

const char* const kSetSection = "TLightManager::SetSection";
const char* const kVisibility = "TLight::OnVisibilityChanged";

TShadowService sNoShadows;
// Defined after the two class infos, whose addresses its constructor hands to AddArray.
TLightManager sLightManager;

void Copy4(TVector* out, const float* in)
{
    *out = TVector(in[0], in[1], in[2], in[3]);
}
}  // namespace

TShadowService* gShadowManager = &sNoShadows;

ONDA_VARIABLE(light_optimization, TVariableValue::Int(2), 0, "Set light optimization level")
{
    // A change made before the manager exists is dropped; the manager then starts at 2, the same
    // level as the variable's default.
    if (gLightManager)
        gLightManager->detailLevel = value.GetInt();
}

// ---------------------------------------------------------------------------
// TLight

TLight::TLight()
    : type(kLightDirectional), word16(0), detailLevel(0), mode(0), range(100.0f), intensity(1.0f), power(1.0f),
      castsShadow(0), shadowBias(0.1f), shadowSoftness(0.3f), shadowRange(300.0f), secondBias(0.0f), fadeStart(0.6f),
      splitCount(4), colorGroup(), pSettings(nullptr), pTexture(nullptr), group140(), word172(), coneAngles(),
      group188()
{
    className = sLightClassName;
    colorGroup[0][0] = colorGroup[0][1] = colorGroup[0][2] = colorGroup[0][3] = 1.0f;
    const float further[8] = {1, 0, 0, 0, 1, 0, 1, 0};
    for (int i = 0; i < 8; ++i)
        group140[i / 4][i % 4] = further[i];
}

TLight::~TLight() {}

// Counts in steps of one without remembering the last state, so it must be called once per actual
// change: two calls in a row with visible set would count the light twice. A light without a set
// is not counted at all.
void TLight::OnVisibilityChanged(int visible)
{
    // Type 6 is one past the last counter, so it has to leave before anything is indexed.
    if (type == kLightTypeNone)
        return;
    if (type < 0 || type > kLightTypeNone)
    {
        LogError(kVisibility, "light type %d outside 0..6 is not counted", int(type));
        return;
    }
    const int step = visible ? 1 : -1;
    if (pSettings)
    {
        pSettings->counters[type] += step;
        // An inactive set still keeps its own counters current; Activate later adds them to the
        // totals in one go.
        if ((pSettings->flags & kLightSetActive) && gLightManager)
            gLightManager->totals[type] += step;
    }
}

bool TLight::IsDrawable(int maxDetailLevel) const
{
    // A light of detail level 2 passes with a maximum of 2 and fails with 1.
    return pNode && pNode->IsVisible() && IsEnabled() && detailLevel <= maxDetailLevel;
}

// ---------------------------------------------------------------------------
// TLightManager

TLightManager::TLightManager()
    : lightCount(0), lights(), detailLevel(2), currentLightSet(nullptr), totals()
{
    gLightManager = this;
    AddArray(lightSets, &sLightSetInfo);
    AddArray(loaded, &sLightInfo);
    gManagerManager->AddManager("Light", "", this);
    SetClusterId(kClassLight);
}

TLightManager::~TLightManager()
{
    if (gLightManager == this)
        gLightManager = nullptr;
}

// Ignores the passed pointer and count and reads the arrays registered in the constructor. Returns
// 0 for the two classes handled here and 1 for others.
int TLightManager::SetArray(int classId, void* elements, int count)
{
    if (classId == kClassLightSet)
    {
        currentLightSet = lightSets.GetCount() > 0 ? lightSets[0] : nullptr;
        return 0;
    }
    if (classId != kClassLight)
        return 1;
    // Starting from zero keeps a second load from listing lights twice; it also drops lights added
    // by hand before.
    lightCount = 0;
    for (int i = 0; i < loaded.GetCount(); ++i)
        AddLight(loaded[i]);
    return 0;
}

int TLightManager::GetSection(int index, void** data, int* size)
{
    return __GetStateSection(index, totals, kLightManagerDataSize, data, size);
}

int TLightManager::SetSection(int index, void* data, int size)
{
    return __SetStateSection(kSetSection, index, totals, kLightManagerDataSize, data, size);
}

int __GetStateSection(int index, void* block, int blockSize, void** data, int* size)
{
    if (index != 0)
        return 1;
    *data = block;
    *size = blockSize;
    return 0;
}

int __SetStateSection(const char* method, int index, void* block, int blockSize, const void* data, int size)
{
    // A refused section leaves the block as it was.
    if (index != 0 || size != blockSize || !data)
    {
        LogError(method, "section %d of %d bytes ignored (one of %d bytes expected)", index, size, blockSize);
        return 1;
    }
    std::memcpy(block, data, size_t(blockSize));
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
            // Closing the gap keeps the drawing order. Removing index 1 of 5 lights moves 5 - 1 -
            // 1 = 3 pointers down.
            std::memmove(lights + i, lights + i + 1, sizeof(TLight*) * size_t(lightCount - i - 1));
            --lightCount;
            return;
        }
}

// ---------------------------------------------------------------------------
// TLightSet

namespace
{
void AddCounters(const TLightSet* set, int sign)
{
    if (!gLightManager)
        return;
    for (int i = 0; i < kLightTypeCount; ++i)
        gLightManager->totals[i] += sign * set->counters[i];
}
}  // namespace

void TLightSet::Activate(TLightSet* set)
{
    // Returning for a set that is already active keeps its counters from being added twice.
    if (!set || (set->flags & kLightSetActive))
        return;
    // Activating a set that is not exclusive leaves the others on, even an active exclusive one.
    if ((set->flags & kLightSetExclusive) && gLightManager)
        for (int i = 0; i < gLightManager->lightSets.GetCount(); ++i)
        {
            TLightSet* other = gLightManager->lightSets[i];
            if (other != set && (other->flags & kLightSetActive))
            {
                // The flag and the totals have to change together. When an exclusive set with 2
                // point lights replaces a set with 5, totals[2] goes from 5 to 0 and then to 2.
                other->flags &= ~kLightSetActive;
                AddCounters(other, -1);
            }
        }
    set->flags |= kLightSetActive;
    AddCounters(set, 1);
}

// ---------------------------------------------------------------------------
// The light constant block

void __FillLightBlockCommon(const TLight* light, float vector1W, bool shadowed)
{
    // A light without a node sits at the origin and points along negative z.
    const TMatrix& world = light->pNode ? light->pNode->GetWorldMatrix() : TMatrix::cIdentity;
    gLightBlock[0] = TVector(world.m[3][0], world.m[3][1], world.m[3][2], light->range);
    gLightBlock[1] = TVector(-world.m[2][0], -world.m[2][1], -world.m[2][2], vector1W);
    Copy4(&gLightBlock[2], light->colorGroup[0]);
    Copy4(&gLightBlock[3], light->colorGroup[1]);
    Copy4(&gLightBlock[4], light->group188[0]);
    Copy4(&gLightBlock[5], light->group188[1]);
    Copy4(&gLightBlock[6], light->group188[2]);
    Copy4(&gLightBlock[7], light->group188[3]);
    Copy4(&gLightBlock[8], light->group188[4]);
    // Has to follow the copies above, which would otherwise put the record's values back. In
    // vector 6 just x is cleared; its other components still reach the block.
    if (!shadowed)
    {
        gLightBlock[6].x = 0.0f;
        gLightBlock[7] = gLightBlock[8] = TVector(0, 0, 0, 0);
    }
    Copy4(&gLightBlock[9], light->colorGroup[2]);
    Copy4(&gLightBlock[10], light->colorGroup[3]);
}
