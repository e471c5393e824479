#pragma once
// The buildings window (layout instance "TUIBuildingsWindow", form "BuildingsWindow"): category
// buttons (the first for every building, then one per category of the level's buildings, at most
// seven), the list of the buildings of the chosen category, and the chosen building's details; a
// click on a building starts placing it. `buildings.ui` shows (non-zero) or hides (0) it.

#include <vector>

#include "core/system/name.h"
#include "farm/gamelogic/menus/menu.h"

enum : int
{
    kBuildingCategoryButtons = 8,
    kBuildingEntries = 12,
};

// One shown entry of the list.
struct TBuildingEntry
{
    int kind;      // index among the level's placeable objects
    TName label;   // "loca<name>"
    TName picture; // "ui.buildings.<category>" (the default for a kind without one)
};

// The entries of a category (0: every building) in level order, and the list's picture.
std::vector<TBuildingEntry> ListBuildings(int category, TName* picture);

class TBuildingsWindow : public TUIMenu<28>
{
public:
    enum
    {
        kForm = 0,
        kFirstCategory = 1,
        kList = 9,
        kFirstEntry = 10,
        kTitle = 22,
        kDescription = 23,
        kPrice = 24,
        kPicture = 25,
        kClose = 26,
        kListPicture = 27,
    };
    static constexpr float kEntryHeight = 60.0f;

    TBuildingsWindow();
    ~TBuildingsWindow() override;
    void OnInitialize() override;

    void Show(int flag);
    bool IsVisible() const { return visible != 0; }
    // Shown with its list in use (the administration view keeps the wheel from zooming then).
    bool IsListActive() const { return visible != 0 && pointerOverList != 0; }
    // The category buttons' labels: "loca<category>" for the level's first seven categories.
    void FillCategories();
    void CreateBuildingsList(int category);
    // A list entry was chosen: its details show and placing it starts.
    void ChooseEntry(int entry);

    int OnCategory(UX::TControl* sender, void* argument);
    int OnEntry(UX::TControl* sender, void* argument);
    int OnClose(UX::TControl* sender, void* argument);
    int OnListEnter(UX::TControl* sender, void* argument);
    int OnListLeave(UX::TControl* sender, void* argument);

    int32_t visible = 0;
    int32_t category = 0;
    int32_t pointerOverList = 0;
    std::vector<TBuildingEntry> entries;
};

// The window `buildings.ui` shows (the last one made), or null.
TBuildingsWindow* __BuildingsWindow();
