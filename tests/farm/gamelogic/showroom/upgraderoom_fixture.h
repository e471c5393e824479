// The upgrade room's test world: the showroom window's world (scene, machines, UX toolkit) with the
// room's window made in code and a driven tractor with implements coupled behind it.
#pragma once

#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/showroom/upgraderoom.h"
#include "farm/gamelogic/showroom/upgraderoomwindow.h"
#include "window_fixture.h"

namespace showroomtest
{
// Adds an upgrade room and its window to the showroom window's test world. SetUp runs the base
// set-up first, because the controls made here hang under its screen. It then links room and
// window by raw pointers in both directions, fills the window's control slots, and initializes the
// window before the room. A test calls Driven to put a machine into the game state, reads controls
// back through R and Pager, and picks paint through PickCell. TearDown takes all this apart before
// the base tears down its own world.
class UpgradeRoomTest : public ShowRoomWindowTest
{
protected:
    void SetUp() override
    {
        ShowRoomWindowTest::SetUp();
        room2 = std::make_unique<TUpgradeRoom>();
        // The flag is raised just for the window's construction and then put back to its former
        // value, so the rest of the test finds the manager as the base set-up left it.
        const bool closed = gUXManager->registrationClosed;
        gUXManager->registrationClosed = true;
        roomWindow = std::make_unique<TUpgradeRoomWindow>();
        gUXManager->registrationClosed = closed;
        roomWindow->pRoom = room2.get();
        room2->pWindow = roomWindow.get();
        RoomControls();
        roomWindow->OnInitialize();
        Scene();
        gShowRoom.pUpgradeIcon = nullptr;
        room2->Initialize();
        room2->entrance = Node("UpgradeEntrance", nullptr, 0, 0, 10);
    }
    void TearDown() override
    {
        // The game state holds a raw pointer to the driven machine, so it is cleared before the
        // base tears its world down.
        g->pVehicle = nullptr;
        roomWindow.reset();
        room2.reset();
        ShowRoomWindowTest::TearDown();
    }
    template <class T = UX::TControl>
    T* RoomSlot(int slot, const char* name, float x, float y, float width, float height, UX::TControl* parent)
    {
        // The window finds its controls by slot number, so a control must be bound here before
        // OnInitialize runs. The name does not do the binding: several slots share names such as
        // "Part" or "Row".
        T* control = Make<T>(name, x, y, width, height, parent);
        roomWindow->aControl[slot].pControl = control;
        return control;
    }
    void RoomControls()
    {
        using W = TUpgradeRoomWindow;
        auto* root = RoomSlot<UX::TForm>(W::kRoot, "UpgradeRoomWindow", 0, 0, 1920, 1200, screen);
        UX::TControl* group = RoomSlot(W::kPartGroup, "Parts", 0, 0, 400, 200, root);
        for (int p = 0; p < kPaintParts; ++p)
        {
            // Parts are stacked 50 units apart with a height of 40, so part 2 starts at y = 100.
            // The radio button and swatch are assigned before Initialize, so that call finds both
            // in place.
            auto* part = RoomSlot<UX::TUpgradeRoomColorButton>(W::kPart0 + p, "Part", 0, float(p) * 50, 400, 40, group);
            part->button = Make<UX::TShowRoomRadioButton>("Radio", 0, 0, 40, 40, part);
            part->imgColor = Make<UX::TPictureBox>("Swatch", 40, 0, 40, 40, part);
            part->Initialize();
        }
        UX::TControl* paint = RoomSlot(W::kPaintPanel, "Paint", 100, 300, 400, 400, root);
        RoomSlot<UX::TPictureBox>(W::kPalette, "Palette", 20, 50, 320, 320, paint);
        RoomSlot<UX::TLabel>(W::kName, "Name", 0, 700, 400, 40, root);
        for (int id : {W::kRevert, W::kReset, W::kBuyPaint, W::kBuyUpgrades, W::kWash, W::kNext, W::kPrevious})
            RoomSlot<UX::TButton>(id, "Button", 0, 800, 100, 40, root);
        for (int i = 0; i < kUpgradeRows; ++i)
        {
            // Each upgrade index gets two controls, a check box row and an "Installed" button, in
            // two separate slot ranges. They share one position, so tests should tell them apart
            // by slot and not by place.
            auto* row = RoomSlot<UX::TUpgradeRoomCheckBox>(W::kRow0 + i, "Row", 500, 0, 400, 30, root);
            row->btnCheck = Make<UX::TCheckBox>("Check", 0, 0, 30, 30, row);
            row->lblPrice = Make<UX::TShowRoomMachineLabel>("Price", 300, 0, 100, 30, row);
            row->lblName = Make<UX::TShowRoomMachineLabel>("Name", 40, 0, 200, 30, row);
            row->Initialize();
            RoomSlot<UX::TButton>(W::kInstalled0 + i, "Installed", 500, 0, 400, 30, root);
        }
        RoomSlot(W::kUpgradesCaption, "Caption", 500, 0, 400, 30, root);
        RoomSlot(W::kWashSection, "WashSection", 500, 0, 400, 30, root);
        RoomSlot<UX::TLabel>(W::kPager, "Pager", 0, 900, 100, 40, root);
        screen->UpdateLayout(1);
    }
    // The driven tractor with the item "Alpha" (model "AlphaModel").
    TGameVehicle* Driven()
    {
        Item("Alpha", "locaTractor", "locaBrandX");
        TGameVehicle* v = MachineOf("Alpha");
        v->ShopItem.model = TName("AlphaModel");
        // The first component grows by 0.2 per part (0, 0.2, 0.4, 0.6), so the four colours differ
        // and a mix-up of parts shows in a test.
        for (int p = 0; p < 4; ++p)
            v->VehicleColor[p] = TColor(0.2f * float(p), 0.5f, 1.0f, 1.0f);
        g->pVehicle = reinterpret_cast<TGameRecord<137>*>(v);
        return v;
    }
    UX::TControl* R(int slot) const { return roomWindow->Control(slot); }
    std::string Pager() const
    {
        const char16_t* t = static_cast<UX::TLabel*>(R(TUpgradeRoomWindow::kPager))->text.GetText();
        // Each UTF-16 unit is narrowed to one char, which keeps digits and other ASCII intact but
        // would garble anything beyond it. A null text gives an empty string.
        return t ? std::string(t, t + std::char_traits<char16_t>::length(t)) : "";
    }
    // A palette click on a cell of the grid (panel at 100, palette at 20, 50: cells of 10 units).
    void PickCell(int row, int column)
    {
        // The added 5 aims at the middle of a 10 unit cell, away from its edges: column 3 gives x
        // = 120 + 30 + 5 = 155.
        roomWindow->PickColor(120.0f + float(column) * 10 + 5, 145.0f + float(row) * 10 + 5);
    }

    std::unique_ptr<TUpgradeRoom> room2;
    std::unique_ptr<TUpgradeRoomWindow> roomWindow;
};
}  // namespace showroomtest
