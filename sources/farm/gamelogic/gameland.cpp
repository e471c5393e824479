/*
 * Lets the player own, trade, rename and view the level's land plots, and describes the plot and
 * initial-field records to the cluster at start-up. The plots live in the manager's aGameLand
 * array; the system object keeps no data of its own but walks that array and reads or changes the
 * owned bit in each plot's Flags. Buying and selling move the money through the manager's status,
 * then change the bit, then update counters, achievements and the administration lists. Positions
 * are tested against the outline stored under the plot's node, while posts and border strips are
 * drawn from the plot's own aOutline.
 */
#include "ogame/vegetation/instances.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gameland.h"

#include "core/system/text.h"
#include "engine/system/node.h"
#include "engine/system/resourcemanager.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/gameframe.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/gamelogic.h"

TGameLandSystem GameLandSystem;

namespace
{
enum
{
    kClassNode = 18,
    kClassRenderQueue = 58,
    kClassRenderObject = 57,
};

const TName kLandReason("locaMsgLand");
const TName kAdministrationItem("locaMsgAdministration");
const TName kLandBuyAchievement("locaFarmingLandBuy");
const TName kLandSellAchievement("locaFarmingLandSell");
const TName kLandBuyCounter("farming.land.buy");
const TName kLandSellCounter("farming.land.sell");

// The achievement for owning every plot, by the level file.
struct TLevelAchievement
{
    TName level;
    TName achievement;
};
// Matched by name against __GetLoadedLevel. A level that is not listed here has no such
// achievement, and CheckAllLandsOwned then ends without an award.
const TLevelAchievement kLevelAchievements[] = {
    {TName::FromText("data/tuscany2013.data"), TName::FromText("locaLevelsTuscanyLandsOwn")},
    {TName::FromText("data/alpine2013.data"), TName::FromText("locaLevelsAlpineLandsOwn")},
    {TName::FromText("data/us2013.data"), TName::FromText("locaLevelsUSLandsOwn")},
    {TName::FromText("data/us2013_2.data"), TName::FromText("locaLevelsUS2LandsOwn")},
};

// Outline strip colours of the administration view.
constexpr uint32_t kColorNotOwned = 0xFF505050u;
// In both pairs, selected or not, the owned plot gets the brighter shade.
constexpr uint32_t kColorOwned = 0xFFC8C8C8u;
constexpr uint32_t kColorSelectedOwned = 0xFFFFFF0Bu;
constexpr uint32_t kColorSelected = 0xFF78780Au;

// These stand above sLandMembers because statics of one source file are constructed in the order
// of their definition, and the registration takes their addresses.
TGameLand sLandPrototype;
TInitialField sFieldPrototype;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
struct TLandMembers
{
    // Runs during static construction and names the pointer members of both records, so that the
    // cluster can tell references from plain data when it stores or relinks them.
    TLandMembers()
    {
        TClassInfo* land = __DefineGameRecordClass<kGameLandClassId, TGameLand>(&sLandPrototype);
        land->AddMember(kClusterMemberReference, offsetof(TGameLand, pNode), kClassNode, 1,
                        "TRenderObject::TNodeObject::pNode");
        land->AddMember(kClusterMemberReference, offsetof(TGameLand, pRenderQueue), kClassRenderQueue, 1,
                        "TRenderObject::pRenderQueue");
        land->AddMember(kClusterMemberReference, offsetof(TGameLand, pPrev), 0, 1, "TRenderObject::pPrev");
        land->AddMember(kClusterMemberReference, offsetof(TGameLand, pNext), 0, 1, "TRenderObject::pNext");
        TClassInfo* field = __DefineGameRecordClass<kInitialFieldClassId, TInitialField>(&sFieldPrototype);
        field->AddMember(kClusterMemberReference, offsetof(TInitialField, pNode), kClassNode, 1, "TNodeObject::pNode");
    }
} sLandMembers;
#pragma GCC diagnostic pop

// Neither the manager nor the index is checked here. The loops below stay in range through
// GetGameLandCount, which gives 0 without a manager.
TGameLand* Land(int index)
{
    return reinterpret_cast<TGameLand*>(gGameLogicManager->aGameLand[index]);
}

TGameStatus& Status()
{
    return gGameLogicManager->status;
}
}  // namespace

// ---------------------------------------------------------------------------
// TGameLand

TGameLand::TGameLand()
    : Name(), Flags(0), Price(0.0f), SellPrice(0.0f), Area(0.0f), ViewPoint(0, 0, 0, 0), outlineCount(0), aOutline(),
      authored()
{
    className = TName("TGameLand");
}

TClassInfo* TGameLand::GetClassInfo()
{
    return __GetGameRecordClass(kGameLandClassId);
}

bool TGameLand::IsInside(const TVector& position) const
{
    TNode* child = pNode && pNode->GetChildCount() > 0 ? pNode->GetChild(0) : nullptr;
    const TLandOutlineData* outline = child ? static_cast<const TLandOutlineData*>(child->GetUserData()) : nullptr;
    if (!outline)
        return false;
    // The record holds one 16-byte entry for the count and one per point.
    const int available = child->userData.count - 1;
    // The stored count is not taken beyond the data present: with 9 entries in the record, 8 are
    // points, so a count of 12 is cut to 8.
    const int count = outline->count < available ? outline->count : available;
    return PointInPolygon(position, count, outline->points);
}

bool TGameLand::CanBuy() const
{
    if (Price > Status().money)
        return false;
    return !IsOwned();
}

bool TGameLand::CanSell() const
{
    // Both bits are needed: Flags 0x402 can be sold, 0x400 (owned, not sellable) and 0x2
    // (sellable, not owned) cannot.
    return (Flags & (kLandOwned | kLandSellable)) == (kLandOwned | kLandSellable);
}

int TGameLand::Buy()
{
    if (Price > Status().money || IsOwned())
        return 1;
    Status().SpendMoney(Price, kLandReason, TName());
    Flags |= kLandOwned;
    // Has to follow the setting of the owned bit, or the last plot bought would still count as
    // missing and the award would not come.
    GameLandSystem.CheckAllLandsOwned();
    gAchievementSystem.AddCounter(kLandBuyCounter, 1.0f);
    gAchievementSystem.AwardByName(kLandBuyAchievement, 0);
    gGameInterface->RefreshAdminLists();
    return 0;
}

int TGameLand::Sell()
{
    if (!CanSell())
        return 1;
    Status().AddMoney(SellPrice, kLandReason, TName(), 0);
    // Only the owned bit goes. The owned-at-start bit stays, so ResetOwnership can give the plot
    // back in a new game.
    Flags &= ~uint32_t(kLandOwned);
    gAchievementSystem.AddCounter(kLandSellCounter, 1.0f);
    gAchievementSystem.AwardByName(kLandSellAchievement, 0);
    gGameInterface->RefreshAdminLists();
    return 0;
}

int TGameLand::Rename(const char16_t* name)
{
    if (!name || Status().money < float(kLandRenamePrice))
        return 1;
    for (int i = 0; i < GameLandSystem.GetGameLandCount(); ++i)
    {
        TGameLand* other = GameLandSystem.GetGameLand(i);
        // The plot itself is skipped through the null text, so giving it the name it already has
        // is not refused as a duplicate, and is charged like any other.
        const char16_t* text = other == this ? nullptr : other->Name.GetText();
        if (text && __StrICmpW(text, name) == 0)
            return 1;
    }
    // The name changes only once the price is paid.
    if (Status().SpendMoney(float(kLandRenamePrice), kLandReason, kAdministrationItem) != 0)
        return 1;
    Name.AssignText(name);
    return 0;
}

void TGameLand::_DrawPosts(TShader* shader)
{
    TGameSettings* settings = gGameLogicManager ? gGameLogicManager->GetSettings() : nullptr;
    if (!settings)
        return;
    const float scale = gGamePlay->IsAdministrationActive() ? 3.0f : 1.0f;
    TMatrix matrix = TMatrix::cIdentity;
    matrix.m[0][0] = matrix.m[1][1] = matrix.m[2][2] = scale;
    const int count = OutlineCount();
    for (int i = 0; i < count; ++i)
    {
        // The scale on the diagonal is the same for all posts; only the translation row moves from
        // point to point.
        matrix.SetRow(3, aOutline[i]);
        if (settings->pLandMarkerRender)
            settings->pLandMarkerRender->Render(matrix, shader, TVector(1.0f, 1.0f, 1.0f, 1.0f));
    }
}

void TGameLand::RenderWithShader(TShader* shader)
{
    _DrawPosts(shader);
}

int TGameLand::Render()
{
    _DrawPosts(nullptr);
    return 1;
}

// The one static box serves every plot, so the returned reference holds only until the next call
// on any plot; copy it to keep it.
const TBoundingBox& TGameLand::GetBoundingBox()
{
    // The posts stand at world positions: the box holds them in the node's frame. Drawn on the
    // main thread only.
    static TBoundingBox box;
    TMatrix toLocal = TMatrix::cIdentity;
    // This inverse fits a node matrix of rotation and translation without scale. A plot without a
    // node keeps the identity, and its box stays in world coordinates.
    if (pNode)
        toLocal.SetInverseOrthonormal(pNode->GetWorldMatrix());
    box = TBoundingBox();
    box.box.SetValid(false);
    const int count = OutlineCount();
    for (int i = 0; i < count; ++i)
        box.AddPoint(toLocal.TransformPoint(aOutline[i]));
    // Without points the box would stay invalid, so it gets the node's origin as its single point.
    if (count == 0)
        box.AddPoint(TVector::cZero);
    box._Update();
    return box;
}

// ---------------------------------------------------------------------------
// TInitialField

TInitialField::TInitialField() : Name(), crop(), sowValue(0), workCount(0)
{
    className = TName("TInitialField");
}

TClassInfo* TInitialField::GetClassInfo()
{
    return __GetGameRecordClass(kInitialFieldClassId);
}

// ---------------------------------------------------------------------------
// TGameLandSystem

int TGameLandSystem::GetGameLandCount()
{
    return gGameLogicManager ? gGameLogicManager->aGameLand.count : 0;
}

TGameLand* TGameLandSystem::GetGameLand(int index)
{
    return Land(index);
}

bool TGameLandSystem::IsOnOwnedLand(const TVector& position)
{
    for (int i = 0; i < GetGameLandCount(); ++i)
        if (Land(i)->IsOwned() && Land(i)->IsInside(position))
            return true;
    return false;
}

void TGameLandSystem::ResetOwnership()
{
    for (int i = 0; i < GetGameLandCount(); ++i)
    {
        TGameLand* land = Land(i);
        // The owned bit is cleared, then set from the start bit: 0x402 becomes 0x2, 0x1 becomes
        // 0x401, and 0x403 stays as it is.
        land->Flags = (land->Flags & ~uint32_t(kLandOwned)) | ((land->Flags & kLandOwnedAtStart) ? uint32_t(kLandOwned) : 0u);
    }
}

void TGameLandSystem::ClearOwnership()
{
    for (int i = 0; i < GetGameLandCount(); ++i)
        Land(i)->Flags &= ~uint32_t(kLandOwned);
}

void TGameLandSystem::CheckAllLandsOwned()
{
    for (int i = 0; i < GetGameLandCount(); ++i)
        if (!Land(i)->IsOwned())
            return;
    const TName level = __GetLoadedLevel();
    TName name;
    for (const TLevelAchievement& entry : kLevelAchievements)
        if (entry.level == level)
            name = entry.achievement;
    if (name.IsEmpty())
        return;
    TAchievement* achievement = gAchievementSystem.LookupAchievement(name);
    // Buying calls this again whenever the player completes the set after a sale, so an
    // achievement already held ends it before the award and the counter.
    if (!achievement || gAchievementSystem.IsAchieved(name))
        return;
    gAchievementSystem.Award(achievement, 0);
    gAchievementSystem.AddCounter(achievement->counter, 1.0f);
}

void TGameLandSystem::DrawOutlines()
{
    if (!gGamePlay->IsAdministrationActive())
        return;
    TGameLand* selected = gGameInterface->GetAdminSelectedLand();
    const TVector offset(0.0f, 1.0f, 0.0f, 0.0f);
    auto strip = [&](TGameLand* land, uint32_t color) {
        const int count = land->OutlineCount();
        if (count > 0)
            gGameSystems->DrawOutlineStrip(count, land->aOutline, color, offset, 100.0f, 0.4f, 1);
    };
    // The strips go out in the order not owned, owned, selected, so the selected plot's border is
    // drawn after those of its neighbours.
    for (int i = 0; i < GetGameLandCount(); ++i)
        if (!Land(i)->IsOwned() && Land(i) != selected)
            strip(Land(i), kColorNotOwned);
    for (int i = 0; i < GetGameLandCount(); ++i)
        if (Land(i)->IsOwned() && Land(i) != selected)
            strip(Land(i), kColorOwned);
    if (selected)
        strip(selected, selected->IsOwned() ? kColorSelectedOwned : kColorSelected);
}

// Walks the plot array, so it has to run while the level's records still exist, as in the
// manager's OnClusterClear.
void TGameLandSystem::ReleaseLevel()
{
    for (int i = 0; i < GetGameLandCount(); ++i)
        Land(i)->Name.Release();
}
