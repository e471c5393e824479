// The demo farm's field work on the loaded level: the player's tractor works the home field with the
// cultivator, sows it with the sower from the wheat in its hopper, and the next-day console command
// grows the wheat until it is ripe. Each step starts from the ground the one before leaves.
#include "farm/furrowdale/demofarm_fixture.h"

#include "engine/system/command.h"
#include "farm/gamelogic/economy/tradestorage.h"

namespace
{
// A spot of the home field, well inside it (x 40 .. 160, z 60 .. 160).
constexpr float kX = 100.0f, kZ = 90.0f;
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
    for (float z : {kZ - 6, kZ, kZ + 6})
        ASSERT_EQ(Sample(kX, z).GetSurfaceKind(), 1) << "ploughed at z " << z;
    Park(tractor, cultivator, kX, kZ);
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
    EXPECT_NEAR(At(tines).x, kX, 0.3f);
    for (float z = raisedFrom; z <= raisedTo; z += 0.5f)
        ASSERT_EQ(Sample(kX, z).GetSurfaceKind(), 1) << "raised, at z " << z;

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
            const TFieldSample& s = Sample(kX + dx, z);
            ++strip;
            worked += s.GetSurfaceKind() == 3;
            EXPECT_GT(s.GetLayerValue(3), 0) << "the worked layer at " << dx << ", " << z;
            EXPECT_EQ(s.GetDensity(), 5) << dx << ", " << z;
        }
    EXPECT_EQ(worked, strip) << "cultivated over the strip";
    for (float z = start; z <= end; z += 1.0f)
        for (float dx : {-3.0f, 3.0f})
        {
            EXPECT_EQ(Sample(kX + dx, z).GetSurfaceKind(), 1) << "beside the strip at " << dx << ", " << z;
            EXPECT_EQ(Sample(kX + dx, z).GetLayerValue(3), 0) << dx << ", " << z;
        }
    EXPECT_EQ(Sample(kX, end + 2.0f).GetSurfaceKind(), 1) << "ahead of the tines";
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
    Cultivate(kX - 4, kX + 4, kZ - 10, kZ + 20);
    // The player filled the hopper at the silo.
    EXPECT_FLOAT_EQ(hopper->AddAmount(wheat, 500.0f), 500.0f);
    hopper->pAdoptedClass = wheat;
    Park(tractor, sower, kX, kZ);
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
        EXPECT_NEAR(p.x, kX, 1.6f);
        EXPECT_LT(p.y, -90.0f) << "in the ground until it comes up";
    });
    EXPECT_EQ(plants % 5, 0) << plants;
    EXPECT_GE(plants, 5 * int(drawn / 0.6f - 1.0f)) << "a row every 0.6 m over " << drawn << " m";
    EXPECT_LE(plants, 5 * int(drawn / 0.6f + 1.0f));
    EXPECT_LT(hopper->amount, 500.0f);
    EXPECT_GE(hopper->amount, 500.0f - 2.0f * float(frames) / 60.0f - 0.01f) << "at most its rate a second";
}

// Sown wheat grows a day at each "cheating.nextday" of the console: it comes up after eight days and
// is ripe (its last stage, harvestable) from day 20, before it would wither at day 30.
TEST_F(FieldWork, TheNextDayCommandGrowsTheSownWheatUntilItIsRipe)
{
    const int type = CropType(kWheat);
    ASSERT_GE(type, 0);
    Cultivate(kX - 4, kX + 4, kZ - 2, kZ + 2);
    ASSERT_EQ(gCropManager->Sow(Pose(kX, kZ, 0.0f), 3.0f, 0.6f, TVector(0.03f, 0, 0.3f, 0), 1.9f, kWheat, 0), 5);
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
}
