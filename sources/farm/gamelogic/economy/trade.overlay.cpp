// The trade overlay the game logic manager draws in every frame of play: the icons of the classes
// a storage takes around its screen point while the storage-info toggle is on, and with
// "gameplay_trade_debug" the boxes, lines and texts of items and storages; with
// "trade_storageitem_debug" a line from every nearby storage to each item it holds.
#include <cstdio>

#include "engine/system/command.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradeseams.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gameframe.h"
#include "farm/gamelogic/gamelogic.h"

ONDA_VARIABLE(trade_storageitem_debug, TVariableValue::Int(0), 0, "trade storage item debug") {}

namespace
{
constexpr float kIconRange = 20.0f;
constexpr float kIconFullRange = 10.0f;
constexpr float kIconSize = 32.0f;
constexpr int kIconsMax = 20;
constexpr float kParentTextRange = 50.0f;
constexpr float kLineSpacing = 16.0f;
constexpr float kItemLineRange = 200.0f;
constexpr float kFarmItemBox = 0.5f;
constexpr float kShopItemBox = 3.0f;

TDeferredVariable sTradeDebug("gameplay_trade_debug");
TDeferredVariable sStorageItemDebug("trade_storageitem_debug");

const TColor kFarmColor(0.0f, 1.0f, 0.0f, 1.0f);
const TColor kShopColor(1.0f, 0.0f, 0.0f, 1.0f);
const TColor kTextColor(1.0f, 1.0f, 1.0f, 1.0f);

// Icon offsets from the storage's screen point: a ring of up to 8 around it, then rows of 6 below.
void IconOffset(int index, int count, float* x, float* y)
{
    // The first four places lie 40 pixels straight above, right, below and left; the other four
    // are diagonals of 28 by 28, about 40 pixels away. These are icon centres, so half the icon
    // size is subtracted: index 0 starts at (-16, -56).
    static const float kRing[8][2] = {{0, -40}, {40, 0}, {0, 40}, {-40, 0}, {28, -28}, {28, 28}, {-28, 28}, {-28, -28}};
    if (count <= 8)
    {
        *x = kRing[index][0] - kIconSize * 0.5f;
        *y = kRing[index][1] - kIconSize * 0.5f;
        return;
    }
    // Each row is centred on its own icon count. With 10 icons, index 7 falls in row 1, column 1,
    // where 4 icons remain: x = (1 - 2) * 36 = -36 and y = 24 + 36 = 60.
    const int row = index / 6, column = index % 6;
    const int inRow = count - row * 6 < 6 ? count - row * 6 : 6;
    *x = (float(column) - float(inRow) * 0.5f) * (kIconSize + 4.0f);
    *y = 24.0f + float(row) * (kIconSize + 4.0f);
}

// A player in a vehicle is placed at the vehicle, since the range of the icons is measured from
// there. With neither a vehicle nor a body node the result is false, and Render draws no icons.
bool PlayerPosition(TVector* position)
{
    TGameLogicManager* m = gGameLogicManager;
    if (m->pVehicle)
    {
        *position = gGamePlay->GetMachinePosition(reinterpret_cast<TGameVehicle*>(m->pVehicle));
        return true;
    }
    TFPPlayer* player = reinterpret_cast<TFPPlayer*>(m->pPlayer);
    TNode* body = player ? player->GetBodyNode() : nullptr;
    if (!body)
        return false;
    *position = body->GetWorldMatrix().GetTranslation();
    return true;
}

bool IconStorage(const TTradeStorage* s)
{
    if (!s->IsActive() || !(s->flags & kStorageDisplay) || (s->flags & kStorageContainer))
        return false;
    // A nestable storage shows its icons only while it has a parent, any other storage only while
    // it has none.
    return (s->flags & kStorageNestable) ? s->pParentStorage != nullptr : s->pParentStorage == nullptr;
}

void DrawIcons(TTradeStorage* s, const TVector& player)
{
    TTradeDrawSeam* draw = gTradeSeams.draw;
    const TVector at = s->GetPosition();
    const float d = at.Distance(player);
    if (d > kIconRange)
        return;
    TVector screen;
    if (!draw->Project(at, &screen) || screen.z > 1.0f)
        return;
    TTexture* icons[kIconsMax];
    int count = 0;
    // Classes without a second icon are passed over and do not count, so the layout has no gaps.
    // The array size ends the search at 20 icons.
    for (int i = 0; i < s->aClassItem.count && count < kIconsMax; ++i)
        if (s->aClassItem[i] && s->aClassItem[i]->aIcon[1])
            icons[count++] = s->aClassItem[i]->aIcon[1];
    // Icons are opaque up to a distance of 10 and then fade linearly to nothing at 20; at 15 the
    // alpha is 0.5.
    const float fade = d <= kIconFullRange ? 1.0f : 1.0f - (d - kIconFullRange) / (kIconRange - kIconFullRange);
    for (int i = 0; i < count; ++i)
    {
        float x, y;
        IconOffset(i, count, &x, &y);
        draw->DrawImage(icons[i], screen.x + x, screen.y + y, screen.x + x + kIconSize, screen.y + y + kIconSize,
                        TColor(1.0f, 1.0f, 1.0f, fade));
    }
}

// A storage with fixed positions can hold one item per position; otherwise the general item limit
// is shown.
int ItemCapacity(const TTradeStorage* s)
{
    return s->HasPositions() ? s->GetPositionCount() : int(kStorageItems);
}

void StorageText(TTradeStorage* s, const TVector& camera)
{
    TTradeDrawSeam* draw = gTradeSeams.draw;
    char line[256];
    // The string may be null, which must not reach the %s of snprintf, so both texts replace it
    // with an empty one.
    const char* name = s->GetName().GetString();
    if (!s->pParentStorage)
    {
        snprintf(line, sizeof(line), "%s %.1f/%.1f (%d/%d)", name ? name : "", double(s->amount), double(s->capacity),
                 s->aItem.count, ItemCapacity(s));
        draw->DrawText3D(s->GetPosition(), kTextColor, line);
        return;
    }
    if (s->GetPosition().Distance(camera) > kParentTextRange)
        return;
    int rank = 0;
    TTradeStorage* top = s;
    // Counts the parents above the storage. The step limit ends the walk even if the parent links
    // form a loop.
    for (int steps = 0; top->pParentStorage && steps < kTradeChainLimit; ++steps)
    {
        top = top->pParentStorage;
        ++rank;
    }
    TVector screen;
    if (!draw->Project(s->pParentStorage->GetPosition(), &screen) || screen.z > 1.0f)
        return;
    snprintf(line, sizeof(line), "  %s %.1f/%.1f (%d/%d)", name ? name : "", double(s->amount), double(s->capacity),
             s->aItem.count, ItemCapacity(s));
    // The text hangs below the direct parent's screen point, one line of 16 pixels per nesting
    // level, so rank 2 is drawn 32 pixels down and does not cover the parent's own line.
    draw->DrawText(screen.x, screen.y + float(rank) * kLineSpacing, kTextColor, line);
}
}  // namespace

void TTradeSystem::Render()
{
    TGameLogicManager* m = gGameLogicManager;
    if (!m)
        return;
    TTradeDrawSeam* draw = gTradeSeams.draw;
    TVector player;
    if (m->iconToggle && PlayerPosition(&player))
        for (TTradeStorage* s = __FirstActiveStorage(); s; s = s->pActiveNext)
            if (IconStorage(s))
                DrawIcons(s, player);
    // The origin is the starting value handed to GetCameraPosition. The item lines further down
    // also require hasCamera, because their range test makes sense only with a real camera.
    TVector camera(0, 0, 0, 1);
    const bool hasCamera = draw->GetCameraPosition(&camera) != 0;
    if (sTradeDebug.GetValue().GetInt() != 0)
    {
        for (TTradeItem* item = static_cast<TTradeItem*>(m->active.tradeItems.head); item; item = item->pNext)
        {
            if (!item->pNode)
                continue;
            // This is half an edge: a farm item gets a box 1 unit wide, a shop item one 6 units
            // wide.
            const float half = item->ownedbyplayer ? kFarmItemBox : kShopItemBox;
            draw->DrawBox(item->pNode->GetWorldMatrix(), TVector(-half, -half, -half, 1.0f),
                          TVector(half, half, half, 1.0f), item->ownedbyplayer ? kFarmColor : kShopColor);
            draw->DrawCross(item->pNode->GetWorldMatrix().GetTranslation(), 0.5f, kTextColor);
            if (item->pAnimalControl)
                draw->DrawCross(gTradeSeams.animals->GetNewPos(item->pAnimalControl), 0.5f, kShopColor);
        }
        // This walks all storages, not the active list the icons use, so inactive ones that have a
        // node are drawn too.
        for (int i = 0; i < __StorageCount(); ++i)
        {
            TTradeStorage* s = __StorageAt(i);
            if (!s->pNode)
                continue;
            draw->DrawBox(s->pNode->GetWorldMatrix(), s->box.min, s->box.max, s->playerowned ? kFarmColor : kShopColor);
            StorageText(s, camera);
        }
    }
    if (sStorageItemDebug.GetValue().GetInt() != 0 && hasCamera)
        for (int i = 0; i < __StorageCount(); ++i)
        {
            TTradeStorage* s = __StorageAt(i);
            const TVector at = s->GetPosition();
            if (!s->pNode || at.Distance(camera) > kItemLineRange)
                continue;
            if (s->aItem.count == 0)
                draw->DrawText3D(at, kTextColor, "No items");
            // Items without a node have no place to draw to and are left out, though the storage's
            // item count still includes them.
            for (int k = 0; k < s->aItem.count; ++k)
                if (s->aItem[k]->pNode)
                    draw->DrawLine(at, s->aItem[k]->pNode->GetWorldMatrix().GetTranslation(), kTextColor);
        }
}
