#pragma once
// The administration view's test world: the keys and buttons of a test keyboard and mouse (the devices
// are outside the process) with the view's actions bound to them, the level's cameras with its
// "spectator", a figure on foot, the real hired-worker system and buildings window behind the view's
// links, and land plots in the game logic manager's array.

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/administration/adminwindow.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/placeables/placeables.h"
#include "farm/gamelogic/test_keys.h"
#include "farm/gamelogic/workers/admin/adminhooks.h"
#include "farm/gamelogic/workers/aiagent.h"
#include "farm/gamelogic/workers/aifield.h"
#include "farm/gamelogic/workers/aisystem.h"

namespace admintest
{
// The level's cameras (the camera owner keeps them).
class TLevelCameras : public TCameraManager
{
public:
    TCamera* GetDefaultCamera() override { return cameras.empty() ? nullptr : cameras[0]; }
    int GetCameraCount() override { return int(cameras.size()); }
    TCamera* GetCameraAt(int index) override { return cameras[size_t(index)]; }
    std::vector<TCamera*> cameras;
};

class AdminWorld
{
public:
    void SetUp()
    {
        savedLock = gManagerManager->lockState;
        gManagerManager->lockState = kManagerInitialized;
        // The view's actions on the test keys.
        const char* const actions[][2] = {{"Administration", "F9"}, {"moveleft", "KeyA"},
                                          {"moveright", "KeyD"},    {"moveup", "KeyW"},
                                          {"movedown", "KeyS"}};
        for (const auto& a : actions)
            gInputManager->CreateAction(TName(a[0]), 0)->Bind(testkeys::Key(a[1]), nullptr);
        ReleaseAll();
        // The spectator camera of the level, over the origin.
        savedCameras = gCameraManager;
        gCameraManager = &cameras;
        spectatorNode.name = TName("spectator");
        spectatorNode.flags &= ~kNodeDeferredUpdate;
        spectatorNode.AddObject(&spectator);
        cameras.cameras.push_back(&spectator);
        // The view's links: the hired workers and the buildings of this program.
        gAdminWorkers.Install(&GetAdminWorkerMethods());
        gAdminBuildings.Install(&GetAdminBuildingsMethods());
        gAISystem->Reset();
        m = gGameLogicManager;
        m->pPlayer = nullptr;
        m->pVehicle = nullptr;
        m->aFPPlayer.SetCount(0);
        m->aGameLand.SetCount(0);
        m->status.money = 100000.0f;
        AdminSystem = TAdminSystem();
        gAdministrationWindow = TAdministrationWindow();
    }
    void TearDown()
    {
        AdminSystem.Deactivate();
        AdminSystem = TAdminSystem();
        gAdministrationWindow = TAdministrationWindow();
        gAISystem->Reset();
        for (int i = 0; i < m->aGameLand.count; ++i)
            reinterpret_cast<TGameLand*>(m->aGameLand[i])->Name.Release();
        m->aGameLand.SetCount(0);
        m->aFPPlayer.SetCount(0);
        m->pPlayer = nullptr;
        m->pVehicle = nullptr;
        gAdminWorkers.Install(nullptr);
        gAdminBuildings.Install(nullptr);
        spectatorNode.DeleteObject(&spectator);
        gCameraManager = savedCameras;
        for (TNode* n : nodes)
            delete n;
        nodes.clear();
        ReleaseAll();
        gManagerManager->lockState = savedLock;
    }

    static void ReleaseAll()
    {
        for (const char* n : {"Esc", "mbLeftButton", "mbMiddleButton", "mbWheelDown", "mbWheelUp", "LShift", "LCtrl",
                              "F9", "KeyA", "KeyD", "KeyW", "KeyS"})
            testkeys::Release(n);
    }
    static void Press(const char* keyName) { testkeys::Press(keyName); }
    static void Hold(const char* keyName, float value = 1.0f) { testkeys::Hold(keyName, value); }
    static void Release(const char* keyName) { testkeys::Release(keyName); }

    // The figure on foot, the player's body.
    TFPPlayer* Figure()
    {
        m->aFPPlayer.SetCount(m->aFPPlayer.count + 1);
        auto* figure = ::new (static_cast<void*>(m->aFPPlayer[m->aFPPlayer.count - 1])) TFPPlayer();
        m->pPlayer = m->aFPPlayer[m->aFPPlayer.count - 1];
        return figure;
    }

    TNode* MakeNode(const char* nodeName, TNode* parent = nullptr)
    {
        TNode* n = new TNode();
        n->name = TName(nodeName);
        n->flags &= ~kNodeDeferredUpdate;
        if (parent)
            parent->AttachChild(n, 1);
        nodes.push_back(n);
        return n;
    }
    // A plot whose node's first child carries its outline (x, z corners).
    TGameLand* Plot(const char16_t* plotName, uint32_t flags, float price, const std::vector<TVector>& outline)
    {
        m->aGameLand.SetCount(m->aGameLand.count + 1);
        auto* land = ::new (static_cast<void*>(m->aGameLand[m->aGameLand.count - 1])) TGameLand();
        land->Name = UX::TLocalization::FromText(plotName);
        land->Flags = flags;
        land->Price = price;
        land->SellPrice = price / 2.0f;
        land->Area = 5000.0f;
        land->pNode = MakeNode("plot");
        TNode* child = MakeNode("outline", land->pNode);
        TUserData count = {{uint32_t(outline.size()), 0, 0, 0}};
        child->userData.Add(count);
        for (const TVector& p : outline)
        {
            TUserData point;
            memcpy(&point, &p, 16);
            child->userData.Add(point);
        }
        child->hasUserData = 1;
        return land;
    }
    // A hired worker standing at a point.
    static TAIAgent* Worker(const TVector& at)
    {
        gAISystem->OnHireAnswer(1);
        TAIAgent* agent = gAISystem->AgentAt(gAISystem->AgentCount() - 1);
        agent->World.SetTranslation(at);
        return agent;
    }
    // A field of the workers through its corners (x, z).
    static TAIField* Field(const char16_t* fieldName, const std::vector<TVector>& corners)
    {
        TAIField* field = gAISystem->AddField();
        field->SetName(fieldName);
        for (const TVector& c : corners)
            field->aPoint.Add() = c;
        return field;
    }
    // A square of side `side` with its corner at (x, z).
    static std::vector<TVector> Square(float x, float z, float side)
    {
        return {TVector(x, 0, z, 1), TVector(x + side, 0, z, 1), TVector(x + side, 0, z + side, 1),
                TVector(x, 0, z + side, 1)};
    }
    TMatrix CameraWorld() const { return spectatorNode.GetWorldMatrix(); }
    void PlaceCamera(const TVector& at)
    {
        TMatrix m0 = TMatrix::cIdentity;
        m0.SetTranslation(at);
        spectatorNode.SetWorldMatrix(m0, TName());
    }

    TGameLogicManager* m = nullptr;
    TLevelCameras cameras;
    TCameraManager* savedCameras = nullptr;
    TNode spectatorNode;
    TCamera spectator;
    std::vector<TNode*> nodes;
    int savedLock = 0;
};
}  // namespace admintest

#include "farm/gamelogic/administration/adminui.h"
#include "farm/gamelogic/administration/logwindow.h"
#include "ux/controls/ux.control.button.h"
#include "ux/controls/ux.control.form.h"

namespace admintest
{
// The administration view's layouts, made in code: they take no UX instance number.
inline TAdministrationLayouts* TestLayouts()
{
    static TAdministrationLayouts* layouts = [] {
        const bool closed = gUXManager->registrationClosed;
        gUXManager->registrationClosed = true;
        static TAdministrationLayouts object;
        gUXManager->registrationClosed = closed;
        return &object;
    }();
    return layouts;
}

// A test of the UX toolkit's world (Base) with the administration panel, its location bar and the log
// window bound to controls made in code: the panel's rows 380 x 30, hidden at first.
template <class Base>
class WithAdminLayouts : public Base
{
protected:
    void BindLayouts()
    {
        layouts = TestLayouts();
        UX::TControl* screen = this->Screen();
        UX::TForm* form = this->template Make<UX::TForm>("Administration", 20, 0, 400, 600, screen);
        layouts->panel.aControl[TUIAdministrationPanel::kForm].pControl = form;
        for (int p = 0; p < int(kAdminPools); ++p)
            for (int i = 0; i < int(kAdminRowsPerPool); ++i)
            {
                UX::TControl* row = p == 2 ? static_cast<UX::TControl*>(this->template Make<UX::TButton>("row", 0, 0, 380, 30, form))
                                           : this->template Make<UX::TLabel>("row", 0, 0, 380, 30, form);
                row->Hide(1);
                layouts->panel.aControl[TUIAdministrationPanel::kFirstRow + p * kAdminRowsPerPool + i].pControl = row;
            }
        UX::TForm* bar = this->template Make<UX::TForm>("Locations", 0, 0, 60, 400, screen);
        layouts->locations.aControl[TUIAdministrationLocations::kForm].pControl = bar;
        for (int i = 0; i < int(kAdminLocationButtons); ++i)
        {
            UX::TButton* button = this->template Make<UX::TButton>("location", 0, 0, 40, 40, bar);
            button->Hide(1);
            layouts->locations.aControl[TUIAdministrationLocations::kFirstButton + i].pControl = button;
        }
        UX::TForm* log = this->template Make<UX::TForm>("Log", 0, 0, 600, 300, screen);
        layouts->log.aControl[TUILogWindow::kForm].pControl = log;
        for (int i = 0; i < int(kLogLines); ++i)
        {
            UX::TLabel* line = this->template Make<UX::TLabel>("line", 0, 0, 600, 16, log);
            line->Hide(1);
            layouts->log.aControl[TUILogWindow::kFirstLine + i].pControl = line;
        }
        screen->UpdateLayout(1);
        layouts->panel.OnInitialize();
        layouts->locations.OnInitialize();
        layouts->log.OnInitialize();
    }
    void UnbindLayouts()
    {
        for (auto* menu : {static_cast<UX::TInstance*>(&layouts->panel), static_cast<UX::TInstance*>(&layouts->locations),
                           static_cast<UX::TInstance*>(&layouts->log)})
            for (int i = 0; i < menu->GetSlotCount(); ++i)
                menu->GetSlots()[i].pControl = nullptr;
        TAdministrationWindow::pPanel = nullptr;
        TLogWindow::pWindow = nullptr;
    }
    // The panel's row control `index` of pool `pool`.
    UX::TControl* Row(int pool, int index) const { return layouts->panel.Row(pool, index); }
    static bool Shown(const UX::TControl* control)
    {
        return control && (control->Flags & UX::kVisible) && !(control->Flags & UX::kHiding);
    }
    // A label's text: its literal text, or its key's name.
    static std::string Label(UX::TControl* control)
    {
        const UX::TLocalization& text = static_cast<UX::TLabel*>(control)->text;
        if (text.key.value)
            return text.key.GetString() ? text.key.GetString() : "";
        const char16_t* t = text.GetText();
        return t ? std::string(t, t + std::char_traits<char16_t>::length(t)) : "";
    }

    TAdministrationLayouts* layouts = nullptr;
};
}  // namespace admintest
