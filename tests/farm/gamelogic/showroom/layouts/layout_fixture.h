// The showroom's and the upgrade room's windows on the built UI repository: the showroom's test world
// (scene, props, shop items with their machines, the farm) with the interface object bound to
// ui.data and an upgrade room; pointer clicks go through the loaded form at the centre of a control.
#pragma once

#include <memory>
#include <string>

#include "core/stream/stream.h"
#include "engine/system/resource.h"
#include "farm/gamelogic/audio/sound_player_game_scope.h"
#include "farm/gamelogic/gamerecords.h"
#include "farm/gamelogic/movies/video_player_scope.h"
#include "tools/contentc/compiler.h"
#include "farm/gamelogic/showroom/showroom_fixture.h"
#include "farm/gamelogic/showroom/upgraderoom.h"
#include "farm/gamelogic/showroom/upgraderoomwindow.h"
#include "farm/gamelogic/ui/ui.h"
#include "ux/controls/ux.control.form.h"
#include "ux/ux.manager.h"

namespace showroomtest
{
// The interface's movie controls play through the real video player; the machines the rooms show
// start their engine sounds through the sound player's game side.
class ShowRoomLayoutTest : private TVideoPlayerScope, private TSoundPlayerGameScope, public ShowRoomTest
{
protected:
    ShowRoomLayoutTest() { recordUX = false; }
    void SetUp() override
    {
        ShowRoomTest::SetUp();
        savedFsLocked = gFileStreamManager->locked;
        savedRoot = gFileStreamManager->root;
        // The content compiler's engine world, whose classes are those of the built repositories.
        PrepareContentEngine();
        __GetGameRecordClass(125);
        gCluster->BuildTypeTable();
        gResourceManager->BeginManager();
        __CreateUI();
        const std::string data = std::string(ONDA_TEST_BINARY_DIR) + "/data/";
        gResourceManager->Associate(1, (data + "engine.data").c_str());
        // Kept beside what the scene made: a plain load would replace the nodes the showroom stands on.
        ASSERT_EQ(gResourceManager->LoadRepository((data + "ui.data").c_str(), kRepositoryLoadKeep), 0);
        gUXManager->OnClusterLoad();
        // The windows scale to the screen: the layers span one of the layouts' own size.
        for (int l = 0; l < 2; ++l)
            if (UX::TControl* layer = gUXManager->GetLayer(l))
            {
                layer->SetBounds(0.0f, 0.0f, UX::kReferenceWidth, UX::kReferenceHeight, 1);
                layer->UpdateLayout(1);
            }
        g->status.money = 100000.0f;
        window = &gUI->showRoomWindow;
        window->pShowRoom = &room;
        room.pWindow = window;
        upgrade = std::make_unique<TUpgradeRoom>();
        roomWindow = &gUI->upgradeRoomWindow;
        roomWindow->pRoom = upgrade.get();
        upgrade->pWindow = roomWindow;
    }
    void TearDown() override
    {
        g->pVehicle = nullptr;
        roomWindow->pRoom = &gUpgradeRoom;
        window->pShowRoom = &gShowRoom;
        upgrade.reset();
        UX::TForm::SetActiveForm(nullptr);
        // Unloading the interface's repository clears the clusters, and with them the nodes the scene
        // made: their objects leave them first.
        DetachSceneObjects();
        gResourceManager->FinalizeManager();
        gResourceManager->associations.Clear();
        gFileStreamManager->locked = savedFsLocked;
        gFileStreamManager->root = savedRoot;
        ShowRoomTest::TearDown();
    }

    // The form's update passes with the pointer away, long enough for the stackers to finish their
    // moves.
    static void Settle(UX::TControl* form)
    {
        for (int i = 0; i < 3; ++i)
        {
            UX::TMouse away{0, -1.0f, -1.0f, 0};
            form->UpdateTree(&away, 10.0f);
        }
        form->UpdateLayout(1);
    }
    // A press and a release of the left button at the centre of a shown control, through its form.
    static void ClickAt(UX::TControl* control)
    {
        ASSERT_NE(control, nullptr);
        UX::TControl* form = control;
        while (form->pParent && !dynamic_cast<UX::TForm*>(form))
            form = form->pParent;
        Settle(form);
        const UX::TRect& r = control->FrameRect;
        PointerAt(form, r.x + r.width * 0.5f, r.y + r.height * 0.5f);
    }
    static void PointerAt(UX::TControl* form, float x, float y)
    {
        const uint32_t press = UX::kMouseLeftHeld | UX::kMouseLeftPressed;
        for (uint32_t buttons : {0u, press, uint32_t(UX::kMouseLeftReleased)})
        {
            UX::TMouse mouse{0, x, y, buttons};
            form->ClearEnterFlags();
            form->HandleMouse(&mouse, 1);
        }
    }
    static bool Shown(const UX::TControl* c) { return c && (c->Flags & UX::kVisible) && !(c->Flags & UX::kHiding); }
    static bool Enabled(const UX::TControl* c) { return c && (c->Flags & UX::kEnabled); }
    // A control's text: its key, else its own text in UTF-8.
    static std::string TextOf(const UX::TControl* c)
    {
        const UX::TLocalization* text = nullptr;
        if (auto* label = dynamic_cast<const UX::TLabel*>(c))
            text = &label->text;
        else if (auto* value = dynamic_cast<const UX::TTextValueControl*>(c))
            text = &value->text;
        if (!text)
            return "";
        if (!text->key.IsEmpty())
            return text->key.GetString();
        const char16_t* t = text->GetText();
        std::string out;
        for (; t && *t; ++t)
            if (*t < 0x80)
                out += char(*t);
            else if (*t < 0x800)
                out += {char(0xC0 | (*t >> 6)), char(0x80 | (*t & 0x3F))};
            else
                out += {char(0xE0 | (*t >> 12)), char(0x80 | ((*t >> 6) & 0x3F)), char(0x80 | (*t & 0x3F))};
        return out;
    }
    UX::TControl* S(int slot) const { return window->Control(slot); }
    UX::TControl* U(int slot) const { return roomWindow->Control(slot); }

    TShowRoomWindow* window = nullptr;
    std::unique_ptr<TUpgradeRoom> upgrade;
    TUpgradeRoomWindow* roomWindow = nullptr;
    decltype(gFileStreamManager->locked) savedFsLocked{};
    decltype(gFileStreamManager->root) savedRoot{};
};
}  // namespace showroomtest
