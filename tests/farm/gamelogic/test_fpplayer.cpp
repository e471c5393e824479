// The player on foot: input, walking and turning, targeting and entering machines, placing, the
// contacts, the sync record and the achievements of places nearby, against recording physics calls.
#include <cmath>
#include <memory>

#include "core/stream/stream.h"
#include "farm/gamelogic/core_fixture.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/proxy.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/savecontext.h"

namespace
{
const char* const kActionNames[kFPPlayerActions] = {"right", "left", "forward", "back", "pitchUp", "pitchDown",
                                                    "yawUp", "yawDown", "s8", "run", "s10", "joyRight",
                                                    "joyLeft", "joyForward", "joyBack", "joyYawUp", "joyYawDown",
                                                    "joyPitchUp", "joyPitchDown", "enter"};
}

class PlayerTest : public CoreFixture
{
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        root = MakeNode("root");
        bodyNode = MakeNode("bodyNode", TVector(0.0f, 1.0f, 0.0f, 1.0f), root);
        cameraNode = MakeNode("cameraNode", TVector(0.0f, 1.6f, 0.0f, 1.0f), bodyNode);
        player = Figure("player");
        m->pPlayer = reinterpret_cast<TGameRecord<143>*>(player);
    }
    TFPPlayer* Figure(const char* name)
    {
        TFPPlayer* p = AddRecord<TFPPlayer>(m->aFPPlayer, name);
        p->pBody = body ? body : (body = Make<TNxDynamicsBody>("body", bodyNode));
        p->pCamera = camera ? camera : (camera = Make<TCamera>("camera", cameraNode));
        p->pAimJoint = aim ? aim : (aim = Make<TNxDynamicsJoint>("aim", MakeNode("aimNode")));
        p->pTiltJoint = tilt ? tilt : (tilt = Make<TNxDynamicsJoint>("tilt", MakeNode("tiltNode")));
        p->pLinkJoint = link ? link : (link = Make<TNxDynamicsJoint>("link", MakeNode("linkNode")));
        for (int i = 0; i < kFPPlayerActions; ++i)
            p->aInputAction[i] = Action(kActionNames[i]);
        p->active = 1;
        return p;
    }
    // Keys down (and analogue values) packed into the key state as the key sync does.
    void Keys(std::initializer_list<int> down)
    {
        for (const char* name : kActionNames)
            Key(name)->value = 0.0f;
        for (int i : down)
            Key(kActionNames[i])->value = 1.0f;
        player->keyState.Pack(kFPPlayerActions, player->aInputAction, 0);
    }
    // The camera node turned to look down by a pitch.
    void Look(float pitch)
    {
        TMatrix local;
        local.SetRotationX(pitch);
        local.SetTranslation(cameraNode->GetLocalMatrix().GetTranslation());
        cameraNode->SetLocalMatrix(local, TName());
    }

    TNode* root = nullptr;
    TNode* bodyNode = nullptr;
    TNode* cameraNode = nullptr;
    TDynamicsBody* body = nullptr;
    TCamera* camera = nullptr;
    TDynamicsJoint* aim = nullptr;
    TDynamicsJoint* tilt = nullptr;
    TDynamicsJoint* link = nullptr;
    TFPPlayer* player = nullptr;
};

TEST_F(PlayerTest, RecordAndClass)
{
    TClassInfo* info = TFPPlayer::GetClassInfo();
    EXPECT_EQ(info->GetClassId(), 143);
    EXPECT_EQ(info->GetRecordSize(), 216);
    // Two interface words, copied from the prototype into every loaded record.
    EXPECT_EQ(info->GetWordCount(), 2);
    ASSERT_EQ(info->GetPrototype(), TFPPlayer::GetPrototype());
    TFPPlayer* prototype = TFPPlayer::GetPrototype();
    EXPECT_EQ(prototype->controlPlayerId, -1);
    EXPECT_EQ(prototype->syncIndex, -1);
    EXPECT_EQ(prototype->speedfactor, 1.0f);
    EXPECT_EQ(prototype->Rotation.w, 1.0f);
    ASSERT_EQ(info->GetMemberCount(), 8);
    EXPECT_STREQ(info->GetMember(0).name, "pCamera");
    EXPECT_EQ(info->GetMember(5).count, 20u);
    EXPECT_EQ(info->GetMember(7).offset, 204u);
}

TEST_F(PlayerTest, MoveVectorHasTheSpeedsLength)
{
    struct
    {
        std::initializer_list<int> keys;
        float x, y;
    } cases[] = {
        {{2}, 0.0f, 1.0f},
        {{0, 2}, 0.70710677f, 0.70710677f},
        {{0, 2, 9}, 1.4142135f, 1.4142135f},
        {{1, 3}, -0.70710677f, -0.70710677f},
        {{0, 1}, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        Keys(c.keys);
        player->OnInput(0.016f);
        EXPECT_NEAR(player->InputMove.x, c.x, 1e-5f);
        EXPECT_NEAR(player->InputMove.y, c.y, 1e-5f);
    }
    // A joystick adds twice its value, at most 2, before the rescale.
    Keys({});
    Key("joyForward")->value = 0.25f;
    player->OnInput(0.016f);
    EXPECT_NEAR(player->InputMove.y, 1.0f, 1e-5f);
}

TEST_F(PlayerTest, ATutorialKeepsTheFigureStandingButItStillTurns)
{
    // A stage that does not allow walking.
    TRunningTutorial tutorial;
    Keys({2, 6});
    player->OnInput(0.016f);
    EXPECT_EQ(player->InputMove.y, 0.0f);
    EXPECT_GT(player->InputRotate.y, 0.0f);
    player->Update(0.016f);
    EXPECT_GT(player->Rotation.y, 0.0f);
    EXPECT_EQ(journal.CountPrefix("AddForce"), 0);
    // No view input while a window takes the pointer.
    TShownWindow<TStatusInfoWindow> status(&SetStatusInfoWindow);
    player->OnInput(0.016f);
    EXPECT_EQ(player->InputRotate.y, 0.0f);
}

TEST_F(PlayerTest, WalkingForceFollowsTheViewUnlessClimbing)
{
    player->InputMove = TVector(0.0f, 1.0f, 0.0f, 0.0f);
    Look(0.0f);
    player->_Walk();
    Look(89.0f);
    player->_Walk();
    player->climbing = 1;
    player->_Walk();
    ASSERT_EQ(dynamics.forces.size(), 3u);
    EXPECT_NEAR(dynamics.forces[0].z, 280.0f, 1e-3f);
    // Looking straight down barely walks; climbing pushes along the view (up and down too).
    EXPECT_NEAR(dynamics.forces[1].z, 280.0f * std::cos(89.0f * 0.017453292f), 1e-2f);
    EXPECT_EQ(dynamics.forces[1].y, 0.0f);
    EXPECT_NEAR(dynamics.forces[2].y, 560.0f * cameraNode->GetWorldMatrix().m[2][1], 1e-2f);
    EXPECT_GT(std::fabs(dynamics.forces[2].y), 559.0f);
    EXPECT_EQ(journal.Count("AddForce body 0 0 280 3 1"), 1);
}

TEST_F(PlayerTest, ViewTurnsWithinItsPitchLimitsAndTheJointTargetsWrap)
{
    player->Rotation = TVector(0.0f, 350.0f, 0.0f, 1.0f);
    player->InputRotate = TVector(100.0f, 20.0f, 0.0f, 0.0f);
    player->Update(0.016f);
    EXPECT_EQ(player->Rotation.x, 65.0f);
    EXPECT_EQ(player->Rotation.y, 370.0f);
    EXPECT_NEAR(dynamics.drive[aim], -10.0f * 0.017453292f, 1e-5f);
    EXPECT_NEAR(dynamics.drive[tilt], 295.0f * 0.017453292f, 1e-4f);
    EXPECT_EQ(journal.CountPrefix("SetDrive aim 10000 100"), 1);
    player->InputRotate = TVector(-300.0f, 0.0f, 0.0f, 0.0f);
    player->Update(0.016f);
    EXPECT_EQ(player->Rotation.x, -85.0f);
    // The camera node's local matrix is the turn, its place kept.
    TMatrix expected;
    expected.SetRotationXY(-85.0f, 370.0f);
    EXPECT_NEAR(cameraNode->GetLocalMatrix().m[2][1], expected.m[2][1], 1e-5f);
    EXPECT_NEAR(cameraNode->GetLocalMatrix().m[3][1], 1.6f, 1e-5f);
    // Without input it stops at once and keeps falling.
    dynamics.velocity[body] = TVector(2.0f, -3.0f, 1.0f, 0.0f);
    player->Update(0.016f);
    EXPECT_EQ(journal.calls.back(), "SetLinearVelocity body 0 -3 0");
}

TEST_F(PlayerTest, TargetingPrefersMainBodiesAndMachinesOverImplements)
{
    // The level's machines: a machine's main body and wheels, an implement's main body and its
    // further bodies.
    TGameVehicle* v0 = AddRecord<TGameVehicle>(m->aGameVehicle, "v0");
    TGameVehicle* v1 = AddRecord<TGameVehicle>(m->aGameVehicle, "v1");
    TGameVehicleExtension* e0 = AddRecord<TGameVehicleExtension>(m->aGameVehicleExtension, "e0");
    TDynamicsBody* chassis0 = Make<TNxDynamicsBody>("chassis0");
    TDynamicsBody* shared = Make<TNxDynamicsBody>("shared");
    TDynamicsBody* tool = Make<TNxDynamicsBody>("tool");
    v0->pBody = chassis0;
    v0->aWheelBody[1] = shared;
    v1->aWheelBody[0] = shared;
    v1->pBody = Make<TNxDynamicsBody>("chassis1");
    e0->pBody = tool;
    e0->aBody[0] = shared;
    dynamics.rayHits = 1;
    struct
    {
        TDynamicsBody* hit;
        TGameVehicle* vehicle;
        TGameVehicleExtension* extension;
    } cases[] = {{chassis0, v0, nullptr}, {shared, v1, nullptr}, {tool, nullptr, e0}, {nullptr, nullptr, nullptr}};
    for (const auto& c : cases)
    {
        dynamics.rayHit.body = c.hit;
        player->pVehicle = nullptr;
        player->pExtension = nullptr;
        player->_Target();
        EXPECT_EQ(player->pVehicle, c.vehicle);
        EXPECT_EQ(player->pExtension, c.extension);
    }
    // From 0.2 ahead of the camera along its view, 100 long, mask 6, past the body.
    EXPECT_EQ(journal.WithPrefix("RayCast")[0], "RayCast 0,2.6,0.2 0,0,1 100 6 bodyNode");
}

TEST_F(PlayerTest, EnteringTakesAMachineWithinTenAndAlwaysUsesThePress)
{
    // A machine of the level on its proxy, standing where each case puts its node.
    TGameVehicle* vehicle = ::new (static_cast<void*>(m->aGameVehicle.Add())) TGameVehicle();
    TNode* root = MakeNode("vehicle");
    root->AddObject(&vehicle->node);
    TGameVehicleProxy::OfRecord(m->aGameVehicleProxy.Add())->OnBind(vehicle);
    TTestInput* enter = Key("enter");
    // A running tutorial lets the player in only at a stage that teaches getting in (interaction kind 7),
    // which then passes.
    constexpr int kNoTutorial = -1;
    struct
    {
        float distance;
        bool implementOnly;
        int stage;
        bool enters;
    } cases[] = {{15.0f, false, kNoTutorial, false},
                 {5.0f, true, kNoTutorial, false},
                 {5.0f, false, kStageNext, false},
                 {10.0f, false, kStageInteraction, true}};
    for (const auto& c : cases)
    {
        std::unique_ptr<TRunningTutorial> tutorial;
        if (c.stage != kNoTutorial)
        {
            tutorial = std::make_unique<TRunningTutorial>(c.stage);
            tutorial->stage.interactionKind = 7;
        }
        TMatrix at = TMatrix::cIdentity;
        at.SetTranslation(TVector(c.distance, 1.0f, 0.0f, 1.0f));
        root->SetWorldMatrix(at, TName());
        player->pVehicle = c.implementOnly ? nullptr : vehicle;
        player->pExtension = c.implementOnly ? reinterpret_cast<TGameVehicleExtension*>(vehicle) : nullptr;
        enter->pressed = true;
        enter->value = 1.0f;
        player->Update(0.016f);
        EXPECT_FALSE(enter->pressed);
        EXPECT_EQ(enter->value, 0.0f);
        EXPECT_EQ(m->pVehicle != nullptr, c.enters);
        if (tutorial)
            EXPECT_EQ(gTutorialManager->current == nullptr, c.enters) << "the teaching stage passed";
    }
    // Entered: the figure was put away.
    EXPECT_EQ(player->active, 0);
    EXPECT_EQ(m->pPlayer, nullptr);
    EXPECT_EQ(static_cast<void*>(m->pVehicle), static_cast<void*>(vehicle));
    vehicle->Deactivate();
    root->DeleteObject(&vehicle->node);
    m->aGameVehicleProxy.SetCount(0);
    m->proxyIndex = -1;
}

TEST_F(PlayerTest, SyncRecordSizesBySide)
{
    struct
    {
        int multiplayer, local, control;
        int size;
    } cases[] = {{0, -1, -1, 90}, {1, 0, 0, 90}, {1, 2, 2, 36}, {1, 2, 3, 90}};
    for (const auto& c : cases)
    {
        std::unique_ptr<TSessionScope> session(c.multiplayer ? new TSessionScope(c.local) : nullptr);
        player->controlPlayerId = c.control;
        TMemoryStream stream;
        TGameSyncContext context(&stream);
        ASSERT_EQ(player->OnSaveSync(&context), 0);
        EXPECT_EQ(stream.GetSize(), c.size);
        EXPECT_EQ(WordAt(stream, 0), c.size == 36 ? 1u : 0u);
    }
    TFullStream full;
    TGameSyncContext context(&full);
    TLogCapture log;
    EXPECT_EQ(player->OnSaveSync(&context), 1);
    EXPECT_TRUE(log.Contains("TFPPlayer::OnSaveSync(): error: save context write error (inputonly)"));
}

TEST_F(PlayerTest, SyncReadsApplyOnlyWholeRecordsAndNotOnTheHost)
{
    TMatrix moved = TMatrix::cIdentity;
    moved.SetTranslation(TVector(7.0f, 8.0f, 9.0f, 1.0f));
    auto record = [&](int bytes) {
        auto* stream = new TMemoryStream();
        const int32_t inputOnly = 0;
        const TVector rotation(10.0f, 20.0f, 0.0f, 1.0f);
        const float speed = 0.5f;
        const uint8_t flags[2] = {1, 1};
        stream->Write(&inputOnly, 4);
        stream->Write(&moved, 64);
        stream->Write(&rotation, 16);
        stream->Write(&speed, 4);
        stream->Write(flags, 2);
        stream->Seek(0, kSeekStart);
        stream->SetSize(bytes);
        return std::unique_ptr<TMemoryStream>(stream);
    };
    // Cut after the matrix: logged, nothing placed.
    {
        auto stream = record(68);
        TGameSyncContext context(stream.get());
        TLogCapture log;
        EXPECT_EQ(player->OnLoadSync(&context), 1);
        EXPECT_TRUE(log.Contains("TFPPlayer::OnLoadSync(): error: load context read error (Rotation)"));
        EXPECT_NEAR(cameraNode->GetWorldMatrix().m[3][1], 2.6f, 1e-5f);
    }
    // The host takes no state from the players.
    TSessionScope session(0);
    {
        auto stream = record(90);
        TGameSyncContext context(stream.get());
        EXPECT_EQ(player->OnLoadSync(&context), 0);
        EXPECT_EQ(stream->GetPosition(), 90);
        EXPECT_NEAR(cameraNode->GetWorldMatrix().m[3][1], 2.6f, 1e-5f);
        EXPECT_EQ(player->Rotation.y, 0.0f);
    }
    // A client takes the whole state.
    session.SetLocalPlayer(1);
    {
        auto stream = record(90);
        TGameSyncContext context(stream.get());
        EXPECT_EQ(player->OnLoadSync(&context), 0);
        EXPECT_EQ(cameraNode->GetWorldMatrix().GetTranslation().Distance(TVector(7.0f, 8.0f, 9.0f, 1.0f)), 0.0f);
        EXPECT_EQ(player->Rotation.y, 20.0f);
        EXPECT_EQ(player->speedfactor, 0.5f);
        EXPECT_EQ(player->climbing, 1);
    }
    // Input records reach any side.
    session.SetLocalPlayer(0);
    TMemoryStream input;
    const int32_t one = 1;
    const TVector move(0.5f, 1.0f, 0.0f, 0.0f), rotate(3.0f, 4.0f, 0.0f, 0.0f);
    input.Write(&one, 4);
    input.Write(&move, 16);
    input.Write(&rotate, 16);
    input.Seek(0, kSeekStart);
    TGameSyncContext context(&input);
    EXPECT_EQ(player->OnLoadSync(&context), 0);
    EXPECT_EQ(player->InputMove.y, 1.0f);
    EXPECT_EQ(player->InputRotate.y, 4.0f);
}

TEST_F(PlayerTest, GroundProbeStandsOnPhysicsThenTerrain)
{
    dynamics.rayHits = 1;
    dynamics.rayHit.point = TVector(3.0f, 2.0f, 4.0f, 1.0f);
    TVector at(3.0f, 0.0f, 4.0f, 1.0f);
    EXPECT_EQ(player->GroundProbe(at), 0);
    EXPECT_FLOAT_EQ(at.y, 3.6f);
    EXPECT_EQ(journal.calls.back(), "RayCast 3,500,4 0,-1,0 1000 -1 root");
    // The terrain's middle (its edge fades to 0 m); heights are stored to about a millimetre.
    FlatTerrain(5.0f);
    at = TVector(32.0f, 0.0f, 30.0f, 1.0f);
    EXPECT_EQ(player->GroundProbe(at), 1);
    EXPECT_NEAR(at.y, 6.0f, 5e-3f) << "1.0 above the terrain";
}

TEST_F(PlayerTest, LookDirections)
{
    player->SetLookDirection(TVector(1.0f, 0.0f, 1.0f, 0.0f));
    EXPECT_NEAR(player->Rotation.y, 45.0f, 1e-4f);
    EXPECT_NEAR(player->Rotation.x, 0.0f, 1e-4f);
    player->SetLookDirection(TVector(0.0f, -1.0f, 1.0f, 0.0f));
    EXPECT_NEAR(player->Rotation.x, 45.0f, 1e-4f);
    // A direction of length 0 changes nothing.
    player->SetLookDirection(TVector(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_NEAR(player->Rotation.x, 45.0f, 1e-4f);
    player->LookAt(TVector(-2.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_NEAR(player->Rotation.y, -90.0f, 1e-4f);
}

TEST_F(PlayerTest, PlacingActivatingAndHoldingItems)
{
    // Spawned: made simulated, moved with its tree onto the terrain, its joints made again, the view
    // given to its camera.
    dynamics.dynamic[body] = 1;
    FlatTerrain(2.0f);
    player->active = 0;
    player->Spawn(TVector(30.0f, 0.0f, 30.0f, 1.0f));
    EXPECT_EQ(journal.Count("SetDynamic body 2"), 1);
    EXPECT_EQ(journal.Count("TransformNode root 5"), 1);
    EXPECT_NEAR(dynamics.transformTo.GetTranslation().Distance(TVector(30.0f, 3.0f, 30.0f, 1.0f)), 0.0f, 5e-3f)
        << "1.0 above the terrain";
    ASSERT_NE(gCameraManager, nullptr);
    EXPECT_EQ(gCameraManager->GetCamera(), camera);
    EXPECT_EQ(player->active, 1);
    // Not simulated: the body node is placed directly.
    dynamics.dynamic[body] = 0;
    TMatrix there = TMatrix::cIdentity;
    there.SetTranslation(TVector(1.0f, 2.0f, 3.0f, 1.0f));
    player->SetWorldMatrix(there);
    EXPECT_EQ(bodyNode->GetWorldMatrix().GetTranslation().Distance(TVector(1.0f, 2.0f, 3.0f, 1.0f)), 0.0f);
    // Deactivated: hidden. On a client another player's figure is shown where the host's records put
    // it; the client's own becomes the local player without walking.
    player->Deactivate();
    EXPECT_FALSE(bodyNode->IsVisible());
    TSessionScope session(3);
    m->pPlayer = nullptr;
    player->controlPlayerId = 2;
    player->Activate();
    EXPECT_EQ(player->active, 0);
    EXPECT_EQ(m->pPlayer, nullptr);
    EXPECT_TRUE(bodyNode->IsVisible());
    player->controlPlayerId = 3;
    player->Activate();
    EXPECT_EQ(player->active, 0);
    EXPECT_EQ(m->pPlayer, reinterpret_cast<TGameRecord<143>*>(player));
    // In a multiplayer game control id -1 stops the figure and another starts it.
    session.SetLocalPlayer(0);
    player->GetSyncObject()->SetControlPlayerId(2);
    EXPECT_EQ(player->controlPlayerId, 2);
    EXPECT_EQ(player->active, 1);
    player->GetSyncObject()->SetControlPlayerId(-1);
    EXPECT_EQ(player->active, 0);
    EXPECT_FALSE(bodyNode->IsVisible()) << "a figure nobody controls is not shown";
    // Items hang on the link joint, which is off without one.
    TDynamicsBody* item = Make<TNxDynamicsBody>("item");
    player->AttachItem(item);
    EXPECT_TRUE(link->pNode->IsVisible());
    player->AttachItem(nullptr);
    EXPECT_FALSE(link->pNode->IsVisible());
    EXPECT_EQ(journal.WithPrefix("AttachToBody"),
              (std::vector<std::string>{"AttachToBody link item", "AttachToBody link null"}));
}

TEST_F(PlayerTest, ClimbingComesFromTheBodysContactWithAClimbableMesh)
{
    TCollisionMesh* ladder = Make<TNxCollisionMesh>("ladder");
    TCollisionMesh* wall = Make<TNxCollisionMesh>("wall");
    dynamics.meshFlags[ladder] = 0x10;
    dynamics.meshFlags[wall] = 0x0F;
    player->OnContact(body, ladder);
    EXPECT_EQ(player->climbing, 1);
    player->OnContact(nullptr, wall);
    EXPECT_EQ(player->climbing, 1);
    player->OnContact(Make<TNxDynamicsBody>("other"), nullptr);
    EXPECT_EQ(player->climbing, 0);
    player->climbing = 1;
    player->OnContact(body, wall);
    EXPECT_EQ(player->climbing, 0);
}

TEST_F(PlayerTest, ACarriedItemTurnsOnlyForTheLocalPlayersSlot)
{
    TFPPlayer* remote = Figure("remote");
    m->pPlayer = reinterpret_cast<TGameRecord<143>*>(remote);  // the local figure is the second
    TTestInput* button = Key("mbRightButton");
    button->value = 1.0f;
    // The trade system's slot of the local player (0 outside a multiplayer game) carries an item.
    TTradeItem* item = AddRecord<TTradeItem>(m->aTradeItem, "carried");
    gTradeSystem.GetSlot(0).carried = item;
    remote->InputRotate = player->InputRotate = TVector(1.0f, 2.0f, 0.0f, 0.0f);
    // The first figure is not the local one: its view turns.
    player->Update(0.5f);
    EXPECT_EQ(player->Rotation.y, 2.0f);
    EXPECT_EQ(item->carryangle, 0.0f);
    // The local figure turns its player's item instead of the view.
    remote->Update(0.5f);
    EXPECT_EQ(item->carryoffset, 25.0f);
    EXPECT_EQ(item->carryangle, 50.0f);
    EXPECT_EQ(remote->Rotation.y, 0.0f);
    EXPECT_FALSE(link->pNode->IsVisible());
    // In a multiplayer game the local player's own slot: slot 0 is another player's.
    {
        TSessionScope session(2);
        remote->controlPlayerId = 2;
        remote->Update(0.5f);
        EXPECT_EQ(remote->Rotation.y, 2.0f) << "no item in slot 2: the view turns";
    }
    // An animal is carried by its own controller and does not turn in the hands.
    remote->Rotation.y = 0.0f;
    remote->controlPlayerId = -1;
    item->pAnimalControl = reinterpret_cast<TAnimalControl*>(AddRecord<TTradeItem>(m->aTradeItem, "animal"));
    remote->Update(0.5f);
    EXPECT_EQ(remote->Rotation.y, 2.0f);
    item->pAnimalControl = nullptr;
}

TEST_F(PlayerTest, KeySyncAndNearbyAchievementsForTheLocalFigureOnly)
{
    TAchievement* church = AddAchievement("locaLevelsExploreChurch", {{"levels.tuscany.explorechurch", 1.0f, 5, 0}});
    church->pTarget = MakeNode("church", TVector(0.0f, 1.0f, 9.0f, 1.0f));
    TAchievement* far = AddAchievement("locaLevelsExploreMill", {{"levels.tuscany.exploremill", 1.0f, 5, 0}});
    far->pTarget = MakeNode("mill", TVector(0.0f, 1.0f, 11.0f, 1.0f));
    AddAchievement("locaChallengesDeerWhisperer", {{"challanges.deerwhisperer", 1.0f, 5, 0}});
    gAchievementSystem.Initialize();
    // A deer of the level (an item of the class "animal.wild.deer") 1.5 from the figure.
    TTradeItemClass* deerClass = AddRecord<TTradeItemClass>(m->aTradeItemClass, "deerClass");
    deerClass->Name = TName("animal.wild.deer");
    TTradeItem* deer = AddRecord<TTradeItem>(m->aTradeItem, "deer");
    deer->pClass = deerClass;
    deer->pNode = MakeNode("deerNode", TVector(1.5f, 1.0f, 0.0f, 1.0f));
    // The key state is packed by the key sync from the figure's actions.
    Key("forward")->value = 1.0f;
    TFPPlayer* remote = Figure("remote");
    remote->Update(0.016f);
    EXPECT_EQ(church->stage, 0);
    EXPECT_FALSE(remote->keyState.IsDown(2)) << "no key sync for a figure that is not the local one";
    player->Update(0.016f);
    EXPECT_TRUE(player->keyState.IsDown(2));
    EXPECT_EQ(church->stage, 1);
    EXPECT_EQ(gAchievementSystem.GetCounter(TName("levels.tuscany.explorechurch")), 1.0f);
    EXPECT_EQ(far->stage, 0);
    EXPECT_EQ(gAchievementSystem.LookupAchievement(TName("locaChallengesDeerWhisperer"))->stage, 1);
    // Nothing while a machine is targeted.
    church->stage = 0;
    TGameVehicle* vehicle = AddRecord<TGameVehicle>(m->aGameVehicle, "vehicle");
    vehicle->pBody = Make<TNxDynamicsBody>("chassis");
    dynamics.rayHits = 1;
    dynamics.rayHit.body = vehicle->pBody;
    player->Update(0.016f);
    EXPECT_EQ(church->stage, 0);
}

TEST_F(PlayerTest, SyncValuesThatAreNotNumbersAreRefused)
{
    TSessionScope session(0);
    const int32_t one = 1;
    const TVector move(NAN, 1.0f, 0.0f, 0.0f), rotate(3.0f, 4.0f, 0.0f, 0.0f);
    TMemoryStream input;
    input.Write(&one, 4);
    input.Write(&move, 16);
    input.Write(&rotate, 16);
    input.Seek(0, kSeekStart);
    TGameSyncContext context(&input);
    TLogCapture log;
    EXPECT_EQ(player->OnLoadSync(&context), 1);
    EXPECT_TRUE(log.Contains("TFPPlayer::OnLoadSync(): error: sync record with values that are not numbers refused"));
    EXPECT_EQ(player->InputRotate.y, 0.0f);
    // A client takes no infinite speed from the host.
    session.SetLocalPlayer(1);
    TMemoryStream full;
    const int32_t zero = 0;
    const TMatrix world = TMatrix::cIdentity;
    const TVector rotation(0.0f, 0.0f, 0.0f, 1.0f);
    const float speed = INFINITY;
    const uint8_t flags[2] = {1, 1};
    full.Write(&zero, 4);
    full.Write(&world, 64);
    full.Write(&rotation, 16);
    full.Write(&speed, 4);
    full.Write(flags, 2);
    full.Seek(0, kSeekStart);
    TGameSyncContext fullContext(&full);
    EXPECT_EQ(player->OnLoadSync(&fullContext), 1);
    EXPECT_EQ(player->speedfactor, 1.0f);
}
