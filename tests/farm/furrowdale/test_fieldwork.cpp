// The demo farm's field work on the loaded level: the player's tractor works the home field with the
// cultivator, sows it with the sower from the wheat in its hopper, the next-day console command grows
// the wheat until it is ripe, the combine's header harvests it into the tank, the combine unloads into
// the trailer and the trailer tips the grain into the market's pit, which buys it. Each step starts
// from the state the one before leaves.
#include "farm/furrowdale/demofarm_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "engine/render/mesh.h"
#include "engine/system/command.h"
#include "farm/dynamicterrain/roads/roads.h"
#include "farm/gamelogic/cheats/cheats.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/savecontext.h"
#include "ogame/vegetation/vegetation.h"

namespace
{
// A spot of the home field, well inside it (x 40 .. 160, z 60 .. 160).
constexpr float kFieldX = 100.0f, kFieldZ = 90.0f;
const TName kWheat("plantproduct.grain.wheat");

TTradeStorage* StorageOn(const char* node)
{
    TNode* n = gNodeManager->FindNode(TName(node));
    return n ? static_cast<TTradeStorage*>(n->FindObject(TName("TTradeStorage"))) : nullptr;
}

// The crop type table's entry of the seed class (its stage 0), -1 when none.
int CropType(TName seed)
{
    for (int i = 0; i < gCropManager->types.count; ++i)
        if (gCropManager->types.entries[i].name == seed)
            return i;
    return -1;
}

// The tool contact on a node.
TDynamicTerrainTool* ContactOn(TNode* node)
{
    auto* const* tools = reinterpret_cast<TDynamicTerrainTool* const*>(gDynamicTerrainManager->tools.GetData());
    for (int i = 0; i < gDynamicTerrainManager->tools.GetCount(); ++i)
        if (tools[i]->pNode == node)
            return tools[i];
    return nullptr;
}

// Every plant of the crop manager.
template <class F>
void ForEachPlant(F f)
{
    for (TCropCluster* c : gCropManager->clusters)
        for (size_t i = 0; i < c->records.size(); ++i)
            f(c->cells[i], c->records[i]);
}

class FieldWork : public DemoFarmFieldWork
{
protected:
    // The ground of the strip x0 .. x1 from z0 to z1 cultivated as the cultivator leaves it
    // (surface kind 3): its sweep run every 0.2 m along the strip.
    void Cultivate(float x0, float x1, float z0, float z1)
    {
        TBoundingBox box;
        box.Set(TVector((x0 - x1) / 2, -0.5f, -0.5f, 1), TVector((x1 - x0) / 2, 0.5f, 0.5f, 1));
        for (float z = z0; z <= z1; z += kCultivatorStep)
            terrain->CultivateSweep(Pose((x0 + x1) / 2, z, 0.0f), kCultivatorStep, box, 0.0f, 0.0f, 1);
    }
};
}  // namespace

// The farm's fields start ploughed. The player's tractor stands on the home field with the
// cultivator behind it, couples it through the icons and is drawn north with it raised: the ground
// stays as it was. Lowered with the lift action and drawn on, the tines cultivate the 3 m strip they
// pass over (surface kind 3, the worked layer up, density 5); the ground beside the strip and ahead
// of the tines is not touched.
TEST_F(FieldWork, TheLoweredCultivatorCultivatesTheStripItIsDrawnOver)
{
    TGameVehicle* tractor = Vehicle("Lynx");
    TGameVehicleExtension* cultivator = Implement("Cultivator");
    ASSERT_TRUE(tractor && cultivator);
    for (float z : {kFieldZ - 6, kFieldZ, kFieldZ + 6})
        ASSERT_EQ(Sample(kFieldX, z).GetSurfaceKind(), 1) << "ploughed at z " << z;
    Park(tractor, cultivator, kFieldX, kFieldZ);
    ASSERT_TRUE(Couple(tractor, cultivator));
    TNode* tines = gNodeManager->FindNode(TName("CultivatorTines"));
    ASSERT_NE(tines, nullptr);
    TDynamicTerrainTool* contact = ContactOn(tines);
    ASSERT_NE(contact, nullptr);
    EXPECT_EQ(contact->kind, kToolCultivator);
    EXPECT_EQ(contact->pAttachment, cultivator->aExtensionAttachment[0]) << "works while coupled";

    // Raised, it leaves the ground alone.
    const float raisedFrom = At(tines).z;
    Draw(tractor, 2.0f, 60);
    const float raisedTo = At(tines).z;
    EXPECT_GT(raisedTo, raisedFrom + 1.0f) << "drawn north";
    EXPECT_NEAR(At(tines).x, kFieldX, 0.3f);
    for (float z = raisedFrom; z <= raisedTo; z += 0.5f)
        ASSERT_EQ(Sample(kFieldX, z).GetSurfaceKind(), 1) << "raised, at z " << z;

    // The machine rolls on while the lift goes down; the work starts where the tines are down.
    ASSERT_TRUE(Lift(tractor, 0)) << "the lift goes down";
    const float start = At(tines).z;
    Draw(tractor, 2.5f, 200);
    const float end = At(tines).z;
    ASSERT_GT(end, start + 6.0f) << "drawn on";
    int worked = 0, strip = 0;
    for (float z = start + 1.0f; z <= end - 1.0f; z += 1.0f)
        for (float dx : {-1.0f, 0.0f, 1.0f})
        {
            const TFieldSample& s = Sample(kFieldX + dx, z);
            ++strip;
            worked += s.GetSurfaceKind() == 3;
            EXPECT_GT(s.GetLayerValue(3), 0) << "the worked layer at " << dx << ", " << z;
            EXPECT_EQ(s.GetDensity(), 5) << dx << ", " << z;
        }
    EXPECT_EQ(worked, strip) << "cultivated over the strip";
    for (float z = start; z <= end; z += 1.0f)
        for (float dx : {-3.0f, 3.0f})
        {
            EXPECT_EQ(Sample(kFieldX + dx, z).GetSurfaceKind(), 1) << "beside the strip at " << dx << ", " << z;
            EXPECT_EQ(Sample(kFieldX + dx, z).GetLayerValue(3), 0) << dx << ", " << z;
        }
    EXPECT_EQ(Sample(kFieldX, end + 2.0f).GetSurfaceKind(), 1) << "ahead of the tines";
}

// On the cultivated strip the sower, coupled and lowered, sows the wheat of its hopper: a row of
// five plants (3 m at 0.6 m) every 0.6 m it is drawn, all wheat, hidden in the ground until they
// come up; the hopper gives its rate a second while it sows.
TEST_F(FieldWork, TheSowerSowsTheHoppersWheatInRowsOnTheCultivatedStrip)
{
    TGameVehicle* tractor = Vehicle("Lynx");
    TGameVehicleExtension* sower = Implement("Sower");
    TTradeStorage* hopper = StorageOn("SowerHopper");
    TTradeItemClass* wheat = gTradeSystem.FindClass(kWheat);
    ASSERT_TRUE(tractor && sower && hopper && wheat);
    const int type = CropType(kWheat);
    ASSERT_GE(type, 0) << "the farm's crops sow wheat";
    Cultivate(kFieldX - 4, kFieldX + 4, kFieldZ - 10, kFieldZ + 20);
    // The player filled the hopper at the silo.
    EXPECT_FLOAT_EQ(hopper->AddAmount(wheat, 500.0f), 500.0f);
    hopper->pAdoptedClass = wheat;
    Park(tractor, sower, kFieldX, kFieldZ);
    ASSERT_TRUE(Couple(tractor, sower));
    ASSERT_TRUE(Lift(tractor, 0));
    ASSERT_TRUE(gCropManager->clusters.empty() || gCropManager->clusters[0]->records.empty());

    TNode* coulters = gNodeManager->FindNode(TName("SowerCoulters"));
    ASSERT_NE(coulters, nullptr);
    const float from = At(coulters).z;
    const int frames = 180;
    Draw(tractor, 2.5f, frames);
    const float drawn = At(coulters).z - from;
    ASSERT_GT(drawn, 5.0f);
    int plants = 0;
    ForEachPlant([&](const TCropBillboard& cell, const TCropCell& record) {
        ++plants;
        EXPECT_EQ(record.type, type);
        EXPECT_LT(record.age, 8);
        EXPECT_EQ(cell.v[0].dataIndex, gCropManager->types.entries[type].texture);
        const TVector p = cell.v[0].GetMatrix().GetTranslation();
        // Within the coulters' 3 m of the line the tractor was drawn along, which it may leave by up to
        // 0.3 m sideways on its steered front wheels.
        EXPECT_NEAR(p.x, kFieldX, 1.5f + 0.3f);
        EXPECT_LT(p.y, -90.0f) << "in the ground until it comes up";
    });
    EXPECT_EQ(plants % 5, 0) << plants;
    EXPECT_GE(plants, 5 * int(drawn / 0.6f - 1.0f)) << "a row every 0.6 m over " << drawn << " m";
    EXPECT_LE(plants, 5 * int(drawn / 0.6f + 1.0f));
    EXPECT_LT(hopper->amount, 500.0f);
    EXPECT_GE(hopper->amount, 500.0f - 2.0f * float(frames) / 60.0f - 0.01f) << "at most its rate a second";
}

// The console's fill cheat fills the storages of the machine the player drives: the hopper of the
// sower coupled to the tractor, and the combine's own tank.
TEST_F(FieldWork, TheFillCheatFillsTheDrivenMachinesImplementAndItsOwnStorage)
{
    TGameVehicle* tractor = Vehicle("Lynx");
    TGameVehicle* combine = Vehicle("Corvion");
    TGameVehicleExtension* sower = Implement("Sower");
    TTradeStorage* hopper = StorageOn("SowerHopper");
    TTradeStorage* tank = StorageOn("CorvionTank");
    TTradeItemClass* wheat = gTradeSystem.FindClass(kWheat);
    ASSERT_TRUE(tractor && combine && sower && hopper && tank && wheat);
    Park(tractor, sower, kFieldX, kFieldZ);
    ASSERT_TRUE(Couple(tractor, sower));
    const int32_t cheating = gCheating;
    gCheating = 1;
    g->pVehicle = reinterpret_cast<TGameRecord<137>*>(tractor);
    gCommandManager->ExecuteLine("cheating.fill 400 plantproduct.grain.wheat");
    EXPECT_FLOAT_EQ(hopper->amount, 400.0f);
    EXPECT_EQ(hopper->pAdoptedClass, wheat);
    EXPECT_FLOAT_EQ(tank->amount, 0.0f) << "not the driven machine's";
    g->pVehicle = reinterpret_cast<TGameRecord<137>*>(combine);
    gCommandManager->ExecuteLine("cheating.fill 250 plantproduct.grain.wheat");
    EXPECT_FLOAT_EQ(tank->amount, 250.0f);
    EXPECT_FLOAT_EQ(hopper->amount, 400.0f);
    g->pVehicle = nullptr;
    gCheating = cheating;
}

// Sown wheat grows a day at each "cheating.nextday" of the console: it comes up after eight days and
// is ripe (its last stage, harvestable) from day 20, before it would wither at day 30.
TEST_F(FieldWork, TheNextDayCommandGrowsTheSownWheatUntilItIsRipe)
{
    const int type = CropType(kWheat);
    ASSERT_GE(type, 0);
    Cultivate(kFieldX - 4, kFieldX + 4, kFieldZ - 2, kFieldZ + 2);
    ASSERT_EQ(gCropManager->Sow(Pose(kFieldX, kFieldZ, 0.0f), 3.0f, 0.6f, TVector(0.03f, 0, 0.3f, 0), 1.9f, kWheat, 0), 5);
    const auto stages = [&](int* hidden, int* ripe) {
        *hidden = *ripe = 0;
        ForEachPlant([&](const TCropBillboard& cell, const TCropCell& record) {
            *hidden += cell.v[0].GetMatrix().GetTranslation().y < -90.0f;
            *ripe += record.age >= 20 && record.age < 30 &&
                     cell.v[0].dataIndex == gCropManager->types.entries[type + 3].texture;
        });
    };
    int hidden, ripe;
    stages(&hidden, &ripe);
    EXPECT_EQ(hidden, 5);
    const int day = g->status.gametimeday;
    gCommandManager->ExecuteLine("cheating.nextday 8");
    EXPECT_EQ(g->status.gametimeday, day + 8);
    stages(&hidden, &ripe);
    EXPECT_EQ(hidden, 0) << "every plant came up";
    EXPECT_EQ(ripe, 0);
    gCommandManager->ExecuteLine("cheating.nextday 12");
    stages(&hidden, &ripe);
    EXPECT_EQ(ripe, 5) << "ripe on day 20";
    // Near the camera each ripe plant is drawn as the farm's ripe wheat, with the crops' queue.
    ForEachPlant([&](const TCropBillboard& cell, const TCropCell&) {
        TPropDataRender* plant = gVegetationManager->PropRenderOf(gCropManager->types.propKind[cell.v[0].dataIndex]);
        ASSERT_NE(plant, nullptr);
        ASSERT_GE(plant->meshCount, 1);
        EXPECT_EQ(plant->pRoot->GetName(), TName("CropWheatRipeTemplate"));
        EXPECT_EQ(plant->aMesh[0]->pRenderQueue->name, TName("Normal"));
    });
}

// The sown plants' clusters are drawn through proxies in the level's "Normal" and "Alpha blend"
// queues, which are records of the level's cluster. When the managers are finalised (the program's
// end frees the cluster right after) or the cluster clears, every proxy leaves its queue and forgets
// it: no queue list reaches a proxy, and the crops' later clearing touches no queue.
TEST_F(FieldWork, TheCropProxiesLeaveTheLevelsRenderQueuesBeforeTheQueuesGo)
{
    Cultivate(kFieldX - 4, kFieldX + 4, kFieldZ - 2, kFieldZ + 2);
    const std::pair<const char*, void (*)()> exits[] = {
        {"finalised", [] { gCropManager->FinalizeManager(); }},
        {"cluster cleared", [] { static_cast<TClusterMethods*>(gCropManager)->OnClusterClear(); }},
    };
    for (const auto& [name, exit] : exits)
    {
        SCOPED_TRACE(name);
        ASSERT_GT(gCropManager->Sow(Pose(kFieldX, kFieldZ, 0.0f), 3.0f, 0.6f, TVector(0.03f, 0, 0.3f, 0), 1.9f, kWheat, 0), 0);
        std::vector<TRenderQueue*> queues;
        for (TCropClusterProxy* proxy : gCropManager->proxies)
        {
            ASSERT_NE(proxy->pRenderQueue, nullptr) << "the farm's scene has the crops' queues";
            ASSERT_TRUE(proxy->IsLinked());
            queues.push_back(proxy->pRenderQueue);
        }
        exit();
        for (TCropClusterProxy* proxy : gCropManager->proxies)
            EXPECT_EQ(proxy->pRenderQueue, nullptr);
        for (TRenderQueue* queue : queues)
            for (TRenderObject* o = queue->lObject.pFirst; o; o = o->pNext)
                EXPECT_EQ(std::count(gCropManager->proxies.begin(), gCropManager->proxies.end(), o), 0);
        gCropManager->Clear();
    }
}

// Ripe wheat stands in rows ahead of the combine. The player couples the header to the combine's
// front lift through the icons, lowers it with the lift action and the combine is drawn over the
// rows: the cutter takes every plant (each hidden once taken), and the combine's tank fills with
// wheat by 0.96 a plant.
TEST_F(FieldWork, TheCombinesHeaderHarvestsTheRipeWheatIntoTheTank)
{
    TGameVehicle* combine = Vehicle("Corvion");
    TGameVehicleExtension* header = Implement("Header");
    TTradeStorage* tank = StorageOn("CorvionTank");
    ASSERT_TRUE(combine && header && tank);
    TNode* cutter = gNodeManager->FindNode(TName("HeaderCutter"));
    ASSERT_NE(cutter, nullptr);
    TDynamicTerrainTool* contact = ContactOn(cutter);
    ASSERT_TRUE(contact && contact->kind == kToolHarvester && contact->pTradeStorage == tank);
    EXPECT_EQ(contact->pAttachment, header->aExtensionAttachment[0]);
    EXPECT_FLOAT_EQ(tank->amount, 0.0f);
    // Eleven rows of ten plants, 20 days old, 1 .. 7 m ahead of where the cutter will be lowered.
    Cultivate(kFieldX - 4, kFieldX + 4, kFieldZ, kFieldZ + 10);
    int planted = 0;
    for (int row = 0; row < 11; ++row)
        planted += gCropManager->Sow(Pose(kFieldX, kFieldZ + 3.0f + 0.6f * float(row), 0.0f), 5.0f, 0.5f,
                                     TVector(0.03f, 0, 0.3f, 0), 1.9f, kWheat, 20);
    ASSERT_EQ(planted, 110);

    Park(combine, header, kFieldX, kFieldZ - 6.0f, 5.5f);
    ASSERT_TRUE(Couple(combine, header));
    ASSERT_TRUE(Lift(combine, 0, "FrontLift"));
    ASSERT_LT(At(cutter).z, kFieldZ + 2.0f) << "lowered short of the rows";
    Draw(combine, 2.5f, 270);
    ASSERT_GT(At(cutter).z, kFieldZ + 10.5f) << "drawn over the rows";
    Frame();  // the main thread books what the cutter took last
    int left = 0;
    ForEachPlant([&](const TCropBillboard& cell, const TCropCell&) { left += cell.v[0].color[3] != 0; });
    EXPECT_EQ(left, 0) << "every plant taken";
    EXPECT_EQ(tank->pAdoptedClass, gTradeSystem.FindClass(kWheat));
    EXPECT_NEAR(tank->amount, 110 * 0.96f, 1e-3f);
}

// The player couples the trailer to the tractor's drawbar hook through the icons: a drag link pulls
// the trailer's hitch onto the hook and the hook's joint holds it there, so the trailer follows the
// drawn tractor. The combine stands beside the way with its tank full and its unload action on: the
// pipe swings out and pours the tank into the trailer drawn along under its spout, until the tank is
// empty; the farm's money stays (both are the player's).
TEST_F(FieldWork, TheCombineUnloadsItsTankIntoTheTowedTrailer)
{
    TGameVehicle* tractor = Vehicle("Lynx");
    TGameVehicle* combine = Vehicle("Corvion");
    TGameVehicleExtension* trailer = Implement("Trailer");
    TTradeStorage* tank = StorageOn("CorvionTank");
    TTradeStorage* load = StorageOn("TrailerChassis");
    TTradeItemClass* wheat = gTradeSystem.FindClass(kWheat);
    TMachineAction* unload = Action(combine, "Unload");
    TNode* spout = gNodeManager->FindNode(TName("CorvionSpout"));
    ASSERT_TRUE(tractor && combine && trailer && tank && load && wheat && unload && spout);
    ASSERT_GT(g->helperCount, 0) << "the level's drag links";
    TVehicleConnector* rear = tractor->aVehicleConnector[0];
    THook* hook = rear->Hook.aHook[0];
    THookHitch* hitch = trailer->aExtensionAttachment[0]->pHookHitch;

    // The tractor 6 m west of the combine's spout line, the trailer's hitch 0.5 m behind its hook.
    Park(tractor, trailer, kFieldX - 5.1f, kFieldZ - 7.0f, -6.2f);
    EXPECT_GT(At(hitch->pNode).Distance(At(hook->pConnectionJoint->pNode)), 0.3f);
    ASSERT_TRUE(Hitch(tractor, trailer)) << "state " << rear->_Status;
    EXPECT_EQ(trailer->aExtensionAttachment[0]->Status, kAttachmentCoupled);
    EXPECT_EQ(trailer->pTowingVehicle, tractor);
    EXPECT_EQ(hook->pConnectionJoint->GetBodyB(), trailer->pBody);
    EXPECT_EQ(hitch->pDragLink, nullptr) << "the drag link went back to the pool";
    for (int k = 0; k < g->helperCount; ++k)
        EXPECT_EQ(g->aHelper[k].inUse, 0) << k;

    // Drawn north, the trailer follows on the hook.
    const TVector trailerFrom = At(trailer->pBody->pNode);
    Draw(tractor, 1.5f, 120);
    const TVector trailerTo = At(trailer->pBody->pNode);
    EXPECT_GT(trailerTo.z, trailerFrom.z + 2.0f) << "towed";
    EXPECT_NEAR(trailerTo.x, kFieldX - 5.1f, 0.3f);
    EXPECT_LT(At(hitch->pNode).Distance(At(hook->pConnectionJoint->pNode)), 0.05f) << "on the hook";

    // The combine beside the way, its spout over the front of the trailer's box.
    EXPECT_FLOAT_EQ(tank->AddAmount(wheat, 1000.0f), 1000.0f);
    tank->pAdoptedClass = wheat;
    g->status.money = 5000.0f;
    const TVector box = At(trailer->pBody->pNode);
    combine->Teleport(Pose(kFieldX, box.z + 2.0f, 0.1f), 0, 0);
    for (int k = 0; k < 30; ++k)
        Frame();
    EXPECT_FALSE(spout->IsVisible()) << "the pipe is in";
    ASSERT_EQ(unload->Control(1, 0, nullptr, 0), 0);
    const float towedFrom = At(trailer->pBody->pNode).z;
    int frames = 0;
    for (; frames < 60 * 10 && tank->amount > 0.0f; ++frames)
        Draw(tractor, 0.4f, 1);
    EXPECT_TRUE(spout->IsVisible()) << "the pipe swung out";
    EXPECT_FLOAT_EQ(tank->amount, 0.0f) << "after " << frames << " frames";
    EXPECT_FLOAT_EQ(load->amount, 1000.0f);
    EXPECT_EQ(load->pAdoptedClass, wheat);
    EXPECT_GT(At(trailer->pBody->pNode).z, towedFrom + 0.5f) << "poured while towed";
    EXPECT_FLOAT_EQ(g->status.money, 5000.0f);
}

// The loaded trailer is drawn onto the market's grain pit on the tractor's hook and tipped with its
// tip action: the chute at the box's back pours the load into the pit, which is not the farm's, so
// the wheat is sold at its class's unit price (0.25) times the trailer's sell price factor (1): the
// money grows by exactly 0.25 a unit once the trailer is empty.
TEST_F(FieldWork, TheTrailerTippedIntoTheMarketsGrainPitSellsTheWheat)
{
    TGameVehicle* tractor = Vehicle("Lynx");
    TGameVehicleExtension* trailer = Implement("Trailer");
    TTradeStorage* load = StorageOn("TrailerChassis");
    TTradeStorage* pit = StorageOn("MarketGrainPit");
    TTradeItemClass* wheat = gTradeSystem.FindClass(kWheat);
    TNode* chute = gNodeManager->FindNode(TName("TrailerChute"));
    ASSERT_TRUE(tractor && trailer && load && pit && wheat && chute);
    TMachineAction* tip = nullptr;
    for (int i = 0; i < trailer->aMachineAction.count; ++i)
        if (trailer->aMachineAction[i]->name == TName("Tip"))
            tip = trailer->aMachineAction[i];
    ASSERT_NE(tip, nullptr);
    EXPECT_FLOAT_EQ(wheat->unitprice, 0.25f);
    EXPECT_FLOAT_EQ(load->sellpricefactor, 1.0f);
    EXPECT_FLOAT_EQ(load->AddAmount(wheat, 1000.0f), 1000.0f);
    load->pAdoptedClass = wheat;
    g->status.money = 5000.0f;
    // The tractor heading north, the trailer behind it: once its hitch is drawn 0.5 m onto the hook,
    // its back stands 3 m over the pit.
    const TVector at = At(pit->pNode);
    Park(tractor, trailer, at.x, at.z + 3.0f + 6.2f - 0.5f, -6.2f);
    EXPECT_FALSE(chute->IsVisible());

    // The player sits in the tractor. Uncoupled, the trailer refuses: its tip action needs the
    // driven machine it hangs on.
    g->pVehicle = reinterpret_cast<TGameRecord<137>*>(tractor);
    EXPECT_EQ(tip->Control(1, 0, nullptr, 0), 1);
    g->pVehicle = nullptr;
    ASSERT_TRUE(Hitch(tractor, trailer));
    g->pVehicle = reinterpret_cast<TGameRecord<137>*>(tractor);
    ASSERT_EQ(tip->Control(1, 0, nullptr, 0), 0);
    ASSERT_GE(Until([&] { return chute->IsVisible(); }, 60 * 5), 0) << "the box tips";
    Until([&] { return load->amount == 0.0f; }, 60 * 5);
    Frame();
    EXPECT_FLOAT_EQ(load->amount, 0.0f);
    EXPECT_NEAR(pit->amount, 1000.0f, 0.01f);
    EXPECT_FLOAT_EQ(g->status.money, 5000.0f + 1000.0f * 0.25f);

    // Empty, the box comes down by itself (the tip action's storage rule), and the empty trailer does
    // not tip again.
    ASSERT_GE(Until([&] { return tip->State == sOff && !chute->IsVisible(); }, 60 * 5), 0) << "the empty box comes down";
    tip->Control(1, 0, nullptr, 0);
    for (int k = 0; k < 120; ++k)
        Frame();
    EXPECT_EQ(tip->State, sOff);
    EXPECT_FALSE(chute->IsVisible());
}

// The sower's hopper goes with its attachment: a reset of the sower empties it.
TEST_F(FieldWork, AResetOfTheSowerEmptiesTheHopperOfItsAttachment)
{
    TGameVehicleExtension* sower = Implement("Sower");
    TTradeStorage* hopper = StorageOn("SowerHopper");
    TTradeItemClass* wheat = gTradeSystem.FindClass(kWheat);
    ASSERT_TRUE(sower && hopper && wheat);
    ASSERT_GT(sower->aExtensionAttachment.count, 0);
    EXPECT_EQ(sower->aExtensionAttachment[0]->pTradeStorage, hopper);
    EXPECT_FLOAT_EQ(hopper->AddAmount(wheat, 300.0f), 300.0f);
    sower->ResetState();
    EXPECT_FLOAT_EQ(hopper->amount, 0.0f);
}

// The machines' storages keep their loads through a saved game, in the trade system's and the
// machinery's chunks as the game writes them: the trailer's load on its chassis (the machine's own
// storage), the combine's tank and the sower's hopper (its attachment's). Loaded after the game's
// clean-up (every machine released, every storage empty), the machines the load makes hold them again.
TEST_F(FieldWork, ASavedGameKeepsTheLoadsOfTheMachinesStorages)
{
    struct TLoad
    {
        const char* node;
        float amount;
    };
    const TLoad kLoads[] = {{"TrailerChassis", 1000.0f}, {"CorvionTank", 400.0f}, {"SowerHopper", 300.0f}};
    TTradeItemClass* wheat = gTradeSystem.FindClass(kWheat);
    ASSERT_NE(wheat, nullptr);
    for (const TLoad& l : kLoads)
    {
        TTradeStorage* storage = StorageOn(l.node);
        ASSERT_NE(storage, nullptr) << l.node;
        EXPECT_FLOAT_EQ(storage->AddAmount(wheat, l.amount), l.amount);
        storage->pAdoptedClass = wheat;
    }
    const int systems[] = {kSaveTradeSystem, kSaveMachinerySystem};
    const char* const markers[] = {"TTradeSystem", "TMachinerySystem"};
    TMemoryStream stream;
    TGameSaveContext save(&stream, kGameSaveVersion, 1);
    for (int k = 0; k < 2; ++k)
        ASSERT_EQ(save._RecurseSave(TName(markers[k]), const_cast<int*>(&systems[k]), [](void* system, TGameSaveContext* c) {
            return gGameSystems->SaveChunk(*static_cast<int*>(system), c);
        }), 0) << markers[k];

    // The machines' and the trade's part of the clean-up before a game loads.
    gTradeSystem.CreateClean();
    MachinerySystem.ReleaseAll();
    for (const TLoad& l : kLoads)
        ASSERT_FLOAT_EQ(StorageOn(l.node)->amount, 0.0f) << l.node;
    stream.Seek(0, kSeekStart);
    TGameSaveContext load(&stream, kGameSaveVersion, 0);
    for (int k = 0; k < 2; ++k)
        ASSERT_EQ(load._RecurseLoad(TName(markers[k]), const_cast<int*>(&systems[k]), [](void* system, TGameSaveContext* c) {
            return gGameSystems->LoadChunk(*static_cast<int*>(system), c);
        }), 0) << markers[k];
    EXPECT_EQ(load.GetError(), 0);
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());

    // The machines the load made, each with its storage's load.
    TGameVehicleExtension* trailer = Implement("Trailer");
    TGameVehicleExtension* sower = Implement("Sower");
    TGameVehicle* combine = Vehicle("Corvion");
    ASSERT_TRUE(trailer && sower && combine);
    const TNode* const roots[] = {trailer->GetNode(), combine->GetNode(), sower->GetNode()};
    for (int k = 0; k < 3; ++k)
    {
        TTradeStorage* storage = StorageOn(kLoads[k].node);
        ASSERT_TRUE(storage && storage->pNode->IsVisible()) << kLoads[k].node;
        const TNode* root = storage->pNode;
        while (root && root != roots[k])
            root = root->GetParent();
        EXPECT_EQ(root, roots[k]) << kLoads[k].node << " is the loaded machine's";
        EXPECT_FLOAT_EQ(storage->amount, kLoads[k].amount) << kLoads[k].node;
        EXPECT_EQ(storage->pAdoptedClass, wheat) << kLoads[k].node;
    }
}

// Uncoupled on the field through the icon over the lower links, the cultivator is put down and let
// go; the tractor drives off, and the cultivator stays on the ground where it was left (it carries
// its own patch of the terrain).
TEST_F(FieldWork, TheCultivatorLetGoOnTheFieldStaysOnTheGround)
{
    TGameVehicle* tractor = Vehicle("Lynx");
    TGameVehicleExtension* cultivator = Implement("Cultivator");
    ASSERT_TRUE(tractor && cultivator);
    Park(tractor, cultivator, kFieldX, kFieldZ);
    ASSERT_TRUE(Couple(tractor, cultivator));
    TVehicleConnector* rear = tractor->aVehicleConnector[0];
    ClickAt(At(rear->Hydraulics.pHydConJoint->pNode));
    ASSERT_EQ(g->interaction.kind, kPendingUncouple);
    ASSERT_GE(Until([&] { return rear->_Status == mcsDisconnected; }, 60 * 20), 0) << "state " << rear->_Status;
    TNode* frame = cultivator->pBody->pNode;
    const TVector left = At(frame);
    Draw(tractor, 2.5f, 240);
    EXPECT_GT(At(tractor->pBody->pNode).z, left.z + 12.0f) << "the tractor drove off";
    for (int k = 0; k < 120; ++k)
        Frame();
    const TVector now = At(frame);
    const float ground = Height(now.x, now.z);
    EXPECT_GT(now.y, ground) << "above the ground";
    EXPECT_LT(now.y, ground + 1.0f) << "on the ground";
    EXPECT_LT(std::abs(now.z - left.z), 1.0f) << "where it was left";
}

// The header hangs on the combine's locked lift while the frames come at uneven times (as in the
// running game, 1/60 to 0.2 s): it stays still on the light lift arm between the heavy combine and
// itself, and the lift lowers it onto the ground and raises it again.
TEST_F(FieldWork, TheHeaderStaysStillOnTheRaisedLiftAndRisesAgainFromTheGround)
{
    TGameVehicle* combine = Vehicle("Corvion");
    TGameVehicleExtension* header = Implement("Header");
    ASSERT_TRUE(combine && header);
    Park(combine, header, kFieldX, kFieldZ - 6.0f, 5.5f);
    ASSERT_TRUE(Couple(combine, header));
    TVehicleConnector* lift = combine->aVehicleConnector[0];
    uint32_t seed = 7;
    const auto unevenFrame = [&] {
        seed = seed * 1103515245u + 12345u;
        Frame(1.0f / 60 + float((seed >> 8) % 1000) / 1000.0f * (0.2f - 1.0f / 60));
    };
    float fastest = 0.0f;
    for (int k = 0; k < 200; ++k)
    {
        unevenFrame();
        fastest = std::max(fastest, header->pBody->GetLinearVelocity().Length());
        ASSERT_EQ(lift->Hydraulics.MovingState, msUp) << "frame " << k;
    }
    EXPECT_LT(fastest, 1.0f) << "m/s of the header on the locked lift";
    ASSERT_TRUE(Lift(combine, 0, "FrontLift"));
    const float lowered = lift->Hydraulics.angle;
    EXPECT_LT(lowered, 0.0f);
    ASSERT_TRUE(Lift(combine, 1, "FrontLift"));
    for (int k = 0; k < 50; ++k)
        unevenFrame();
    EXPECT_EQ(lift->Hydraulics.MovingState, msUp);
    EXPECT_GT(lift->Hydraulics.angle, 19.0f);
}

// The level's gravel roads reach the terrain editor as the terrain starts: one road of each curve
// below "curves", on its kept control points.
TEST_F(FieldWork, TheTerrainEditorKeepsARoadForEachGravelRoad)
{
    std::vector<std::string> names;
    gEditorRoads.ListRoads(&names);
    EXPECT_EQ(names, (std::vector<std::string>{"curve1", "curve2", "curve3"}));
    for (TRoadCurve* road : gEditorRoads.roads)
        EXPECT_GE(road->curve.GetPointCount(), 2) << road->name.GetString();
}
