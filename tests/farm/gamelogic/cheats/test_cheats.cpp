// The cheat commands as the console runs them: the login and its gate, money and days on a bare game;
// the machines, their storages and actions, hired-worker fields, items, machines and forage at the
// point the camera looks at, the garden and the figure on the loaded demo farm.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/camera.h"
#include "engine/render/mesh.h"
#include "engine/system/command.h"
#include "engine/system/log_capture.h"
#include "farm/gamelogic/workers/fieldpreparation.h"
#include "farm/dynamicterrain/fields/foragesystem.h"
#include "farm/furrowdale/demofarm_fixture.h"
#include "farm/gamelogic/cheats/cheats.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/farmrules/doors.h"
#include "farm/gamelogic/farmrules/garden.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/farmrules/tradelogic.h"
#include "farm/gamelogic/farmrules/tradesettings.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gamelogic_test_util.h"
#include "farm/gamelogic/play_fixture.h"
#include "farm/gamelogic/workers/aifield.h"
#include "farm/gamelogic/workers/aisystem.h"

namespace
{
// The money and day cheats reach the play's state through the game frame, as in the program.
::testing::Environment* const sFrame = ::testing::AddGlobalTestEnvironment(new TGameFrameEnvironment);

// A name whose name hash is the build's login hash.
constexpr const char* kLoginName = "farmhandajknelgba";

// A terrain sample: surface bits, the five layer weights (0..31) and the colour (red, green, blue).
void Sample(uint8_t out[16], uint8_t surface, std::initializer_list<int> weights, int r, int g, int b)
{
    memset(out, 0, 16);
    out[2] = surface;
    uint64_t bits = 0;
    int layer = 0;
    for (int w : weights)
        bits |= uint64_t(w) << (5 * layer++);
    bits |= uint64_t(r | (g << 5) | (b << 10)) << 25;
    for (int i = 0; i < 6; ++i)
        out[10 + i] = uint8_t(bits >> (8 * i));
}

// The console's lines while a test runs, cheating off before and after.
class TCheatConsole
{
public:
    TCheatConsole() : previous(gCommandManager->GetListener())
    {
        gCommandManager->SetListener(&output);
        gCheating = 0;
    }
    ~TCheatConsole()
    {
        gCheating = 0;
        gCommandManager->SetListener(previous);
    }
    void Run(const std::string& line) { gCommandManager->ExecuteLine(line.c_str()); }
    void LogIn()
    {
        Run(std::string("cheating.login ") + kLoginName);
        ASSERT_EQ(gCheating, 1);
    }
    std::string LastError() const { return output.errors.empty() ? "" : output.errors.back(); }

    TCommandOutput output;

private:
    TCommandMethods* previous;
};

// The commands that need no level: the game logic manager's status and clock.
class CheatCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g = gGameLogicManager;
        money = g->status.money;
        smallCredit = g->status.smallCredit;
        day = g->status.gametimeday;
    }
    void TearDown() override
    {
        g->status.money = money;
        g->status.smallCredit = smallCredit;
        g->status.gametimeday = day;
        g->timeSkipHour = -1;
    }

    TGameLinks links;
    TCheatConsole console;
    TGameLogicManager* g = nullptr;
    float money = 0.0f, smallCredit = 0.0f;
    int day = 0;
};
}  // namespace

// Only a name of the build's login hash switches cheating on; any other switches it off again, and
// no setting of the console lets another name in.
TEST_F(CheatCommands, LoginSwitchesCheatingOnlyForANameOfTheBuildsHash)
{
    EXPECT_EQ(uint32_t(TName(kLoginName).value), 0x3b17d4e5u);
    EXPECT_EQ(gCommandManager->FindVariable(TName("cheating.login.hash")), nullptr);
    console.LogIn();
    console.Run("cheating.login scenario");
    EXPECT_EQ(gCheating, 0) << "a wrong name switches cheating off";
    console.Run("cheating.login");
    EXPECT_EQ(console.LastError(), "command does not take 0 parameter (1 expected)");
    EXPECT_EQ(gCheating, 0);
}

TEST_F(CheatCommands, GatedCommandsWaitForTheLogin)
{
    g->status.money = 1000.0f;
    g->timeSkipHour = -1;
    console.Run("cheating.money 500");
    console.Run("cheating.sethour 14");
    EXPECT_EQ(g->status.money, 1000.0f);
    EXPECT_EQ(g->timeSkipHour, -1);
    // The ungated ones act at once.
    const int day = g->status.gametimeday;
    console.Run("cheating.nextday");
    EXPECT_EQ(g->status.gametimeday, day + 1);
    console.LogIn();
    console.Run("cheating.sethour 14");
    EXPECT_EQ(g->timeSkipHour, 14);
    console.Run("cheating.sethour");
    EXPECT_EQ(console.LastError(), "command does not take 0 parameter (1 expected)");
}

TEST_F(CheatCommands, MoneyAndDays)
{
    console.LogIn();
    g->status.money = 1234.0f;
    console.Run("cheating.money -1");
    EXPECT_EQ(g->status.money, 0.0f);
    console.Run("cheating.money 5000");
    EXPECT_EQ(g->status.money, 5000.0f);
    g->status.smallCredit = 0.0f;
    console.Run("cheating.money -2");
    EXPECT_EQ(g->status.money, 5000.0f) << "only -1 clears";
    EXPECT_EQ(g->status.smallCredit, -2.0f) << "a small amount waits with the others";
    console.Run("cheating.money");
    EXPECT_EQ(console.LastError(), "command does not take 0 parameters (at least 1 expected)");
    const int day = g->status.gametimeday;
    console.Run("cheating.nextday 0");
    EXPECT_EQ(g->status.gametimeday, day);
    console.Run("cheating.nextday 3");
    EXPECT_EQ(g->status.gametimeday, day + 3);
}

TEST(CheatForage, TheTintFollowsTheDominantLayer)
{
    struct
    {
        uint8_t surface;
        std::initializer_list<int> weights;
        int made;
        float red;  // of colour 31, 0, 0
    } cases[] = {
        {0, {0, 0, 0, 0, 0}, 1, 31.0f * 8.0f / 127.5f},          // no layer above 0.5: white
        {0, {20, 0, 0, 0, 0}, 1, 31.0f * 8.0f / 127.5f},         // layer 0
        {0, {0, 20, 0, 0, 0}, 1, 0.8f * 31.0f * 8.0f / 127.5f},  // layer 1
        {0, {20, 20, 0, 0, 0}, 1, 31.0f * 8.0f / 127.5f},        // equal weights: the lower layer
        {0, {20, 25, 0, 0, 0}, 1, 0.8f * 31.0f * 8.0f / 127.5f},
        {0, {0, 0, 20, 0, 0}, 0, 0.0f},  // layer 2 dominant: no heap
        {0, {20, 0, 0, 0, 31}, 0, 0.0f},
        {0x10, {20, 0, 0, 0, 0}, 0, 0.0f},  // a surface class
    };
    for (const auto& c : cases)
    {
        uint8_t sample[16];
        Sample(sample, c.surface, c.weights, 31, 0, 0);
        TColor tint;
        EXPECT_EQ(__ForageTint(sample, &tint), c.made);
        if (c.made)
        {
            EXPECT_NEAR(tint.r, c.red, 1e-5f);
        }
    }
    uint8_t sample[16];
    Sample(sample, 0, {31, 0, 0, 0, 0}, 31, 16, 4);
    TColor tint;
    ASSERT_EQ(__ForageTint(sample, &tint), 1);
    EXPECT_NEAR(tint.g, 0.8f * 16.0f * 8.0f / 127.5f, 1e-5f);
    EXPECT_NEAR(tint.b, 0.6f * 4.0f * 8.0f / 127.5f, 1e-5f);
    EXPECT_EQ(tint.a, 1.0f);
}

namespace
{
// A spot of the home field, well inside it (x 40 .. 160, z 60 .. 160), and one of the meadow west
// of the yard (grass, no surface class).
constexpr float kFieldX = 100.0f, kFieldZ = 90.0f;
constexpr float kMeadowX = -170.0f, kMeadowZ = 100.0f;

TTradeStorage* StorageOn(const char* node)
{
    TNode* n = gNodeManager->FindNode(TName(node));
    return n ? static_cast<TTradeStorage*>(n->FindObject(TName("TTradeStorage"))) : nullptr;
}

// The cheats on the loaded farm, with the console's render camera of the test.
class CheatsOnTheFarm : public DemoFarmFieldWork
{
protected:
    void SetUp() override
    {
        DemoFarmFieldWork::SetUp();
        if (HasFatalFailure())
            return;
        savedCamera = gCameraManager->GetCamera();
        savedRenderCamera = gCameraManager->GetRenderCamera();
        cameraNode = std::make_unique<TNode>();
        cameraNode->name = TName("CheatCamera");
        cameraNode->flags &= ~kNodeDeferredUpdate;
        camera = std::make_unique<TCamera>();
        camera->pNode = cameraNode.get();
        camera->SetFieldOfView(45.0f, 60.0f, 0.5f, 2000.0f);
        camera->UpdateProjection(800, 600);
        console = std::make_unique<TCheatConsole>();
        console->LogIn();
    }
    void TearDown() override
    {
        console.reset();
        if (g)
        {
            g->pVehicle = nullptr;
            g->pPlayer = nullptr;
        }
        if (gCameraManager)
        {
            gCameraManager->SetCamera(savedCamera);
            gCameraManager->SetRenderCamera(savedRenderCamera);
        }
        DemoFarmFieldWork::TearDown();
    }

    // The camera at the eye looking at the target (its view axis, row 2, towards it).
    void LookAt(const TVector& eye, const TVector& target)
    {
        const TVector d = TVector(target.x - eye.x, target.y - eye.y, target.z - eye.z, 0).GetNormalized();
        TVector side(d.z, 0.0f, -d.x, 0.0f);  // the up axis across the view axis
        side = side.Length() > 1e-4f ? side.GetNormalized() : TVector(1, 0, 0, 0);
        const TVector up(d.y * side.z - d.z * side.y, d.z * side.x - d.x * side.z, d.x * side.y - d.y * side.x, 0);
        TMatrix m = TMatrix::cIdentity;
        const TVector rows[3] = {side, up, d};
        for (int r = 0; r < 3; ++r)
        {
            m.m[r][0] = rows[r].x;
            m.m[r][1] = rows[r].y;
            m.m[r][2] = rows[r].z;
        }
        m.SetTranslation(eye);
        cameraNode->local = cameraNode->world = m;
        gCameraManager->SetCamera(camera.get());
        gCameraManager->SetRenderCamera(camera.get());
    }
    // The camera 30 above and 30 south of a point of the ground, looking at it.
    TVector LookAtGround(float x, float z)
    {
        const TVector spot(x, Height(x, z), z, 1);
        LookAt(TVector(x, spot.y + 30.0f, z - 30.0f, 1), spot);
        return spot;
    }
    void Drive(TGameVehicle* vehicle) { g->pVehicle = reinterpret_cast<TGameRecord<137>*>(vehicle); }
    TFPPlayer* OnFoot()
    {
        if (g->aFPPlayer.count < 1)
            return nullptr;
        g->pPlayer = reinterpret_cast<TGameRecord<kFPPlayerClassId>*>(g->aFPPlayer[0]);
        return reinterpret_cast<TFPPlayer*>(g->aFPPlayer[0]);
    }
    void Run(const std::string& line) { console->Run(line); }
    std::string LastError() const { return console->LastError(); }
    TGardenBed* Bed(int i) { return reinterpret_cast<TGardenBed*>(g->aGardenBed[i]); }

    std::unique_ptr<TNode> cameraNode;
    std::unique_ptr<TCamera> camera;
    TCamera* savedCamera = nullptr;
    TCamera* savedRenderCamera = nullptr;
    std::unique_ptr<TCheatConsole> console;
};
}  // namespace

// The driven tractor with the cultivator coupled: dirt reaches both and the tractor's wheels, washing
// cleans the tractor only; the tank fills to its capacity and runs dry. Without a driven machine
// nothing changes but "empty" says so.
TEST_F(CheatsOnTheFarm, DirtWashAndFuelOfTheDrivenMachine)
{
    TGameVehicle* tractor = Vehicle("Lynx");
    TGameVehicleExtension* cultivator = Implement("Cultivator");
    ASSERT_TRUE(tractor && cultivator);
    Run("cheating.dirt 40");
    Run("cheating.refuel");
    EXPECT_EQ(tractor->vehicledirt, 0.0f) << "no driven machine";
    Run("cheating.empty");
    EXPECT_EQ(LastError(), "vehicle not active");

    Park(tractor, cultivator, kFieldX, kFieldZ);
    ASSERT_TRUE(Couple(tractor, cultivator));
    Drive(tractor);
    Run("cheating.dirt 40");
    EXPECT_FLOAT_EQ(tractor->vehicledirt, 0.4f);
    for (float wheel : tractor->aWheelDirt)
        EXPECT_FLOAT_EQ(wheel, 0.4f);
    EXPECT_FLOAT_EQ(cultivator->dirt, 0.4f);
    Run("cheating.wash");
    EXPECT_EQ(tractor->vehicledirt, 0.0f);
    for (float wheel : tractor->aWheelDirt)
        EXPECT_EQ(wheel, 0.0f);
    EXPECT_FLOAT_EQ(cultivator->dirt, 0.4f) << "washing is the tractor's";
    Run("cheating.dirt");
    EXPECT_EQ(LastError(), "command does not take 0 parameter (1 expected)");

    ASSERT_LT(tractor->Fuel, tractor->FuelCapacity);
    Run("cheating.refuel");
    EXPECT_EQ(tractor->Fuel, tractor->FuelCapacity);
    Run("cheating.nofuel");
    EXPECT_EQ(tractor->Fuel, 0.0f);
}

// The combine's tank takes the default grain when the class is unknown and is emptied again; with
// its header (no storage) coupled, a fill ends at the header.
TEST_F(CheatsOnTheFarm, FillAndEmptyTheDrivenMachinesStorages)
{
    TGameVehicle* combine = Vehicle("Corvion");
    TGameVehicleExtension* header = Implement("Header");
    TTradeStorage* tank = StorageOn("CorvionTank");
    TTradeItemClass* corn = gTradeSystem.FindClass(TName("plantproduct.grain.corn"));
    ASSERT_TRUE(combine && header && tank && corn);
    Drive(combine);
    Run("cheating.fill 30 plantproduct.grain.rye");
    EXPECT_EQ(LastError(), "invalid item (plantproducts.grain.corn is used)");
    EXPECT_FLOAT_EQ(tank->amount, 30.0f);
    EXPECT_EQ(tank->pAdoptedClass, corn);
    Run("cheating.empty");
    EXPECT_FLOAT_EQ(tank->amount, 0.0f);
    Run("cheating.fill");
    EXPECT_EQ(LastError(), "command does not take 0 parameters (at least 1 expected)");

    Park(combine, header, kFieldX, kFieldZ - 6.0f, 5.5f);
    ASSERT_TRUE(Couple(combine, header));
    Drive(combine);
    Run("cheating.fill 20 plantproduct.grain.corn");
    EXPECT_FLOAT_EQ(tank->amount, 0.0f) << "the header has no storage";
}

// Without a name the driven machine's actions are listed; with one, every action of that name is
// asked to raise: the lowered lift goes up.
TEST_F(CheatsOnTheFarm, MachineActionsAreListedAndControlledByName)
{
    TGameVehicle* tractor = Vehicle("Lynx");
    TGameVehicleExtension* cultivator = Implement("Cultivator");
    ASSERT_TRUE(tractor && cultivator);
    Park(tractor, cultivator, kFieldX, kFieldZ);
    ASSERT_TRUE(Couple(tractor, cultivator));
    ASSERT_TRUE(Lift(tractor, 0));
    Drive(tractor);
    console->output.lines.clear();
    Run("cheating.machineaction");
    std::vector<std::string> names;
    for (int i = 0; i < tractor->aMachineAction.count; ++i)
        names.push_back(tractor->aMachineAction[i]->name.GetString());
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(console->output.lines, names);

    TVehicleConnector* lift = tractor->aVehicleConnector[0];
    Run("cheating.machineaction Nothing");
    Frame();
    EXPECT_NE(lift->Hydraulics.MovingState, msUp);
    Run("cheating.machineaction Hydraulics");
    EXPECT_GE(Until([&] { return lift->Hydraulics.MovingState == msUp; }, 60 * 10), 0) << "the lift rose";
}

// A hired-worker field by its name: the job marks the works up to the stage done on every row and
// sows the grain given (wheat by default) with the value.
TEST_F(CheatsOnTheFarm, AFieldByNameGetsItsJob)
{
    ASSERT_NE(gAISystem, nullptr);
    TAIField* field = gAISystem->AddField();
    ASSERT_NE(field, nullptr);
    field->SetName(u"North");
    for (const TVector& corner : {TVector(60, 0, 70, 1), TVector(140, 0, 70, 1), TVector(140, 0, 110, 1),
                                  TVector(60, 0, 110, 1)})
        field->aPoint.Add(corner);
    ASSERT_EQ(field->BuildRows(), 0);
    std::vector<TFieldPreparation>& runners = TFieldPreparation::Runners();
    runners.clear();

    Run("cheating.field South");
    EXPECT_EQ(LastError(), "'South': undefined field");
    EXPECT_TRUE(runners.empty());
    Run("cheating.field North");
    Run("cheating.field North 2 corn 7");
    ASSERT_EQ(runners.size(), 2u);
    EXPECT_EQ(runners[0].field, field);
    EXPECT_EQ(runners[0].lastPhase, 0);
    EXPECT_EQ(runners[0].crop, TName("plantproduct.grain.wheat"));
    EXPECT_EQ(runners[0].sowValue, 0);
    EXPECT_EQ(runners[1].lastPhase, 2);
    EXPECT_EQ(runners[1].crop, TName("plantproduct.grain.corn"));
    EXPECT_EQ(runners[1].sowValue, 7);
    EXPECT_GT(field->aRow[0].progress[2], 0) << "the works up to sowing are done";
    runners.clear();
    gAISystem->DeleteField(field);
}

// A machine of the shop at the point the camera looks at: a free copy of its model is shown there.
// Unknown names are logged; completion offers the shop's names.
TEST_F(CheatsOnTheFarm, AMachineOfTheShopAppearsWhereTheCameraLooks)
{
    const TVector spot = LookAtGround(kFieldX, kFieldZ + 30.0f);
    // The shown machines whose body stands on the spot, by their root's name.
    const auto shownNear = [&] {
        std::vector<std::string> names;
        for (int i = 0; i < g->aGameVehicle.count; ++i)
        {
            TGameVehicle* v = TGameVehicle::From(g->aGameVehicle[i]);
            const TVector body = v->pBody ? At(v->pBody->pNode) : At(v->GetNode());
            if (v->GetNode()->IsVisible() && std::hypot(body.x - spot.x, body.z - spot.z) < 1.0f)
                names.push_back(v->GetNode()->GetName().GetString());
        }
        return names;
    };
    TLogCapture log;
    Run("cheating.createmachine Tractor 999");
    EXPECT_TRUE(log.Contains("TCommandcheating_createmachine::Execute(): error: 'Tractor 999': undefined machine shop item"));
    EXPECT_TRUE(shownNear().empty());
    Run("cheating.createmachine Tractor150");
    EXPECT_EQ(shownNear(), std::vector<std::string>{"Ferrox"}) << "the shop item's model";

    TCompletionList candidates, descriptions;
    gCommandManager->FindCommand(TName("cheating.createmachine"))
        ->Complete("cheating.createmachine ", 1, "Tractor1", &candidates, &descriptions);
    std::vector<std::string> offered;
    for (int i = 0; i < candidates.count; ++i)
        offered.push_back(candidates.data[i].items);
    EXPECT_NE(std::find(offered.begin(), offered.end(), "cheating.createmachine Tractor150 "), offered.end());
    candidates.Clear();
    descriptions.Clear();
}

// An item of a class where the screen's centre meets a body (the tractor's chassis from above); a
// miss creates nothing and says nothing, even of an unknown class.
TEST_F(CheatsOnTheFarm, AnItemAppearsWhereThePickRayMeetsABody)
{
    TGameVehicle* tractor = Vehicle("Lynx");
    TTradeItemClass* wheat = gTradeSystem.FindClass(TName("plantproduct.grain.wheat"));
    ASSERT_TRUE(tractor && wheat);
    const int items = gTradeSystem.aItem.GetCount();
    const TVector chassis = At(tractor->pBody->pNode);
    LookAt(TVector(chassis.x, 30.0f, chassis.z, 1), TVector(chassis.x, 60.0f, chassis.z, 1));
    Run("cheating.createitem nothing");
    EXPECT_TRUE(console->output.errors.empty());
    Run("cheating.createitem plantproduct.grain.wheat");
    EXPECT_EQ(gTradeSystem.aItem.GetCount(), items);

    LookAt(TVector(chassis.x, 30.0f, chassis.z, 1), chassis);
    Run("cheating.createitem nothing");
    EXPECT_EQ(LastError(), "'nothing': invalid trade class");
    Run("cheating.createitem a b");
    EXPECT_EQ(LastError(), "command does not take 2 parameter (1 expected)");
    Run("cheating.createitem plantproduct.grain.wheat");
    ASSERT_EQ(gTradeSystem.aItem.GetCount(), items + 1);
    TTradeItem* made = nullptr;
    for (int i = 0; i < gTradeSystem.aItem.GetCount(); ++i)
        if (gTradeSystem.aItem[i].value->pClass == wheat && gTradeSystem.aItem[i].value->GetBodyNode())
        {
            const TVector at = At(gTradeSystem.aItem[i].value->GetBodyNode());
            if (std::fabs(at.x - chassis.x) < 0.5f && std::fabs(at.z - chassis.z) < 0.5f)
                made = gTradeSystem.aItem[i].value;
        }
    ASSERT_NE(made, nullptr) << "on the chassis";
    EXPECT_GT(At(made->GetBodyNode()).y, 1.5f);

    TCompletionList candidates, descriptions;
    gCommandManager->FindCommand(TName("cheating.createitem"))
        ->Complete("cheating.createitem ", 1, "grain.co", &candidates, &descriptions);
    ASSERT_EQ(candidates.count, 1);
    EXPECT_STREQ(candidates.data[0].items, "cheating.createitem plantproduct.grain.corn ");
    candidates.Clear();
    descriptions.Clear();
}

// Hay heaps on the meadow around the camera: a grid of (2r)^2 probes 1.5 apart, each heap on the
// ground; the ploughed field takes none; a radius above 500 is refused.
TEST_F(CheatsOnTheFarm, ForageHeapsLieOnTheGroundAroundTheCamera)
{
    const int before = gForageSystem->heapCount;
    LookAt(TVector(kMeadowX, Height(kMeadowX, kMeadowZ) + 2.0f, kMeadowZ, 1),
           TVector(kMeadowX, 0.0f, kMeadowZ + 10.0f, 1));
    Run("cheating.createforage 1 2");
    ASSERT_EQ(gForageSystem->heapCount, before + 16);
    // The farm's heap mound draws them, in the queue their clusters are drawn from.
    const auto* forage = reinterpret_cast<const TForageSettings*>(g->forageSettings);
    ASSERT_GE(forage->render.meshCount, 1);
    ASSERT_NE(forage->render.aMesh[0], nullptr);
    EXPECT_EQ(forage->render.aMesh[0]->pNode->GetName(), TName("HeapTemplate"));
    EXPECT_EQ(forage->render.aMesh[0]->pRenderQueue->name, TName("Normal"));
    for (int h = before; h < gForageSystem->heapCount; ++h)
    {
        const TForage& heap = gForageSystem->heaps[h];
        EXPECT_EQ(heap.Type, TName("plantproduct.cut.hay"));
        EXPECT_GE(heap.Pos.x, kMeadowX - 3.0f);
        EXPECT_LT(heap.Pos.x, kMeadowX + 2.0f);
        EXPECT_GE(heap.Pos.z, kMeadowZ - 3.0f);
        EXPECT_LT(heap.Pos.z, kMeadowZ + 2.0f);
        EXPECT_NEAR(heap.Pos.y, Height(heap.Pos.x, heap.Pos.z), 0.05f);
    }
    Run("cheating.createforage 2 1");
    EXPECT_EQ(gForageSystem->heaps[gForageSystem->heapCount - 1].Type, TName("plantproduct.cut.straw"));
    Run("cheating.createforage 7 1");
    EXPECT_EQ(gForageSystem->heapCount, before + 24);
    EXPECT_EQ(gForageSystem->heaps[gForageSystem->heapCount - 1].Type, TName("plantproduct.cut.grass"));

    LookAt(TVector(kFieldX, Height(kFieldX, kFieldZ) + 2.0f, kFieldZ, 1), TVector(kFieldX, 0.0f, kFieldZ + 10.0f, 1));
    Run("cheating.createforage 1 2");
    EXPECT_EQ(gForageSystem->heapCount, before + 24) << "no heaps on the ploughed field";
    Run("cheating.createforage 1 501");
    EXPECT_EQ(LastError(), "radius 501 is too large (at most 500)");
    gForageSystem->Clear();
}

// The figure plants the nearest empty bed within 3 (and pays the seed), growing beds ripen, ripe
// beds are harvested; the figure is put where the camera looks.
TEST_F(CheatsOnTheFarm, TheGardenAndTheFigure)
{
    TLogCapture log;
    ASSERT_EQ(g->aGardenBed.count, 4);
    ASSERT_GE(g->aGardenCrop.count, 1);
    TFPPlayer* figure = OnFoot();
    ASSERT_NE(figure, nullptr);
    const TVector bed = At(Bed(0)->pNode);
    const auto stand = [&](float dz) {
        TMatrix m = figure->GetBodyNode()->GetWorldMatrix();
        m.SetTranslation(TVector(bed.x, bed.y + 0.9f, bed.z + dz, 1));
        figure->SetWorldMatrix(m);
    };
    g->status.money = 10000.0f;
    stand(-4.0f);
    Run("cheating.garden.seed 0");
    EXPECT_EQ(Bed(0)->Stage, kBedEmpty) << "4 from the nearest bed";
    stand(-2.0f);
    Run(std::string("cheating.garden.seed ") + std::to_string(g->aGardenCrop.count));
    EXPECT_EQ(Bed(0)->Stage, kBedEmpty) << "no such crop";
    Run("cheating.garden.seed 0");
    ASSERT_EQ(Bed(0)->Stage, kBedGrowing);
    EXPECT_LT(g->status.money, 10000.0f) << "the seed is paid";
    EXPECT_EQ(Bed(1)->Stage, kBedEmpty);

    Run("cheating.garden.harvestall");
    EXPECT_EQ(Bed(0)->Stage, kBedGrowing) << "not ripe yet";
    Run("cheating.garden.growall");
    EXPECT_EQ(Bed(0)->Stage, kBedMatured);
    EXPECT_EQ(Bed(0)->quality, 1.0f);
    EXPECT_EQ(Bed(1)->Stage, kBedEmpty) << "empty beds stay empty";
    // The harvest puts four items of the bed's vegetable in the garden's crate and empties the bed.
    const TName produce = Bed(0)->pCrop->pTradeItemClass->Name;
    Run("cheating.garden.harvestall");
    EXPECT_EQ(Bed(0)->Stage, kBedEmpty);
    EXPECT_EQ(Bed(0)->pCrop, nullptr);
    ASSERT_NE(Bed(0)->pTradeStorage, nullptr);
    int harvested = 0;
    for (int i = 0; i < Bed(0)->pTradeStorage->aItem.count; ++i)
        harvested += Bed(0)->pTradeStorage->aItem[i]->GetClassName() == produce;
    EXPECT_EQ(harvested, 4);
    EXPECT_FALSE(log.Contains("no item of the produce could be made"));

    const TVector spot = LookAtGround(kMeadowX, kMeadowZ);
    Run("cheating.teleport.player");
    const TVector at = At(figure->GetBodyNode());
    EXPECT_LT(std::hypot(at.x - spot.x, at.z - spot.z), 1.0f);
    EXPECT_NEAR(at.y, spot.y, 0.2f);
}

TEST_F(CheatsOnTheFarm, TheCoopsPaidChicksHatchInTheRunAndSell)
{
    // The level's trade settings reach the coop as the manager's load gives them.
    gTradeLogicManager->OnClusterLoad();
    TChickenCoopMenu& coop = gTradeLogicManager->coop;
    ASSERT_NE(coop.settings, nullptr);
    TTradeStorage* run = coop.settings->pChickenOuterStorage;
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(run->aItem.count, 0);
    g->status.money = 1000.0f;
    g->status.smallCredit = 0.0f;
    const auto money = [&] { return g->status.money + g->status.smallCredit; };
    coop.OnSelect(TName("trade.chicken.breed"));
    coop.OnSelect(TName("trade.breed.chicken.5"));
    EXPECT_FLOAT_EQ(money(), 900.0f);
    g->status.gametimeday += __ChickenHatchDays();
    coop.Update();
    EXPECT_EQ(coop.breedinprogress, 0);
    EXPECT_EQ(run->aItem.count, 5) << "the chicks stand in the run";
    for (int i = 0; i < run->aItem.count; ++i)
    {
        EXPECT_EQ(run->aItem[i]->GetClassName(), TName("animal.domestic.small.chicken"));
        EXPECT_NE(run->aItem[i]->pAnimalControl, nullptr);
        EXPECT_EQ(run->aItem[i]->ownedbyplayer, 1);
    }
    EXPECT_FLOAT_EQ(money(), 900.0f) << "none is paid back";
    for (int i = 0; i < 2; ++i)
    {
        coop.OnSelect(TName("trade.chicken.sell"));
        coop.OnSelect(TName("trade.sell.chicken.1"));
    }
    EXPECT_EQ(run->aItem.count, 3);
    EXPECT_FLOAT_EQ(money(), 930.0f);
    gTradeLogicManager->OnClusterClear();
}

TEST_F(CheatsOnTheFarm, TheFieldHutsDoorBelongsToTheLandItStandsOnAndStaysShutWhileItIsNotTheFarms)
{
    TNode* doorNode = gNodeManager->FindNode(TName("FieldWestHutDoor"));
    TNode* plotNode = gNodeManager->FindNode(TName("FieldWestPlot"));
    ASSERT_TRUE(doorNode && plotNode);
    TGameDoors* door = nullptr;
    for (int i = 0; i < g->aGameDoors.count; ++i)
        if (reinterpret_cast<TGameDoors*>(g->aGameDoors[i])->pNode == doorNode)
            door = reinterpret_cast<TGameDoors*>(g->aGameDoors[i]);
    TGameLand* land = nullptr;
    for (int i = 0; i < g->aGameLand.GetCount(); ++i)
        if (reinterpret_cast<TGameLand*>(g->aGameLand[i])->pNode == plotNode)
            land = reinterpret_cast<TGameLand*>(g->aGameLand[i]);
    ASSERT_NE(door, nullptr);
    ASSERT_NE(land, nullptr);
    door->OnVisibilityChanged(1);
    EXPECT_EQ(door->pLand, land);
    ASSERT_FALSE(land->Flags & kLandOwned);
    TFPPlayer* figure = OnFoot();
    ASSERT_NE(figure, nullptr);
    TMatrix m = figure->GetBodyNode()->GetWorldMatrix();
    const TVector at = At(doorNode);
    m.SetTranslation(TVector(at.x, at.y + 0.9f, at.z - 1.0f, 1));
    figure->SetWorldMatrix(m);
    door->OnOpenDoorAction();
    EXPECT_EQ(door->request, kDoorClosed) << "the west field's land is not the farm's";
    door->OnVisibilityChanged(0);
    EXPECT_EQ(door->pLand, nullptr);
}
