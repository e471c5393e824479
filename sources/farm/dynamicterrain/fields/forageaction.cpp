// The forage action's work on a machine: every work step along the node's path it clears heaps away,
// lays the grass the machine mowed, loads heaps into the machine's storage or rakes them into a new
// heap behind it, and may write a tool value into the ground it passes. The grass measures what the
// mowing actions cut through the cutting list kept here.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/system/log.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/dynamicterrain/grass/grass.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/machineaction.h"

namespace
{
const TVector kWhite(1, 1, 1, 1);
// Steps of the ground writing along the travelled path, metres.
constexpr float kGroundStep = 0.2f;

// The actions that measure the grass they mow, in the order they started working.
std::vector<TGameForageAction*>& Cutters()
{
    static std::vector<TGameForageAction*> cutters;
    return cutters;
}

class TForageCutters : public TGrassCutterMethods
{
public:
    int GetCutterCount() override { return int(Cutters().size()); }
    int IsCutting(int index) override { return Cutters()[size_t(index)]->IsWorking() ? 1 : 0; }
    TRenderQuery*& Query(int index) override { return Cutters()[size_t(index)]->grassQuery; }
    void AddCutAmount(int index, float pixels) override { Cutters()[size_t(index)]->mownAmount += pixels; }
    TMatrix GetWorldMatrix(int index) override { return Cutters()[size_t(index)]->GetWorldMatrix(); }
};

// The ground under a point: 1 with its height where the terrain has ground, else 0.
int Ground(const TVector& position, float* height)
{
    TTerrainSurface s{-1.0f, 0.0f, 0.0f, 0.0f, nullptr};
    if (!gDynamicTerrainManager || !gDynamicTerrainManager->GetHeightAt(position, &s, 0, 0, 0))
        return 0;
    *height = s.height;
    return 1;
}

// The terrain's marker sweep writes the tool value along the path.
void MarkGround(const TMatrix& pose, const TBoundingBox& box, float value)
{
    if (TDynamicTerrain* terrain = gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr)
        terrain->MarkSweep(pose, box, value, 0.0f);
}

TVector Position(const TMatrix& m)
{
    return TVector(m.m[3][0], m.m[3][1], m.m[3][2], 1);
}

TVector Row(const TMatrix& m, int r)
{
    return TVector(m.m[r][0], m.m[r][1], m.m[r][2], 0);
}

// The adopted class is an accepted class or an ancestor of one.
bool AcceptsAdopted(const TGameForageAction& a, const TTradeItemClass* adopted)
{
    if (!adopted)
        return false;
    const int n = std::clamp<int>(a.classCount, 0, 4);
    for (int i = 0; i < n; ++i)
        for (const TTradeItemClass* c = a.aClass[i]; c; c = c->pParent)
            if (c == adopted)
                return true;
    return false;
}
}  // namespace

TGrassCutterMethods& __ForageCutters()
{
    static TForageCutters cutters;
    return cutters;
}

TGameForageAction::~TGameForageAction()
{
    if (listed)
    {
        std::vector<TGameForageAction*>& cutters = Cutters();
        cutters.erase(std::remove(cutters.begin(), cutters.end(), this), cutters.end());
    }
}

bool TGameForageAction::IsWorking()
{
    if (!pNode || !pNode->IsVisible())
        return false;
    if (aMachineAction[0] && (aMachineAction[0]->State != sOn || (aMachineAction[1] && aMachineAction[1]->State != sOn)))
        return false;
    if (pAttachment)
    {
        TVehicleConnector* connector = pAttachment->pVehConnector;
        if (!connector || !connector->HoldsLowered())
            return false;
    }
    return true;
}

void TGameForageAction::OnNodeUpdate(TName)
{
    if (!pNode)
        return;
    if (grassMeasuring && !listed)
    {
        listed = 1;
        Cutters().push_back(this);
    }
    const TMatrix& world = GetWorldMatrix();
    const TVector at = Position(world);
    const TVector last(lastWork[0], lastWork[1], lastWork[2], 1);
    const auto remember = [this](const TVector& p) {
        lastWork[0] = p.x;
        lastWork[1] = p.y;
        lastWork[2] = p.z;
        lastWork[3] = 1.0f;
    };
    if (!IsWorking())
    {
        remember(at);
        return;
    }
    const float travel = at.Distance(last);
    if (!(travel >= workStep))
        return;
    remember(at);

    TVector work = at;
    if (scatter != 0.0f)
    {
        work.x += (gForageSystem->random() * 2.0f - 1.0f) * scatter;
        work.z += (gForageSystem->random() * 2.0f - 1.0f) * scatter;
    }
    float ground = 0.0f;
    if (Ground(work, &ground))
        work.y = ground;

    // The ground along the path: none while laying with nothing mown.
    groundWriting = groundValue >= 0 && !(mode == kForageLay && mownAmount == 0.0f);
    if (groundWriting)
    {
        const float xLength = Row(world, 0).Length(), zLength = Row(world, 2).Length();
        TBoundingBox box;
        box.Set(TVector(-xLength, -1, -(zLength + 1.5f), 1), TVector(xLength, 1, zLength, 1));
        TMatrix pose = world;
        pose.Orthonormalize(0);
        const float value = float(groundValue) / 255.0f;
        if (travel > 0.0f && travel < kGroundStep)
            MarkGround(pose, box, value);
        else
            for (float t = 0.0f; t < travel; t += kGroundStep)
            {
                const float f = t / travel;
                pose.SetTranslation(TVector(last.x + (at.x - last.x) * f, last.y + (at.y - last.y) * f,
                                            last.z + (at.z - last.z) * f, 1));
                MarkGround(pose, box, value);
            }
    }

    switch (mode)
    {
    case kForageClearAway:
    {
        TName type;
        gForageSystem->PickUp(work, radius, 0, nullptr, &type);
        break;
    }
    case kForageLay:
        if (mownAmount == 0.0f || !pOutputClass)
            break;
        // A storage that holds another kind keeps the grass on the machine.
        if (pStorage && !AcceptsAdopted(*this, pStorage->pAdoptedClass))
            break;
        gForageSystem->CreateForageAt(work, pOutputClass->Name, std::clamp(mownAmount * 0.01f, 0.5f, 1.0f) * amountFactor,
                                      kWhite);
        mownAmount = 0.0f;
        break;
    case kForageLoad:
    {
        if (!pStorage || !pOutputClass || pStorage->isFull(nullptr))
            break;
        TName classes[kTradeClassChildren];
        int count = 0;
        for (int i = 0; i < pOutputClass->aClass.GetCount() && count < kTradeClassChildren; ++i)
            if (pOutputClass->aClass[i])
                classes[count++] = pOutputClass->aClass[i]->Name;
        if (count == 0)
            classes[count++] = pOutputClass->Name;
        TName type;
        float sum = gForageSystem->PickUp(work, radius, count, classes, &type);
        const TVector back = Row(world, 2);
        sum += gForageSystem->PickUp(TVector(work.x - back.x, work.y - back.y, work.z - back.z, 1), radius, count,
                                     classes, &type);
        if (sum == 0.0f)
            break;
        TTradeItemClass* itemClass = gTradeSystem.FindClass(type);
        if (!itemClass)
        {
            LogError("TGameForageAction::OnNodeUpdate", "'%s': undefined type", type.GetString());
            break;
        }
        pStorage->AddAmount(itemClass, sum * amountFactor);
        break;
    }
    case kForageRake:
    {
        TName type;
        const float sum = gForageSystem->PickUp(work, radius, 0, nullptr, &type);
        if (sum == 0.0f)
            break;
        const TVector along = Row(world, 2);
        gForageSystem->CreateForageAt(TVector(work.x + along.x * rakeOffset, work.y, work.z + along.z * rakeOffset, 1),
                                      type, sum, kWhite);
        break;
    }
    default:
        break;
    }
}
