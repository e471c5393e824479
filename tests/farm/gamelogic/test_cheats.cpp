// The cheat commands, run as typed lines: the login gate, their effects through the seams and their
// messages, the forage grid and its tint.
#include <cstring>

#include "farm/gamelogic/cheats.h"
#include "farm/dynamicterrain/terrain_fixture.h"
#include "farm/gamelogic/core_fixture.h"
#include "farm/gamelogic/ground.h"
#include "farm/gamelogic/machinery/gamevehicle.h"

namespace
{
// A terrain sample: surface bits, the five layer weights (0..31) and the colour (red, green, blue).
void Sample(uint8_t out[16], uint8_t surface, std::initializer_list<int> weights, int r, int g, int b)
{
    // Cleared first, so weights left out of the list count as 0.
    memset(out, 0, 16);
    out[2] = surface;
    uint64_t bits = 0;
    int layer = 0;
    // Each weight takes five bits, layer 0 lowest. A weight of 20 on layer 1 becomes 20 << 5 =
    // 640, stored as bytes 0x80 and 0x02. A value above 31 would spill into the next layer.
    for (int w : weights)
        bits |= uint64_t(w) << (5 * layer++);
    // The five weights fill bits 0 to 24, so red starts at bit 25, green at 30 and blue at 35. The
    // colour is widened to 64 bits before the shift because the result needs 40.
    bits |= uint64_t(r | (g << 5) | (b << 10)) << 25;
    for (int i = 0; i < 6; ++i)
        out[10 + i] = uint8_t(bits >> (8 * i));
}
}  // namespace

class CheatTest : public CoreFixture
{
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        previousListener = gCommandManager->GetListener();
        gCommandManager->SetListener(&output);
        gCheating = 0;
        cameraNode = MakeNode("cameraNode", TVector(100.0f, 50.0f, 200.0f, 1.0f));
        camera = Make<TCamera>("camera", cameraNode);
        gCameraManager->SetCamera(camera);
        gCameraManager->SetRenderCamera(camera);
    }
    void TearDown() override
    {
        // The terrain is opened only by LookAtTerrain(), so tests that do not call it have nothing
        // to close.
        if (ground.folder)
            ground.Close();
        gCheating = 0;
        if (TVariable* hash = gCommandManager->FindVariable(TName("cheating.login.hash")))
            hash->SetInt(0x3b17d4e5);
        // The output listener is a member of the fixture, so the command manager must let go of it
        // before the fixture is destroyed.
        gCommandManager->SetListener(previousListener);
        CoreFixture::TearDown();
    }
    void Run(const char* line) { gCommandManager->ExecuteLine(line); }
    // A flat terrain under the camera, which looks down along +z at 45 degrees from 50 m: where its ray
    // meets the terrain.
    TVector LookAtTerrain()
    {
        ground.Open();
        ground.MakeTerrain();
        // Half the square root of two, which keeps both tilted rows at length 1 for a 45 degree
        // pitch.
        const float c = 0.70710678f;
        TMatrix view = TMatrix::cIdentity;
        view.SetRow(1, TVector(0, c, c, 0));
        view.SetRow(2, TVector(0, -c, c, 0));
        // From a height of 50 at z = 20 the ray drops as fast as it moves forward, so it meets the
        // ground 50 further on, at z = 70.
        view.SetTranslation(TVector(64.0f, 50.0f, 20.0f, 1.0f));
        cameraNode->SetWorldMatrix(view, TName());
        TVector hit;
        EXPECT_EQ(__TerrainRayCast(view.GetTranslation(), view.GetTranslation() + view.GetRow(2).GetScaled(10000.0f), &hit),
                  1);
        EXPECT_NEAR(hit.z, 70.0f, 0.5f);
        return hit;
    }
    // Writes a point the way the journal does, so that recorded positions can be compared as text.
    static std::string At(const TVector& p) { return F(p.x) + "," + F(p.y) + "," + F(p.z); }
    void LogIn()
    {
        TVariable* hash = gCommandManager->FindVariable(TName("cheating.login.hash"));
        ASSERT_NE(hash, nullptr);
        // The login compares the typed name's value with this variable, so storing the value of
        // letmein makes that the accepted word.
        hash->SetInt(TName("letmein").value);
        Run("cheating.login letmein");
        ASSERT_EQ(gCheating, 1);
    }
    void* Vehicle()
    {
        // The record is raw storage, so a vehicle is constructed in place before it becomes the
        // active one.
        void* v = AddOpaque(m->aGameVehicle, "tractor");
        ::new (v) TGameVehicle();
        m->pVehicle = static_cast<TGameRecord<137>*>(v);
        return v;
    }

    TCommandOutput output;
    TCommandMethods* previousListener = nullptr;
    TNode* cameraNode = nullptr;
    TCamera* camera = nullptr;
    TTerrainWorld ground;
};

TEST_F(CheatTest, LoginSwitchesCheatingOnlyForTheExpectedName)
{
    TVariable* hash = gCommandManager->FindVariable(TName("cheating.login.hash"));
    ASSERT_NE(hash, nullptr);
    EXPECT_EQ(uint32_t(hash->GetValue().GetInt()), 0x3b17d4e5u);
    LogIn();
    // A wrong name does not just fail: it switches cheating off again after a successful login.
    Run("cheating.login wrong");
    EXPECT_EQ(gCheating, 0);
    Run("cheating.login");
    EXPECT_EQ(output.errors.back(), "command does not take 0 parameter (1 expected)");
}

TEST_F(CheatTest, GatedCommandsWaitForTheLogin)
{
    m->status.money = 1000.0f;
    Run("cheating.money 500");
    // Without the login the command changes nothing; -1 is the value of no pending time skip.
    Run("cheating.sethour 14");
    EXPECT_EQ(m->status.money, 1000.0f);
    EXPECT_EQ(m->timeSkipHour, -1);
    // The ungated ones act at once.
    const int day = m->status.gametimeday;
    Run("cheating.nextday");
    EXPECT_EQ(m->status.gametimeday, day + 1);
    LogIn();
    Run("cheating.sethour 14");
    EXPECT_EQ(m->timeSkipHour, 14);
    // Put back so that no time skip is left pending when the test ends.
    m->timeSkipHour = -1;
}

TEST_F(CheatTest, MoneyAndDays)
{
    LogIn();
    m->status.money = 1234.0f;
    // Two negative amounts have their own meaning: -1 brings the money to 0, and -2 goes to the
    // small credit, which ends at -2.
    Run("cheating.money -1");
    EXPECT_EQ(m->status.money, 0.0f);
    m->status.smallCredit = 0.0f;
    Run("cheating.money -2");
    EXPECT_EQ(m->status.smallCredit, -2.0f);
    Run("cheating.money 5000");
    EXPECT_EQ(m->status.money, 5000.0f);
    Run("cheating.money");
    EXPECT_EQ(output.errors.back(), "command does not take 0 parameters (at least 1 expected)");
    const int day = m->status.gametimeday;
    // A given 0 is kept as zero days; one day is the default only when the parameter is missing.
    Run("cheating.nextday 0");
    EXPECT_EQ(m->status.gametimeday, day);
    Run("cheating.nextday 3");
    EXPECT_EQ(m->status.gametimeday, day + 3);
}

TEST_F(CheatTest, VehicleCheats)
{
    LogIn();
    Run("cheating.empty");
    EXPECT_EQ(output.errors.back(), "vehicle not active");
    void* tractor = Vehicle();
    void* plough = AddOpaque(m->aGameVehicleExtension, "plough");
    void* trailer = AddOpaque(m->aGameVehicleExtension, "trailer");
    // The plough is coupled and the trailer is the implement, two separate links. The dirt command
    // follows the first, so the trailer does not appear in the journal.
    core.coupled[tractor] = {plough};
    core.implement[tractor] = trailer;
    core.storage[tractor] = &core.storage;
    journal.names[&core.storage] = "tank";
    core.tank = 300.0f;
    // The parameter is a percentage: 40 reaches the vehicle as 0.4.
    Run("cheating.dirt 40");
    Run("cheating.wash");
    Run("cheating.refuel");
    Run("cheating.nofuel");
    Run("cheating.empty");
    // The whole journal is compared in order, so an extra call fails too. Dirt also reaches the
    // plough and refreshes its look, washing touches the tractor alone, and refuelling sets the
    // tank's full 300.
    EXPECT_EQ(journal.calls, (std::vector<std::string>{"SetDirt tractor 0.4", "SetImplementDirt plough 0.4", "UpdateImplementAppearance plough",
                                                       "SetDirt tractor 0", "SetFuel tractor 300", "SetFuel tractor 0",
                                                       "StorageClear tank"}));
}

TEST_F(CheatTest, FillTakesAClassAndStopsAtAnImplementWithoutStorage)
{
    LogIn();
    void* tractor = Vehicle();
    void* corn = AddOpaque(m->aTradeItemClass, "corn");
    core.names[corn] = "plantproduct.grain.corn";
    void* trailer = AddOpaque(m->aGameVehicleExtension, "trailer");
    // The address serves only as a distinct storage handle, and the journal gives it a readable
    // name.
    core.storage[tractor] = &core.names;
    journal.names[&core.names] = "own";
    // An unknown class is reported, but the fill still goes ahead with corn.
    Run("cheating.fill 10 plantproduct.unknown");
    EXPECT_EQ(output.errors.back(), "invalid item (plantproducts.grain.corn is used)");
    EXPECT_EQ(journal.WithPrefix("StorageAddAmount"), std::vector<std::string>{"StorageAddAmount own 10 corn"});
    // An implement without a storage ends the fill.
    core.implement[tractor] = trailer;
    journal.Clear();
    Run("cheating.fill 5");
    EXPECT_TRUE(journal.calls.empty());
    core.storage[trailer] = &core.value;
    journal.names[&core.value] = "trailerStorage";
    Run("cheating.fill 5");
    EXPECT_EQ(journal.WithPrefix("StorageAddAmount"),
              (std::vector<std::string>{"StorageAddAmount trailerStorage 5 corn", "StorageAddAmount own 5 corn"}));
    // With no classes left the fallback to corn cannot be found either, which gives a different
    // message.
    m->aTradeItemClass.SetCount(0);
    Run("cheating.fill 5 none");
    EXPECT_EQ(output.errors.back(), "default item plantproducts.grain.corn not found");
}

TEST_F(CheatTest, MachineActionsFieldsAndMachines)
{
    LogIn();
    void* tractor = Vehicle();
    core.actions[tractor] = {"LiftFront", "Pto", "LiftFront"};
    Run("cheating.machineaction");
    EXPECT_EQ(output.lines, (std::vector<std::string>{"LiftFront", "Pto", "LiftFront"}));
    // The name occurs twice in the action list, so both indices, 0 and 2, are triggered.
    Run("cheating.machineaction LiftFront");
    EXPECT_EQ(journal.WithPrefix("ControlMachineAction"),
              (std::vector<std::string>{"ControlMachineAction tractor 0 1 2", "ControlMachineAction tractor 2 1 2"}));
    // Fields by name, with the crop of the grain given.
    core.fieldName = u"North";
    core.field = &core.fieldName;
    journal.names[core.field] = "north";
    Run("cheating.field South");
    EXPECT_EQ(output.errors.back(), "'South': undefined field");
    Run("cheating.field North");
    // The short name corn is completed to plantproduct.grain.corn. Without a crop the line before
    // uses wheat, with 0 for both numbers.
    Run("cheating.field North 2 corn 7");
    EXPECT_EQ(journal.WithPrefix("QueueFieldJob"),
              (std::vector<std::string>{"QueueFieldJob north 0 plantproduct.grain.wheat 0",
                                        "QueueFieldJob north 2 plantproduct.grain.corn 7"}));
    // Machines by their shop name (two words join), where the camera's ray meets the terrain.
    const TVector hit = LookAtTerrain();
    void* item = AddOpaque(m->aMachineShopItem, "item");
    core.names[item] = "Tractor Big";
    TLogCapture log;
    // Part of a name is not enough: the shop item is called Tractor Big, so Tractor alone is
    // undefined.
    Run("cheating.createmachine Tractor");
    EXPECT_TRUE(log.Contains("TCommandcheating_createmachine::Execute(): error: 'Tractor': undefined machine shop item"));
    Run("cheating.createmachine Tractor Big");
    EXPECT_EQ(journal.WithPrefix("SelectOption"), std::vector<std::string>{"SelectOption item 0"});
    EXPECT_EQ(journal.WithPrefix("CreateMachine"), std::vector<std::string>{"CreateMachine item " + At(hit) + " 5"});
}

TEST_F(CheatTest, ItemsAtThePickRayWithCompletion)
{
    // There is no LogIn() in this test, because creating items is not gated.
    void* straw = AddOpaque(m->aTradeItemClass, "straw");
    core.names[straw] = "plantproduct.cut.straw";
    core.value[straw] = 2.5f;
    Run("cheating.createitem a b");
    EXPECT_EQ(output.errors.back(), "command does not take 2 parameter (1 expected)");
    // A miss creates nothing and says nothing.
    Run("cheating.createitem nothing");
    EXPECT_TRUE(journal.WithPrefix("CreateItem").empty());
    EXPECT_NE(journal.WithPrefix("RayCast").back().find(" 2 null"), std::string::npos);
    // With a hit set, the same line now reports the bad class. The ray is tested before the name,
    // which is why the miss above gave no error.
    dynamics.rayHits = 1;
    dynamics.rayHit.point = TVector(4.0f, 5.0f, 6.0f, 1.0f);
    Run("cheating.createitem nothing");
    EXPECT_EQ(output.errors.back(), "'nothing': invalid trade class");
    Run("cheating.createitem plantproduct.cut.straw");
    EXPECT_EQ(journal.WithPrefix("CreateItem"), std::vector<std::string>{"CreateItem straw 4,5,6"});
    TCompletionList candidates, descriptions;
    // The typed part straw matches inside the full class name. The candidate is the whole command
    // line with a trailing space, and its description is the item's value, 2.5.
    gCommandManager->FindCommand(TName("cheating.createitem"))
        ->Complete("cheating.createitem ", 1, "straw", &candidates, &descriptions);
    ASSERT_EQ(candidates.count, 1);
    EXPECT_STREQ(candidates.data[0].items, "cheating.createitem plantproduct.cut.straw ");
    EXPECT_STREQ(descriptions.data[0].items, "2.5");
    candidates.Clear();
    descriptions.Clear();
}

TEST_F(CheatTest, ForageGridAroundTheCamera)
{
    core.terrainAnswers = 1;
    core.terrainHeight = 3.0f;
    Sample(core.sample, 0, {31, 0, 0, 0, 0}, 31, 16, 0);
    // The first number picks the forage and the second is the radius. A radius of 2 gives 2 * 2 =
    // 4 heaps per side, so 16, and a radius of 1 gives 4.
    Run("cheating.createforage 1 2");
    // A 4 x 4 grid of hay heaps, probed from 20 above the camera.
    EXPECT_EQ(journal.Count("AddForageHeap plantproduct.cut.hay"), 16);
    EXPECT_EQ(core.probes, 16);
    ASSERT_EQ(core.heaps.size(), 16u);
    for (const TVector& heap : core.heaps)
    {
        // The bounds allow columns 1.5 apart from -3 to +1.5 around the camera's x of 100, plus a
        // shift of less than 0.5.
        EXPECT_GE(heap.x, 100.0f - 3.0f);
        EXPECT_LT(heap.x, 100.0f + 1.5f + 0.5f);
        EXPECT_EQ(heap.y, 3.0f);
    }
    // A colour step is scaled by 8 / 127.5, so red 31 gives about 1.945 and a tint may exceed 1.
    // Green 16 also takes the 0.8 of layer 0 and gives about 0.803.
    EXPECT_NEAR(core.tints[0].r, 31.0f * 8.0f / 127.5f, 1e-5f);
    EXPECT_NEAR(core.tints[0].g, 0.8f * 16.0f * 8.0f / 127.5f, 1e-5f);
    EXPECT_EQ(core.tints[0].a, 1.0f);
    Run("cheating.createforage 2 1");
    EXPECT_EQ(journal.Count("AddForageHeap plantproduct.cut.straw"), 4);
    Run("cheating.createforage 7 1");
    EXPECT_EQ(journal.Count("AddForageHeap plantproduct.cut.grass"), 4);
    // One past the limit. The heap count grows with the square of the radius: 501 would mean 1002
    // per side, about a million heaps.
    Run("cheating.createforage 1 501");
    EXPECT_EQ(output.errors.back(), "radius 501 is too large (at most 500)");
}

TEST_F(CheatTest, ForageTintByTheDominantLayer)
{
    // A weight of 20 out of 31 is about 0.65 and so passes the 0.5 limit. Layers 0 and 1 give a
    // heap with their own tint, while a dominant layer 2 or 4 or a surface class gives none.
    struct
    {
        uint8_t surface;
        std::initializer_list<int> weights;
        int made;
        float red;  // of colour 31, 0, 0
    } cases[] = {
        {0, {0, 0, 0, 0, 0}, 1, 31.0f * 8.0f / 127.5f},       // no layer above 0.5: white
        {0, {20, 0, 0, 0, 0}, 1, 31.0f * 8.0f / 127.5f},      // layer 0
        {0, {0, 20, 0, 0, 0}, 1, 0.8f * 31.0f * 8.0f / 127.5f},  // layer 1
        {0, {20, 20, 0, 0, 0}, 1, 31.0f * 8.0f / 127.5f},     // equal weights: the lower layer
        {0, {20, 25, 0, 0, 0}, 1, 0.8f * 31.0f * 8.0f / 127.5f},
        {0, {0, 0, 20, 0, 0}, 0, 0.0f},                       // layer 2 dominant: no heap
        {0, {20, 0, 0, 0, 31}, 0, 0.0f},
        {0x10, {20, 0, 0, 0, 0}, 0, 0.0f},                    // a surface class
    };
    for (const auto& c : cases)
    {
        uint8_t sample[16];
        // Pure red leaves a single channel to compare: layer 1 shows as a factor of 0.8, and layer
        // 0 looks the same as white.
        Sample(sample, c.surface, c.weights, 31, 0, 0);
        TColor tint;
        EXPECT_EQ(__ForageTint(sample, &tint), c.made);
        // The tint is compared only when a heap is made, since a refused sample promises no
        // colour.
        if (c.made)
        {
            EXPECT_NEAR(tint.r, c.red, 1e-5f);
        }
    }
}

TEST_F(CheatTest, GardensAndTeleport)
{
    LogIn();
    TNode* root = MakeNode("root");
    TNode* bodyNode = MakeNode("bodyNode", TVector(0.0f, 0.0f, 0.0f, 1.0f), root);
    TFPPlayer* player = AddRecord<TFPPlayer>(m->aFPPlayer, "player");
    // The garden and teleport commands take the player's place from this body's node, which starts
    // at the origin, so a bed's x is also its distance.
    player->pBody = Make<TNxDynamicsBody>("body", bodyNode);
    void* bed = AddOpaque(m->aGardenBed, "bed");
    void* ripe = AddOpaque(m->aGardenBed, "ripe");
    AddOpaque(m->aGardenCrop, "carrot");
    // State 2 marks a bed ready for harvest. The other bed keeps the default, which counts as
    // empty, until it is set to 1 for growing.
    core.bedState[ripe] = 2;
    core.position[bed] = TVector(4.0f, 0.0f, 0.0f, 1.0f);
    // Without a player on foot nothing; the nearest empty bed 4 away is too far.
    Run("cheating.garden.seed 0");
    m->pPlayer = reinterpret_cast<TGameRecord<143>*>(player);
    Run("cheating.garden.seed 0");
    EXPECT_TRUE(journal.WithPrefix("PlantBed").empty());
    core.position[bed] = TVector(2.0f, 0.0f, 0.0f, 1.0f);
    // There is one crop in the list, so index 1 is out of range and plants nothing, even with the
    // bed now 2 away and within reach.
    Run("cheating.garden.seed 1");
    EXPECT_TRUE(journal.WithPrefix("PlantBed").empty());
    Run("cheating.garden.seed 0");
    EXPECT_EQ(journal.WithPrefix("PlantBed"), std::vector<std::string>{"PlantBed bed carrot"});
    core.bedState[bed] = 1;
    // Growing acts on the bed in state 1 and harvesting on the one in state 2, so each command
    // leaves the other bed alone.
    Run("cheating.garden.growall");
    Run("cheating.garden.harvestall");
    EXPECT_EQ(journal.WithPrefix("SetBedGrowth"), std::vector<std::string>{"SetBedGrowth bed 3 0 2 1"});
    EXPECT_EQ(journal.WithPrefix("HarvestBed"), std::vector<std::string>{"HarvestBed ripe"});
    // The player stands where the camera ray hits the terrain, turned as it was.
    const TVector hit = LookAtTerrain();
    Run("cheating.teleport.player");
    // The body's node itself must move, and to the ray's hit, not to the camera's position.
    EXPECT_LT(bodyNode->GetWorldMatrix().GetTranslation().Distance(hit), 1e-4f);
}
