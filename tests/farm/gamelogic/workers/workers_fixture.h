#pragma once
// The real game around the hired workers in a small fixture (game status, log window, achievements,
// an owned land plot, the administration view and its pointer buttons, a terrain when a test gives
// one), level nodes of a test, and a ribbon sink that keeps every triangle list.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <cstring>
#include <memory>

#include "engine/input/input.h"
#include "engine/system/node.h"
#include "farm/dynamicterrain/terrain_fixture.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/administration/logwindow.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/workers/aiagent.h"
#include "farm/gamelogic/workers/aifield.h"
#include "farm/gamelogic/workers/admin/adminhooks.h"
#include "farm/gamelogic/placeables/placeables.h"
#include "farm/gamelogic/workers/ribbon.h"

class TRecordingRibbons : public TRibbonCanvas
{
public:
    TRecordingRibbons() : previous(gRibbonCanvas) { gRibbonCanvas = this; }
    ~TRecordingRibbons() override { gRibbonCanvas = previous; }
    void DrawTriangles(const TCanvasVertex* vertices, int n) override
    {
        lists.emplace_back(vertices, vertices + n);
    }
    std::vector<std::vector<TCanvasVertex>> lists;
    TRibbonCanvas* previous;
};

// Level nodes of a test: a node tree whose curve nodes carry their polyline as user data (type,
// length, point count, then 16-byte points).
class TTestNodes
{
public:
    ~TTestNodes()
    {
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        {
            (*it)->DetachFromParent();
            delete *it;
        }
    }
    TNode* Node(const char* name, TNode* parent = nullptr)
    {
        TNode* n = new TNode();
        n->name = TName(name);
        if (parent)
            parent->AttachChild(n, 1);
        nodes.push_back(n);
        return n;
    }
    TNode* Curve(const char* name, TNode* parent, std::initializer_list<TVector> points)
    {
        TNode* n = Node(name, parent);
        std::vector<uint8_t> bytes(12 + 16 * points.size() + 16, 0);
        const int32_t count = int32_t(points.size());
        std::memcpy(&bytes[8], &count, 4);
        std::memcpy(&bytes[12], points.begin(), 16 * points.size());
        for (size_t at = 0; at + 16 <= bytes.size(); at += 16)
        {
            TUserData record;
            std::memcpy(&record, &bytes[at], 16);
            n->userData.Add(record);
        }
        n->hasUserData = 1;
        return n;
    }
    // A land plot's outline: the point count, then 16-byte points from the second record on.
    TNode* Outline(const char* name, TNode* parent, std::initializer_list<TVector> points)
    {
        TNode* n = Node(name, parent);
        TUserData head;
        std::memset(&head, 0, sizeof(head));
        const int32_t count = int32_t(points.size());
        std::memcpy(&head, &count, 4);
        n->userData.Add(head);
        for (const TVector& p : points)
        {
            TUserData record;
            std::memcpy(&record, &p, 16);
            n->userData.Add(record);
        }
        n->hasUserData = 1;
        return n;
    }
    std::vector<TNode*> nodes;
};

// A pointer button of the game as its driver reports it: pressed in the frame it went down.
class TTestButton : public TInput
{
public:
    const TName* GetDriverDescription() override { return &name; }
    bool IsPressed() override { return pressed; }
    bool IsReleased() override { return false; }
    void ClearPressed() override { pressed = false; }
    void ClearReleased() override {}
    bool pressed = false;
};

// The game around the hired workers, real: the game status (money, the day clock), the log window's
// lines, the achievement counters and awards of hiring, dismissal and field sizes, a land plot around
// the origin that the player owns, the administration view (on, with its side panel, its cursor point
// and the three pointer buttons that confirm, finish and discard a pick), and, when a test gives one,
// a terrain whose height is a function of x and z (from -64 to 192 m on both axes, 2 samples a metre).
class TRecordingServices
{
public:
    TRecordingServices()
        : money(gGameLogicManager->status.money), minute(gGameLogicManager->status.gametime)
    {
        savedMoney = money;
        savedMinute = minute;
        money = 10000.0f;
        minute = 600.0f;
        for (const char* counter : {"general.hireworker", "general.fireworkers"})
            gAchievementSystem.counters.Insert(TAchievementCounter{TName(counter), 0.0f});
        for (const char* award : {"locaFarmingFieldCreateLarge", "locaFarmingFieldCreateBig"})
        {
            auto* a = ::new (static_cast<void*>(gGameLogicManager->aAchievement.Add())) TAchievement();
            a->name = TName(award);
            a->stageCount = 1;
        }
        // The plot the player owns: a square of 2 km around the origin.
        landNode = nodes.Node("Land");
        nodes.Outline("Outline", landNode, {TVector(-1000, 0, -1000, 1), TVector(1000, 0, -1000, 1),
                                          TVector(1000, 0, 1000, 1), TVector(-1000, 0, 1000, 1)});
        land = ::new (static_cast<void*>(gGameLogicManager->aGameLand.Add())) TGameLand();
        land->pNode = landNode;
        land->Flags |= kLandOwned;
        for (int k = 0; k < 3; ++k)
        {
            savedButtons[k] = gGameLogicManager->aInput[k];
            gGameLogicManager->aInput[k] = &buttons[k];
        }
        // The view lists the hired workers and their fields, and closes its buildings window when it
        // goes off.
        savedAdminWorkers = gAdminWorkers.Get();
        savedAdminBuildings = gAdminBuildings.Get();
        gAdminWorkers.Install(&GetAdminWorkerMethods());
        gAdminBuildings.Install(&GetAdminBuildingsMethods());
        AdminSystem.Reset();
        AdminSystem.active = 1;
        AdminSystem.panelKind = kAdminPanelWorker;
        ClearMessages();
    }
    ~TRecordingServices()
    {
        Ground(nullptr);
        AdminSystem.Reset();
        AdminSystem.active = 0;
        AdminSystem.controlsEnabled = 1;
        gAdminWorkers.Install(savedAdminWorkers);
        gAdminBuildings.Install(savedAdminBuildings);
        for (int k = 0; k < 3; ++k)
            gGameLogicManager->aInput[k] = savedButtons[k];
        gGameLogicManager->aGameLand.SetCount(0);
        gGameLogicManager->aAchievement.SetCount(0);
        for (const char* counter : {"general.hireworker", "general.fireworkers"})
            gAchievementSystem.counters.Remove(TName(counter));
        money = savedMoney;
        minute = savedMinute;
        ClearMessages();
    }
    TRecordingServices(const TRecordingServices&) = delete;
    TRecordingServices& operator=(const TRecordingServices&) = delete;

    // The terrain under the workers: a height function of x and z, or none.
    void Ground(std::function<float(float, float)> height)
    {
        if (world)
        {
            world->Close();
            world.reset();
        }
        ground = std::move(height);
        if (!ground)
            return;
        world = std::make_unique<TTerrainWorld>();
        world->Open();
        TDynamicTerrain* t = world->manager->terrains.Add();
        t->name.Set("workers.data.terrain");
        TMatrix at = TMatrix::cIdentity;
        at.SetTranslation(TVector(-64, 0, -64, 1));
        TBoundingBox area;
        area.Set(TVector(0, 0, 0, 1), TVector(256, 100, 256, 1));
        const auto sample = [](void* user, int column, int row) {
            return (*static_cast<std::function<float(float, float)>*>(user))(float(column) * 0.5f - 64.0f,
                                                                            float(row) * 0.5f - 64.0f);
        };
        EXPECT_EQ(t->CreateTerrainFile(at, area, 2, sample, &ground), 0);
        EXPECT_EQ(t->Load(), 0);
    }
    // Whether the plot around the origin is the player's.
    void SetOwned(int owned)
    {
        land->Flags = owned ? land->Flags | kLandOwned : land->Flags & ~uint32_t(kLandOwned);
    }
    float Counter(const char* name) { return gAchievementSystem.GetCounter(TName(name)); }
    void SetCounter(const char* name, float value) { gAchievementSystem.SetCounter(TName(name), value, 1); }
    bool Awarded(const char* name) { return gAchievementSystem.LookupAchievement(TName(name))->stage > 0; }
    // The log window's lines since the last clear.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> out;
        for (int id = 0; id < kLogLines; ++id)
            if (gLogWindow.pendingKind[id] == 2)
            {
                std::string text;
                for (const char16_t* c = gLogWindow.pendingText[id]; *c; ++c)
                    text += char(*c);
                out.push_back(text);
            }
        return out;
    }
    // The lines shown and aged away (a line lives 10 s).
    static void ClearMessages()
    {
        gLogWindow.Update(0.0f);
        gLogWindow.Update(11.0f);
    }
    // The view's side panel on a worker or a field, or none.
    void Select(TAIAgent* agent)
    {
        AdminSystem.panelKind = agent ? kAdminPanelWorker : kAdminPanelNone;
        AdminSystem.worker = agent;
    }
    void ShowField(TAIField* field)
    {
        AdminSystem.panelKind = kAdminPanelField;
        AdminSystem.field = field;
    }
    // The owned plot's panel, from which the player creates fields.
    void ShowOwnedLand()
    {
        AdminSystem.panelKind = kAdminPanelLand;
        AdminSystem.land = land;
    }
    TAIField* PanelField() const
    {
        return AdminSystem.panelKind == kAdminPanelField ? static_cast<TAIField*>(AdminSystem.field) : nullptr;
    }
    // One frame of the pointer over the ground at (x, z) with buttons pressed (bits 1 left, 2 right,
    // 4 middle).
    void Press(int bits, float x, float z)
    {
        AdminSystem.cursor = TVector(x, 0, z, 1);
        for (int k = 0; k < 3; ++k)
            buttons[k].pressed = (bits >> k) & 1;
    }
    void Release()
    {
        for (TTestButton& b : buttons)
            b.pressed = false;
    }

    float& money;
    float& minute;
    std::function<float(float, float)> ground;
    std::unique_ptr<TTerrainWorld> world;

private:
    TTestNodes nodes;
    TNode* landNode = nullptr;
    TGameLand* land = nullptr;
    TTestButton buttons[3];
    TInput* savedButtons[3] = {};
    TAdminWorkerMethods* savedAdminWorkers = nullptr;
    TAdminBuildingsMethods* savedAdminBuildings = nullptr;
    float savedMoney = 0.0f, savedMinute = 0.0f;
};

// A field from corners (x, z) on flat ground.
inline void SetCorners(TAIField& field, std::initializer_list<std::pair<float, float>> corners)
{
    field.aPoint.count = 0;
    for (const auto& c : corners)
        field.aPoint.Add(TVector(c.first, 0.0f, c.second, 1.0f));
}

// The game around the workers, with its day clock (texts are the keys' own names: no language is
// loaded).
using DayClock = TRecordingServices;

// The demo farm's 3 m cultivator: work 0 on the tractor's hydraulics, 25 km/h on the road and 6 km/h
// at work, trails 3 m wide both ways, lowered at the trail's start, raised 1 m past its end, a 6 m
// headland turn.
inline void SetCultivatorSettings(TImplementWorkerSettings& ai)
{
    ai.flags = 0x100000 | 0x400;
    ai.transportspeed = 25.0f;
    ai.workspeed = 6.0f;
    ai.offset = ai.offset2 = 1.5f;
    ai.width = ai.width2 = 3.0f;
    ai.lowerdistance = 0.0f;
    ai.raisedistance = 1.0f;
    ai.turnwidth = 6.0f;
}
