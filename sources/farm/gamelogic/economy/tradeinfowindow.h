#pragma once
// The item info window (layout instance "MarketInfoWindow"): what the player looks at on foot shows
// its class, its amount against its capacity, its price and its quality as three stars drawn over the
// window. The game's UI assembly holds the window; the player slot of the local player shows what
// it looks at in it.

#include "ux/ux.texture.h"

class TTradeItem;
namespace UX
{
class TControl;
}

class TItemInfoWindow : public UX::TInstanceSlots<4>
{
public:
    enum
    {
        kForm = 0,
        kClass = 1,
        kAmount = 2,
        kPrice = 3,
    };
    // The first star's place on the window and the step to the next one, in pixels.
    static constexpr float kStarX = 41.0f, kStarY = 62.0f, kStarStep = 30.0f;

    // The window the local player's look shows items in becomes this one.
    TItemInfoWindow();
    ~TItemInfoWindow() override;
    // Registers the draw callback on the window.
    void OnInitialize() override;

    // Shows the item (its class label set) and enables the window; null, a deer, or a player who may not
    // see it hides it and forgets the item.
    void Show(TTradeItem* item);
    // The window's draw callback: the amount and price labels and the stars.
    int OnDraw(UX::TControl* sender, void* argument);

    // The local player is on foot or in a vehicle and no dialog holds the interface.
    static bool MayShow();
    // The star image of a fill (0 empty, 1 half, 2 full): the interface's texture of that name drawn
    // whole, or null.
    static UX::TImage* StarImage(int fill);

    UX::TControl* Form() const { return aControl[kForm].pControl; }
    TTradeItem* pItem = nullptr;
};

// The window the item infos are shown in (the last one made), or null.
TItemInfoWindow* __ItemInfoWindow();
