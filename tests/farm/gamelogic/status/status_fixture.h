#pragma once
// The status window's test world: the window's controls made in code (a form, two decorations, the
// labels, the next-day button, the panel with its stacker and 32 storage groups), recording status
// and menu services, and storages, item classes and nodes made in the test.

#include <memory>
#include <string>
#include <vector>

#include "engine/system/node.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/farmrules/tradesettings.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/status/status.ux.h"
#include "ux/controls/ux.control.button.h"
#include "ux/controls/ux.control.form.h"
#include "ux/controls/ux.control.scroller.h"
#include "ux/ux_fixture.h"

namespace statustest
{
class TRecordingMenuServices : public TMenuServices
{
public:
    void SetCursorActive(int on) override { calls.push_back(on ? "cursor 1" : "cursor 0"); }
    void GetScreenSize(float* width, float* height) override
    {
        *width = 1920;
        *height = 1200;
    }
    std::vector<std::string> calls;
};

class TRecordingStatusServices : public TStatusServices
{
public:
    int GetPlayerMode() override { return mode; }
    int IsInShowroom() override { return showroom; }
    int IsPlacingBuilding() override { return placing; }
    void GetCalendar(int* y, int* m, int* d, int* minute) override
    {
        *y = year;
        *m = month;
        *d = day;
        *minute = minuteOfDay;
    }
    float GetMoney() override { return money; }
    int IsMultiplayerClient() override { return client; }
    void SendServerMessage(int type, int index, int value) override
    {
        calls.push_back("server " + std::to_string(type) + " " + std::to_string(index) + " " + std::to_string(value));
    }
    void NextDay() override
    {
        calls.push_back("next day");
        ++day;
    }
    TNode* FindNode(TName name) override
    {
        for (auto& [n, node] : nodes)
            if (n == name)
                return node;
        return nullptr;
    }
    TTradeSettings* GetTradeSettings() override { return settings; }
    int GetPlacedObjectCount() override { return int(placed.size()); }
    int GetPlacedObject(int index, TName* name, TNode** prop) override
    {
        *name = placed[size_t(index)].first;
        *prop = placed[size_t(index)].second;
        return 1;
    }
    TTexture* FindTexture(TName name) override
    {
        for (TTexture* t : textures)
            if (t->name == name)
                return t;
        return nullptr;
    }
    int HasGameSettings() override { return hasSettings; }
    TTexture* GetPointerTexture(int kind) override { return hasSettings ? pointer[kind] : nullptr; }
    int IsIconToggleOn() override { return iconToggle; }
    void GetScreenSize(float* width, float* height) override
    {
        *width = 1920;
        *height = 1200;
    }

    int mode = 1, showroom = 0, placing = 0, client = 0;
    int year = 2013, month = 12, day = 13, minuteOfDay = 605;
    float money = 1234567.9f;
    std::vector<std::pair<TName, TNode*>> nodes;
    TTradeSettings* settings = nullptr;
    std::vector<std::pair<TName, TNode*>> placed;
    std::vector<TTexture*> textures;
    int hasSettings = 1, iconToggle = 1;
    TTexture* pointer[8] = {};
    std::vector<std::string> calls;
};

class StatusTest : public uxtest::UXTest
{
protected:
    void SetUp() override
    {
        UXTest::SetUp();
        SetMenuServices(&menuServices);
        SetStatusServices(&services);
        window = GetMenuPrototype<TStatusInfoWindow>();
        screen = Screen();
        form = Make<UX::TForm>("StatusForm", 0, 0, 600, 1000, screen);
        Bind(TStatusInfoWindow::kForm, form);
        Bind(TStatusInfoWindow::kDecoration1, Make("Deco1", 0, 0, 10, 10, screen));
        Bind(TStatusInfoWindow::kDecoration2, Make("Deco2", 0, 0, 10, 10, screen));
        for (int slot : {TStatusInfoWindow::kClock, TStatusInfoWindow::kDate, TStatusInfoWindow::kYear,
                         TStatusInfoWindow::kMoney})
            Bind(slot, Make<UX::TLabel>("Label", 0, 0, 100, 30, form));
        Bind(TStatusInfoWindow::kNextDay, Make<UX::TButton>("NextDay", 0, 40, 100, 30, form));
        panel = Make<UX::TPanel>("Panel", 0, 100, 600, 800, form);
        Bind(TStatusInfoWindow::kPanel, panel);
        stacker = Make<UX::TSimpleStacker>("Stacker", 0, 0, 0, 0, panel);
        Bind(TStatusInfoWindow::kStacker, stacker);
        for (int i = 0; i < TStatusInfoWindow::kGroups; ++i)
        {
            auto* group = Make<UX::TStorageInfo>("Group", 0, 0, 220, 30, stacker);
            group->btnTitle = Make<UX::TButton>("Title", 0, 0, 220, 30, group);
            group->pStacker = Make<UX::TSimpleStacker>("GroupStacker", 0, 30, 0, 0, group);
            group->aButton[0] = Make<UX::TStorageButton>("Grid", 0, 0, 220, 0, group->pStacker);
            Bind(TStatusInfoWindow::kFirstGroup + i, group);
        }
        for (int slot : {TStatusInfoWindow::kForm, TStatusInfoWindow::kDecoration1, TStatusInfoWindow::kDecoration2})
            window->Control(slot)->Hide(1);
        screen->UpdateLayout(1);
        stacker->Initialize();
        for (int i = 0; i < TStatusInfoWindow::kGroups; ++i)
            window->Group(i)->Initialize();
        window->OnInitialize();
        SetStatusInfoWindow(window);
    }
    void TearDown() override
    {
        SetStatusInfoWindow(nullptr);
        for (UX::TControlSlot& slot : window->aControl)
            slot.pControl = nullptr;
        SetStatusServices(nullptr);
        SetMenuServices(nullptr);
        UXTest::TearDown();
    }
    // Runs the controls' transitions to their end.
    void Settle()
    {
        for (int i = 0; i < 4; ++i)
            screen->UpdateTree(nullptr, 1.0f);
    }
    void Bind(int slot, UX::TControl* control) { window->aControl[slot].pControl = control; }

    // Test-made economy objects (owned by the fixture).
    TTradeItemClass* Class(const char* name)
    {
        classes.push_back(std::make_unique<TTradeItemClass>());
        classes.back()->Name = TName(name);
        return classes.back().get();
    }
    TTradeStorage* Storage(int type = kStorageItemBased)
    {
        storages.push_back(std::make_unique<TTradeStorage>());
        storages.back()->StorageType = type;
        return storages.back().get();
    }
    TTradeItem* Item(TTradeItemClass* itemClass, TTradeStorage* storage)
    {
        items.push_back(std::make_unique<TTradeItem>());
        TTradeItem* item = items.back().get();
        item->pClass = itemClass;
        storage->aItem.Add(item);
        return item;
    }
    TNode* Node(const char* name, TNode* parent = nullptr, TTradeStorage* storage = nullptr)
    {
        nodeStore.push_back(std::make_unique<TNode>());
        TNode* node = nodeStore.back().get();
        node->SetName(TName(name));
        if (parent)
            parent->AttachChild(node, 1);
        if (storage)
            node->AddObject(storage);
        return node;
    }
    static TName KeyOf(UX::TControl* control) { return static_cast<UX::TLabel*>(control)->text.key; }
    UX::TStorageButton* Grid(int group) { return TStatusInfoWindow::ButtonOf(window->Group(group)); }
    TName Title(int group) { return window->Group(group)->btnTitle->text.key; }
    bool GroupShown(int group) { return (window->Group(group)->Flags & UX::kVisible) != 0; }

    TRecordingMenuServices menuServices;
    TRecordingStatusServices services;
    TStatusInfoWindow* window = nullptr;
    UX::TControl* screen = nullptr;
    UX::TForm* form = nullptr;
    UX::TPanel* panel = nullptr;
    UX::TSimpleStacker* stacker = nullptr;
    std::vector<std::unique_ptr<TTradeItemClass>> classes;
    std::vector<std::unique_ptr<TTradeStorage>> storages;
    std::vector<std::unique_ptr<TTradeItem>> items;
    std::vector<std::unique_ptr<TNode>> nodeStore;
};
}  // namespace statustest
