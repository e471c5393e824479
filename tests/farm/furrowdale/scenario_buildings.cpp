// A building bought in the administration view: the buildings window starts its placement, the
// pointer finds a free place on the farm's land, and the placed grain bin is a group of its own in the
// status window that Tab shows; the window shows the buildings' pictures. While a building is being
// placed, Tab opens nothing. The placed bin
// stands with its body, and stands so again after the game is saved and loaded.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ageia/collision.h"
#include "engine/render/texture.h"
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
#include "scenario_quicksave.h"
#include "ux/controls/ux.control.button.h"
#include "ux/ux.core.h"

namespace
{
// The buildings window's list entry of the grain bin (null while the list does not show it).
UX::TBuildingItem* GrainBinItem()
{
    TBuildingsWindow* window = __BuildingsWindow();
    if (!window || !window->IsVisible())
        return nullptr;
    for (size_t i = 0; i < window->entries.size(); ++i)
        if (const TPlaceableObject* object = gPlaceableObjectSystem.GetObject(window->entries[i].kind);
            object && object->GetName() == TName("GrainBin"))
            return window->Control<UX::TBuildingItem>(TBuildingsWindow::kFirstEntry + int(i));
    return nullptr;
}

// The button of that entry.
UX::TControl* GrainBinEntry()
{
    UX::TBuildingItem* item = GrainBinItem();
    return item ? item->pButton : nullptr;
}

// Whether the control draws the texture of the name (which must be loaded).
bool DrawsPicture(UX::TControl* control, const char* name)
{
    TTexture* texture = gTextureManager ? gTextureManager->FindTexture(TName(name)) : nullptr;
    return control && texture && control->aTransitionImage[0].pTexture == texture;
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
// The way a player buys the grain bin: the administration view (M), its buildings tab and the grain
// bin's entry in the buildings window; the bin is then being placed.
void StartPlacingTheGrainBin(TPlayScript& s)
{
    s.Press(SDL_SCANCODE_M);
    s.Until("the administration view is on", [] { return AdminSystem.IsActive(); }, 120);
    s.ClickHeld("the buildings tab", [] { return AdminBar(-1) ? AdminBar(-1)->aButton[kMainTabBuildings] : nullptr; });
    s.ClickHeld("the grain bin in the buildings window", GrainBinEntry);
    s.Until("the grain bin is being placed", [] { return gPlaceableObjectSystem.IsPlacing(); }, 60);
}

// The right button assesses places over the view until one is free; the left button places the bin
// there.
void PlaceTheGrainBin(TPlayScript& s)
{
    auto search = std::make_shared<TPlaceSearch>();
    s.Until("a free place for the grain bin", [search] { return SearchPlace(search.get(), kWidth, kHeight); },
            kSearchColumns * kSearchRows * 10);
    s.Do("left button down on the place", [] { ScenarioTest::SendButton(SDL_BUTTON_LEFT, true); });
    s.Wait(1);
    s.Do("left button up on the place", [] { ScenarioTest::SendButton(SDL_BUTTON_LEFT, false); });
    s.Until("the grain bin stands", [] {
        return gPlaceableObjectSystem.GetPlacedObjectCount() == 1 && !gPlaceableObjectSystem.IsPlacing();
    }, 60);
}

// What stands of a placed building: its kind (the name of its prop), its prop's world matrix, whether its
// node is shown, its collision meshes' masks, and what a ray cast straight down through its middle meets
// first: bodyTop is the height at which it meets one of the building's own collision meshes (NaN when it
// meets something else first, or nothing).
struct TStandingBuilding
{
    TName kind;
    TMatrix matrix = TMatrix::cIdentity;
    bool shown = false;
    std::vector<uint32_t> meshMasks;
    bool rayHit = false;
    float rayY = 0.0f;
    float bodyTop = std::numeric_limits<float>::quiet_NaN();
};

TStandingBuilding Standing(int index)
{
    TStandingBuilding b;
    const TPlacedObject* placed = gPlaceableObjectSystem.GetPlacedObject(index);
    if (!placed || !placed->pProp || !placed->pProp->pNode || !placed->pPlaceableObject)
        return b;
    TNode* node = placed->pProp->pNode;
    b.kind = placed->pPlaceableObject->PropName;
    b.matrix = node->GetWorldMatrix();
    b.shown = node->IsVisible();
    std::vector<const void*> meshes;
    ForEachTreeObject<TCollisionMesh>(node, [&](TCollisionMesh* mesh) {
        meshes.push_back(mesh);
        b.meshMasks.push_back(mesh->GetGroupsMask());
    });
    const TVector at = b.matrix.GetTranslation();
    TRay ray{TVector(at.x, at.y + 50.0f, at.z, 1.0f), {0.0f, -1.0f, 0.0f}, 100.0f};
    TCollisionResult hit{};
    hit.mask = 0xFFFFFFFFu;
    b.rayHit = gCollisionManager && gCollisionManager->Raycast(ray, &hit);
    b.rayY = b.rayHit ? hit.point[1] : 0.0f;
    if (b.rayHit && std::find(meshes.begin(), meshes.end(), hit.object) != meshes.end())
        b.bodyTop = hit.point[1];
    return b;
}

// What Standing found, told when the building does not stand with its body.
std::string Describe(int index)
{
    if (!gPlaceableObjectSystem.GetPlacedObject(index))
        return "no placed building " + std::to_string(index);
    const TStandingBuilding b = Standing(index);
    std::string text = std::string(b.shown ? "shown" : "hidden") + "; collision mesh masks:";
    for (uint32_t mask : b.meshMasks)
        text += " " + std::to_string(mask);
    const TVector at = b.matrix.GetTranslation();
    char line[160];
    snprintf(line, sizeof(line), "; at %.2f %.2f %.2f the ray meets %s at y %.2f", at.x, at.y, at.z,
             !b.rayHit ? "nothing" : std::isnan(b.bodyTop) ? "something else" : "the building", b.rayY);
    return text + line;
}
}  // namespace

using FurrowdaleScenario = ScenarioTest;

TEST_F(FurrowdaleScenario, APlacedGrainBinIsAGroupOfTheStatusWindowAndTabWaitsForThePlacement)
{
    TPlayScript s;
    StartNewGameFromTheMenu(s);
    s.Do("no grain bin stands yet", [] { ASSERT_EQ(gPlaceableObjectSystem.GetPlacedObjectCount(), 0); });
    StartPlacingTheGrainBin(s);
    s.Do("the buildings window shows the pictures of all buildings and of the silos", [] {
        TBuildingsWindow* window = __BuildingsWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(DrawsPicture(window->Control(TBuildingsWindow::kListPicture), "ui.buildings.general"));
        EXPECT_TRUE(DrawsPicture(window->Control(TBuildingsWindow::kPicture), "ui.buildings.silos.big"));
        UX::TBuildingItem* entry = GrainBinItem();
        EXPECT_TRUE(entry && DrawsPicture(entry->pItem, "ui.buildings.silos"));
    });

    // Tab held during the placement.
    s.KeyDown(SDL_SCANCODE_TAB);
    s.Wait(5);
    s.Do("Tab opens nothing during the placement", [] { EXPECT_FALSE(StatusShown()); });
    s.KeyUp(SDL_SCANCODE_TAB);

    PlaceTheGrainBin(s);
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

// The grain bin placed as a player places it stands again after the game is saved and loaded: the same
// kind at the same matrix, shown, and with its body (a ray from above meets the bin's own collision
// mesh at the same height as before).
TEST_F(FurrowdaleScenario, APlacedGrainBinStandsWithItsBodyAfterASaveAndALoad)
{
    auto placed = std::make_shared<TStandingBuilding>();
    TPlayScript s;
    StartNewGameFromTheMenu(s);
    StartPlacingTheGrainBin(s);
    s.Do("the ghost's body meets nothing while it follows the pointer", [] {
        std::vector<uint32_t> masks;
        ForEachTreeObject<TCollisionMesh>(gPlaceableObjectSystem.ghost.pProp ? gPlaceableObjectSystem.ghost.pProp->pNode
                                                                             : nullptr,
                                          [&](TCollisionMesh* mesh) { masks.push_back(mesh->GetGroupsMask()); });
        EXPECT_EQ(masks, std::vector<uint32_t>{0x8000u});
    });
    PlaceTheGrainBin(s);
    s.Press(SDL_SCANCODE_M);
    s.Until("the administration view is off", [] { return !AdminSystem.IsActive(); }, 60);
    s.Until("the placed grain bin stands with its body", [placed] {
        *placed = Standing(0);
        return placed->shown && !std::isnan(placed->bodyTop);
    }, 30);
    s.steps.back().explain = [placed] { return Describe(0); };
    s.Do("the bin's body stands above the ground", [placed] {
        EXPECT_EQ(placed->kind, TName("building.grainbin"));
        EXPECT_EQ(placed->meshMasks, std::vector<uint32_t>{0x2u}) << "one body, solid again";
        EXPECT_GT(placed->bodyTop, placed->matrix.GetTranslation().y + 1.0f);
    });
    QuickSave(s);
    LoadTheQuickSave(s);
    s.Wait(3);
    s.Do("the grain bin stands where it was placed, with its body", [placed] {
        ASSERT_EQ(gPlaceableObjectSystem.GetPlacedObjectCount(), 1);
        const TStandingBuilding loaded = Standing(0);
        EXPECT_EQ(loaded.kind, placed->kind);
        EXPECT_EQ(loaded.meshMasks, placed->meshMasks);
        for (int r = 0; r < 4; ++r)
        {
            const TVector a = loaded.matrix.GetRow(r), b = placed->matrix.GetRow(r);
            EXPECT_NEAR(a.x, b.x, 1e-4f) << "row " << r;
            EXPECT_NEAR(a.y, b.y, 1e-4f) << "row " << r;
            EXPECT_NEAR(a.z, b.z, 1e-4f) << "row " << r;
        }
        EXPECT_TRUE(loaded.shown);
        EXPECT_NEAR(loaded.bodyTop, placed->bodyTop, 0.01f) << "the ray meets the bin's own body";
    });
    Play(s, "set device.size " + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n");
}
