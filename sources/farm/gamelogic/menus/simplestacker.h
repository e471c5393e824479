#pragma once
// The game's column layout for its HUD windows, and the groups that fold one.
//
// UX::TSimpleStacker lines its visible children up in a column (spacing above the first and
// between children; it ends at the bottom of its lowest child) and slides them to their places
// over the move duration when rows appear or vanish; its height follows the rows while they move,
// and its arranged event fires whenever its size changed (owners bind it to follow the height).
// Positions and sizes are the children's layout rectangles, in reference units.
//
// The groups (UX::TMachineActions, UX::TMachineFilters, UX::TStorageInfo) are a title button over a
// stacker: a click on the title folds or unfolds the stacker; a folded group is as high as its
// title, an unfolded one adds the stacker's height and 9 units.

#include <cstdint>

#include "core/system/templates/sarray.h"
#include "ux/controls/ux.control.button.h"
#include "ux/ux.core.h"

namespace UX
{
enum
{
    kClassSimpleStacker = 157,
    kClassMachineButton = 158,
    kClassMachineActions = 159,
    kClassFilterMachineButton = 172,
    kClassMachineFilters = 173,
    kClassStorageButton = 178,
    kClassStorageInfo = 179,
    kSimpleStackerItems = 128,
    kGroupSpacing = 9,
};

// Item states.
enum : int32_t
{
    kSimpleItemHidden = 0,
    kSimpleItemMoving = 2,
    kSimpleItemPlaced = 4,
};

class TSimpleStacker : public TControl
{
public:
    struct TItem
    {
        int32_t state;
        float startX, startY;
        float targetX, targetY;
        float width, height;
        float progress;
    };

    TSimpleStacker();
    ~TSimpleStacker() override;

    // Binds the shown and hidden events of the children present now.
    void Initialize() override;
    // Re-arranges when dirty and advances the moves.
    void Update(TMouse* mouse, float step, int changed) override;
    // Refused: the fatal error "unimplemented".
    void OnClone(TControl* source) override;

    // Lays the children out: 1 places them at once, 0 slides them. Nothing while the stacker is
    // not visible with its parents. Beyond 128 children the first 128 are arranged and the rest
    // hidden (logged).
    void Arrange(int immediate);
    int OnChildShownOrHidden(TControl* sender, void* argument);

    void _CheckRecord();
    void _Release();
    static TClassInfo* GetClassInfo();

public:
    SArray<TItem, kSimpleStackerItems, 0> aItem;
    float spacing;
    int32_t dirtyCount;
    TEventCallbackList ArrangedEvent;
    float moveDuration;
    int32_t _reserved;

private:
    void _TakeSize(float width, float height);
};
ONDA_STORED_LAYOUT(TSimpleStacker, 5460, aItem, 1320, spacing, 5420, dirtyCount, 5424, ArrangedEvent, 5428,
                   moveDuration, 5452, _reserved, 5456);

// A title button over a stacker with N buttons of the group's own.
template <int N>
class TStackerGroup : public TControl
{
public:
    TStackerGroup() : btnTitle(nullptr), pStacker(nullptr), aButton{}, expanded(1) {}

    // The title's click folds and unfolds; the group's layout follows the size rule.
    void Initialize() override
    {
        if (btnTitle)
            btnTitle->ClickEvent.Add(this, &TStackerGroup::OnTitleClick);
        UpdateSizeEvent.Add(this, &TStackerGroup::OnLayout);
    }
    int OnTitleClick(TControl* sender, void* argument);
    int OnLayout(TControl* sender, void* argument);

    TButton* btnTitle;
    TSimpleStacker* pStacker;
    TControl* aButton[N];
    int32_t expanded;
};

class TMachineActions : public TStackerGroup<16>
{
public:
    TMachineActions();
    void OnClone(TControl* source) override;
    void _CheckRecord();
    void _Release() { TControl::_Release(); }
    static TClassInfo* GetClassInfo();
};
ONDA_STORED_LAYOUT(TMachineActions, 1396, btnTitle, 1320, pStacker, 1324, aButton, 1328, expanded, 1392);

class TMachineFilters : public TStackerGroup<32>
{
public:
    TMachineFilters();
    void OnClone(TControl* source) override;
    void _CheckRecord();
    void _Release() { TControl::_Release(); }
    static TClassInfo* GetClassInfo();
};
ONDA_STORED_LAYOUT(TMachineFilters, 1460, btnTitle, 1320, pStacker, 1324, aButton, 1328, expanded, 1456);

class TStorageInfo : public TStackerGroup<1>
{
public:
    TStorageInfo();
    void OnClone(TControl* source) override;
    void _CheckRecord();
    void _Release() { TControl::_Release(); }
    static TClassInfo* GetClassInfo();
};
ONDA_STORED_LAYOUT(TStorageInfo, 1336, btnTitle, 1320, pStacker, 1324, aButton, 1328, expanded, 1332);
}  // namespace UX
