// A building bought in the administration view: the buildings window starts its placement, the
// pointer finds a free place on the farm's land, and the placed grain bin is a group of its own in the
// status window that Tab shows. While a building is being placed, Tab opens nothing.
#include <SDL.h>

#include <memory>
#include <string>

#include "engine/system/node.h"
#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/placeables/buildingcontrols.h"
#include "farm/gamelogic/placeables/buildingswindow.h"
#include "farm/gamelogic/placeables/placeables.h"
#include "farm/gamelogic/status/status.ux.h"
#include "scenario_admin.h"
#include "scenario_fixture.h"
#include "ux/controls/ux.control.button.h"
#include "ux/ux.core.h"

namespace
{
// The button of the buildings window's list entry of the grain bin (null while the list does not show
// it).
UX::TControl* GrainBinEntry()
{
    TBuildingsWindow* window = __BuildingsWindow();
    if (!window || !window->IsVisible())
        return nullptr;
    for (size_t i = 0; i < window->entries.size(); ++i)
        if (const TPlaceableObject* object = gPlaceableObjectSystem.GetObject(window->entries[i].kind);
            object && object->GetName() == TName("GrainBin"))
            if (auto* item = window->Control<UX::TBuildingItem>(TBuildingsWindow::kFirstEntry + int(i)))
                return item->pButton;
    return nullptr;
}

// The status window's group titled with the name, shown (null when there is none).
UX::TControl* StatusGroup(TName title)
{
    TStatusInfoWindow* window = GetStatusInfoWindow();
    for (int i = 0; window && i < TStatusInfoWindow::kGroups; ++i)
        if (UX::TStorageInfo* group = window->Group(i))
            if (auto* button = dynamic_cast<UX::TButton*>(group->btnTitle);
                button && button->text.key == title && ScenarioTest::Shown(group))
                return group;
    return nullptr;
}

// The first storage of a node's subtree, depth first.
TTradeStorage* StorageUnder(TNode* node)
{
    if (!node)
        return nullptr;
    for (int i = 0; i < node->GetObjectCount(); ++i)
        if (TNodeObject* object = node->GetObject(i); object && object->GetClassName() == TName("TTradeStorage"))
            return static_cast<TTradeStorage*>(object);
    for (int i = 0; i < node->GetChildCount(); ++i)
        if (TTradeStorage* storage = StorageUnder(node->GetChild(i)))
            return storage;
    return nullptr;
}

bool StatusShown()
{
    TStatusInfoWindow* window = GetStatusInfoWindow();
    return window && window->IsVisible();
}

// Looks over the view for a place the grain bin may stand: the pointer on a point of a grid over the
// screen, the right button to assess it, until the placement finds it free.
struct TPlaceSearch
{
    int point = 0;
    int phase = 0;
};
constexpr int kSearchColumns = 5, kSearchRows = 4;
// The buildings window keeps its size in screen units: the screen is large enough to show it whole.
constexpr int kWidth = 1280, kHeight = 1100;

bool SearchPlace(TPlaceSearch* search, int width, int height)
{
    if (search->point >= kSearchColumns * kSearchRows)
        return false;
    // Right of the buildings window, which stands at the left of the view.
    const int x = int(float(width) * (0.66f + 0.3f * float(search->point % kSearchColumns) / float(kSearchColumns - 1)));
    const int y = height * (1 + search->point / kSearchColumns) / (kSearchRows + 1);
    switch (search->phase++)
    {
    case 0: ScenarioTest::SendPointerMove(x, y); return false;
    case 2: ScenarioTest::SendButton(SDL_BUTTON_RIGHT, true); return false;
    case 4: ScenarioTest::SendButton(SDL_BUTTON_RIGHT, false); return false;
    case 8:
        if (gPlaceableObjectSystem.assessed && gPlaceableObjectSystem.valid)
            return true;
        search->phase = 0;
        ++search->point;
        return false;
    default: return false;
    }
}
}  // namespace

using FurrowdaleScenario = ScenarioTest;

TEST_F(FurrowdaleScenario, APlacedGrainBinIsAGroupOfTheStatusWindowAndTabWaitsForThePlacement)
{
    TPlayScript s;
    StartNewGameFromTheMenu(s);
    s.Do("no grain bin stands yet", [] { ASSERT_EQ(gPlaceableObjectSystem.GetPlacedObjectCount(), 0); });
    s.Press(SDL_SCANCODE_M);
    s.Until("the administration view is on", [] { return AdminSystem.IsActive(); }, 120);
    s.ClickHeld("the buildings tab", [] { return AdminBar(-1) ? AdminBar(-1)->aButton[kMainTabBuildings] : nullptr; });
    s.ClickHeld("the grain bin in the buildings window", GrainBinEntry);
    s.Until("the grain bin is being placed", [] { return gPlaceableObjectSystem.IsPlacing(); }, 60);

    // Tab held during the placement.
    s.KeyDown(SDL_SCANCODE_TAB);
    s.Wait(5);
    s.Do("Tab opens nothing during the placement", [] { EXPECT_FALSE(StatusShown()); });
    s.KeyUp(SDL_SCANCODE_TAB);

    auto search = std::make_shared<TPlaceSearch>();
    s.Until("a free place for the grain bin", [search] { return SearchPlace(search.get(), kWidth, kHeight); },
            kSearchColumns * kSearchRows * 10);
    s.Do("left button down on the place", [] { SendButton(SDL_BUTTON_LEFT, true); });
    s.Wait(1);
    s.Do("left button up on the place", [] { SendButton(SDL_BUTTON_LEFT, false); });
    s.Until("the grain bin stands", [] {
        return gPlaceableObjectSystem.GetPlacedObjectCount() == 1 && !gPlaceableObjectSystem.IsPlacing();
    }, 60);
    s.Press(SDL_SCANCODE_M);
    s.Until("the administration view is off", [] { return !AdminSystem.IsActive(); }, 60);
    // A group shows what its storages hold: a sack of wheat goes into the bin, as a player carries it in.
    s.Do("a sack of wheat goes into the grain bin", [] {
        const TPlacedObject* bin = gPlaceableObjectSystem.GetPlacedObject(0);
        ASSERT_TRUE(bin && bin->pProp);
        TTradeStorage* storage = StorageUnder(bin->pProp->pNode);
        ASSERT_NE(storage, nullptr) << "the grain bin has a storage";
        TTradeItem* sack = gTradeSystem.CreateItem(TName("plantproduct.grain.wheat"), TMatrix::cIdentity, 1, 1, -1);
        ASSERT_NE(sack, nullptr);
        EXPECT_EQ(storage->AddChecked(sack, 0), 0);
    });
    s.KeyDown(SDL_SCANCODE_TAB);
    s.Until("Tab shows the status window with the grain bin's group", [] {
        const TPlacedObject* bin = gPlaceableObjectSystem.GetPlacedObject(0);
        return StatusShown() && bin && bin->pPlaceableObject && StatusGroup(bin->pPlaceableObject->GetName());
    }, 60);
    s.steps.back().explain = [] {
        std::string text = StatusShown() ? "the window shows; its groups:" : "the window is hidden; its groups:";
        TStatusInfoWindow* window = GetStatusInfoWindow();
        for (int i = 0; window && i < TStatusInfoWindow::kGroups; ++i)
            if (UX::TStorageInfo* group = window->Group(i); group && (group->Flags & UX::kVisible))
            {
                auto* button = dynamic_cast<UX::TButton*>(group->btnTitle);
                text += std::string(" ") + (button && button->text.key.GetString() ? button->text.key.GetString() : "?") +
                        (Shown(group) ? "" : " (" + WhyNotShown(group) + ")");
            }
        return text;
    };
    s.KeyUp(SDL_SCANCODE_TAB);
    s.Until("the status window closes with Tab", [] { return !StatusShown(); }, 30);
    Play(s, "set device.size " + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n");
}
