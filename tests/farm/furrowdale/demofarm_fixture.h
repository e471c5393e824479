// The demo farm loaded in this process as the program loads it: the level repository (farm.data)
// with its physics world and the machinery's lists; game frames in the game's order, the player's
// coupling icons and, for the field work, the level's terrain with its tool contacts, crops and trade.
#pragma once

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "ageia/dynamics.h"
#include "core/system/core.h"
#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/editor/editormanager.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/dynamicterrain/grass/grass.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/dynamicterrain/terrainmethods.h"
#include "farm/dynamicterrain/toolcontacts/toolcontact.h"
#include "farm/gamelogic/audio/sound_player_game_scope.h"
#include "farm/gamelogic/economy/economy.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/play_fixture.h"
#include "farm/gamelogic/economy/trade_links.h"
#include "farm/gamelogic/game_links.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/couplingicons.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/machinery/machinery.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "farm/gamelogic/showroom/showroomrecord.h"
#include "ogame/vegetation/groundray.h"
#include "scenario_machines.h"
#include "tools/contentc/content_fixture.h"

// The data root the content build fills.
inline std::string DemoFarmData()
{
    return std::string(ONDA_TEST_BINARY_DIR) + "/data/";
}

// Loads the engine's repository and the demo farm with its physics world (steps of 1/120 s): the
// bodies and joints of the level are made. 0 on success.
inline int LoadDemoFarm()
{
    TNxDynamicsManager* d = gNxDynamicsManager;
    d->stepLength = 1.0f / 120;
    if (!d->world)
        d->InitializeManager();
    gResourceManager->Associate(1, (DemoFarmData() + "engine.data").c_str());
    if (gResourceManager->LoadRepository((DemoFarmData() + "farm.data").c_str(), 0) != 0)
        return 1;
    d->OnClusterLoad();
    return 0;
}

// The level's resources and cluster go (the physics world is released by the caller first), and
// the node notifications still queued for its nodes.
inline void UnloadDemoFarm()
{
    gNodeManager->_ForgetDeferred();
    gResourceManager->UnloadAll();
    gCluster->Clear();
}

inline TVector At(TNode* node)
{
    return node->GetWorldMatrix().GetTranslation();
}

// The player's view of the coupling icons: the icon at the aimed point sits under the screen's
// centre, every other one far off it; the left button goes down when `click` is set.
class TAimedView : public TCouplingIconView
{
public:
    TVector aim, eye;
    int click = 0;
    TVector Project(const TVector& world) override
    {
        return world.Distance(aim) < 0.01f ? TVector(400, 300, 0.5f, 1) : TVector(0, 0, 0.5f, 1);
    }
    void ScreenCentre(float* x, float* y) override
    {
        *x = 400;
        *y = 300;
    }
    TVector CameraPosition() override { return eye; }
    void DrawImage(void*, float, float, float, const TColor&) override {}
    int IconsShown() override { return 1; }
    int Clicked() override { return click; }
    void SetPointerIcon(int) override {}
    float Time() override { return 0; }
    int TutorialRunning() override { return 0; }
    int TutorialIconKind(int* front) override
    {
        *front = 0;
        return 0;
    }
};

// The loaded farm's machines: their lists as the level's load builds them, game frames and the
// player's coupling icons.
class DemoFarmMachines : public ContentTest
{
protected:
    TGameFrameLinks frameLinks;
    TSoundPlayerGameScope soundGame;
    void SetUp() override
    {
        ContentTest::SetUp();
        __ShowRoomRecordClass();
        d = gNxDynamicsManager;
        ASSERT_EQ(LoadDemoFarm(), 0);
        g = gGameLogicManager;
        // The machinery's part of the level's load.
        __MachineryClusterLoad();
        __BuildMachineLists(g);
        g->FindConnectionHelpers();
        // The farm's own machines, into their slots as a new game makes them.
        MachinerySystem.CreateLevelMachines();
        savedView = gCouplingIconView;
        gCouplingIconView = &view;
        g->interaction.Reset();
        gCouplingPick.Clear();
    }
    void TearDown() override
    {
        gCouplingIconView = savedView;
        gCouplingPick.Clear();
        g->interaction.Reset();
        g->pVehicle = nullptr;
        memset(g->aHelper, 0, sizeof(g->aHelper));
        g->helperCount = 0;
        MachinerySystem = TMachinerySystem();
        d->_ReleaseAll();
        d->activeFirst = d->activeLast = d->interpolatedFirst = d->interpolatedLast = nullptr;
        d->_DeliverQueued();
        // The game's own part of the level's unload.
        g->OnClusterClear();
        UnloadDemoFarm();
        ContentTest::TearDown();
    }

    // The machine of the class whose root node has the name and is shown (not one of the hidden
    // ready copies): the farm's own in its slot.
    template <class T, class TArray>
    T* Shown(TArray& array, const char* root)
    {
        return ShownMachine<T>(array, root);
    }
    TGameVehicle* Vehicle(const char* root) { return Shown<TGameVehicle>(g->aGameVehicle, root); }
    TGameVehicleExtension* Implement(const char* root)
    {
        return Shown<TGameVehicleExtension>(g->aGameVehicleExtension, root);
    }
    static TMachineAction* Action(TGameVehicle* v, const char* name)
    {
        for (int i = 0; i < v->aMachineAction.count; ++i)
            if (v->aMachineAction[i]->name == TName(name))
                return v->aMachineAction[i];
        return nullptr;
    }
    // One game frame with a nonzero step, in the game's order: the pending coupling action, the
    // connectors, the attachments and the machine actions; the ground; then a physics step.
    void Frame(float dt = 1.0f / 60)
    {
        if (gTimer)
            gTimer->gameTime += dt;
        if (g->interaction.kind != 0)
            gCouplingPick.Execute(&g->interaction);
        for (TGameRecord<148>* record : g->aVehicleConnector)
        {
            TVehicleConnector* connector = reinterpret_cast<TVehicleConnector*>(record);
            if (connector->pNode && connector->pNode->IsVisible())
                connector->Update(dt);
        }
        for (TGameRecord<149>* record : g->aExtensionAttachment)
            reinterpret_cast<TExtensionAttachment*>(record)->Update(dt);
        for (TGameRecord<155>* record : g->aMachineAction)
            reinterpret_cast<TMachineAction*>(record)->Update(dt);
        FarmFrame(dt);
        d->ThreadUpdateManager(dt);
        d->UpdateManager(dt);
    }
    // The farm's own systems' part of a frame (none for the machines alone).
    virtual void FarmFrame(float) {}
    // The player clicks the icon at a point (the HUD pass of a frame).
    void ClickAt(const TVector& point)
    {
        view.aim = point;
        view.click = 1;
        gCouplingPick.Render(&g->interaction);
        view.click = 0;
    }
    // Frames until the condition holds (at most `limit`); the frames taken, -1 when it never did.
    template <class F>
    int Until(F done, int limit)
    {
        for (int k = 0; k < limit; ++k)
        {
            if (done())
                return k;
            Frame();
        }
        return done() ? limit : -1;
    }

    // The game core's links to the real systems.
    TGameLinks links;
    TNxDynamicsManager* d = nullptr;
    TGameLogicManager* g = nullptr;
    TAimedView view;
    TCouplingIconView* savedView = nullptr;
};

// The farm's field work: the level's terrain (worked from a copy of its file in the test's folder),
// the tool contacts on the terrain's frame, the crops and the trade system's classes and storages.
class DemoFarmFieldWork : public DemoFarmMachines
{
protected:
    // The trade system's links to the animals, the tutorial, the machines and the forage actions.
    TTradeLinks tradeLinks;
    void SetUp() override
    {
        DemoFarmMachines::SetUp();
        if (HasFatalFailure())
            return;
        __BuildTradeLists(g);
        gTradeSystem.OnClusterLoad();
        std::filesystem::copy_file(DemoFarmData() + "farm.terrain", Path("farm.terrain"));
        ASSERT_NE(getcwd(savedFolder, sizeof(savedFolder)), nullptr);
        ASSERT_EQ(chdir(folder->path.c_str()), 0);
        moved = true;
        // The terrain's links to its editor, its tool contacts and the forage cutters as the program's
        // start installs them.
        gTerrainEditor.Install(gDynamicTerrainEditorManager);
        gTerrainTools.Install(&gToolContacts);
        gGrassCutters.Install(&__ForageCutters());
        savedVegetationRay = gVegetationRayCast;
        gVegetationRayCast = __TerrainVegetationGround;
        gDynamicTerrainManager->OnClusterLoad();
        terrain = gDynamicTerrainManager->GetTerrain();
        ASSERT_TRUE(terrain && terrain->GetPageCount() > 0) << "the farm's terrain loaded";
    }
    void TearDown() override
    {
        gCropManager->Clear();
        gToolContacts.ResetTools();
        if (terrain)
            gDynamicTerrainManager->OnClusterClear();
        gTradeSystem.ReleaseLevel();
        gTradeSystem.nextitemid = kTradeFirstItemId;
        gTerrainEditor.Install(nullptr);
        gTerrainTools.Install(nullptr);
        gGrassCutters.Install(nullptr);
        gVegetationRayCast = savedVegetationRay;
        if (moved)
        {
            EXPECT_EQ(chdir(savedFolder), 0);
        }
        DemoFarmMachines::TearDown();
    }
    // The trade system's frame (the pipes pour), then the terrain's as the managers run it: the main
    // thread's part (the contacts' storage work), then the worker's (the pending changes, the patches
    // under the machines, the contacts).
    void FarmFrame(float dt) override
    {
        gTradeSystem.Update(dt);
        gDynamicTerrainManager->UpdateManager(dt);
        gDynamicTerrainManager->ThreadUpdateManager(dt);
    }

    // A pose on the ground at (x, z) heading north (+z), `up` metres above the terrain.
    TMatrix Pose(float x, float z, float up) const
    {
        TMatrix m = TMatrix::cIdentity;
        m.SetTranslation(TVector(x, Height(x, z) + up, z, 1));
        return m;
    }
    float Height(float x, float z) const
    {
        return terrain->GetSampleAt(TVector(x, 0, z, 1), 0).sample->GetHeight();
    }
    const TFieldSample& Sample(float x, float z) const
    {
        return *terrain->GetSampleAt(TVector(x, 0, z, 1), 0).sample;
    }
    // The vehicle stands at (x, z) heading north with the implement `ahead` metres in front of it
    // (behind when negative), heading the same way; both settle.
    void Park(TGameVehicle* tractor, TGameVehicleExtension* implement, float x, float z, float ahead = -4.5f)
    {
        tractor->Teleport(Pose(x, z, 0.1f), 0, 0);
        TMatrix behind = TMatrix::cIdentity;
        behind.SetTranslation(TVector(0, 0, ahead, 1));
        TMatrix place;
        place.SetProduct(behind, Pose(x, z, 0.1f));
        implement->Reset(place, 0, 0);
        for (int k = 0; k < 60; ++k)
            Frame();
    }
    // The player couples the implement to the vehicle's first lift through the icons (the implement's lift
    // point, then the lift); the lift raises it. False when it did not couple.
    bool Couple(TGameVehicle* tractor, TGameVehicleExtension* implement)
    {
        TVehicleConnector* lift = tractor->aVehicleConnector[0];
        TExtensionAttachment* hitch = implement->aExtensionAttachment[0];
        view.eye = At(lift->pNode);
        ClickAt(At(hitch->Hydraulics.pLowNode));
        TVector icon = At(lift->Hydraulics.pHydConJoint->pNode);
        icon.y += 0.1f;
        ClickAt(icon);
        if (g->interaction.kind != kPendingThreePoint)
            return false;
        return Until([&] { return lift->_Status == mcsConnected; }, 60 * 20) >= 0 &&
               Until([&] { return lift->Hydraulics.MovingState == msUp; }, 60 * 10) >= 0;
    }
    // The player couples the trailer to the vehicle's drawbar hook through the icons (the trailer's
    // hitch, then the hook); a drag link pulls the hitch onto the hook. False when it did not couple.
    bool Hitch(TGameVehicle* tractor, TGameVehicleExtension* trailer)
    {
        TVehicleConnector* rear = tractor->aVehicleConnector[0];
        THookHitch* hitch = trailer->aExtensionAttachment[0]->pHookHitch;
        if (rear->Hook.aHook.count == 0 || !hitch)
            return false;
        view.eye = At(rear->pNode);
        ClickAt(At(hitch->pNode));
        ClickAt(At(rear->Hook.aHook[0]->pNode));
        if (g->interaction.kind != kPendingHook)
            return false;
        return Until([&] { return rear->_Status == mcsConnected; }, 60 * 20) >= 0;
    }
    // The lift action (the key's machine action) lowers (0) or raises (1) the lift; frames until it
    // has. False when it did not.
    bool Lift(TGameVehicle* tractor, int up, const char* name = "Hydraulics")
    {
        TMachineAction* action = Action(tractor, name);
        TVehicleConnector* lift = tractor->aVehicleConnector[0];
        if (!action || action->Control(up, 0, nullptr, 0) != 0)
            return false;
        return Until([&] { return lift->Hydraulics.MovingState == (up ? msUp : msDown); }, 60 * 10) >= 0;
    }
    // The farm's tractors have no drive model: the tractor is drawn ahead at the speed along its
    // heading for the frames (its body's horizontal velocity held, gravity left alone).
    void Draw(TGameVehicle* tractor, float speed, int frames)
    {
        for (int k = 0; k < frames; ++k)
        {
            const TMatrix& m = tractor->pBody->pNode->GetWorldMatrix();
            const TVector v = tractor->pBody->GetLinearVelocity();
            tractor->pBody->SetLinearVelocity(TVector(m.m[2][0] * speed, v.y, m.m[2][2] * speed, 0));
            Frame();
        }
    }

    TDynamicTerrain* terrain = nullptr;
    char savedFolder[PATH_MAX] = {};
    bool moved = false;
    TVegetationRayCast savedVegetationRay = nullptr;
};
