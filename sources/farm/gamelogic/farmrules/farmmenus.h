#pragma once
// The farm rules on the circular world menu and in the game: the chicken coop's menu, a garden
// bed's menus and a maintenance object's repair question are trees of TCircularMenuItem made here
// and opened on the point's object; the points of the level lead to them:
//   - a point whose node is "CircularMenu_ChickenCoop" opens the coop's menu when pressed;
//   - a point of a garden bed or of a maintenance object (its `pMenu`) passes pointing at it
//     (info window shown), leaving it (hidden) and pressing it (the menu) to the object.
//   - a point of a trade object (a pipe, an unloading station, a storage) leads to it: the trade
//     interactions' listener opens the object's menu when it is pressed.
// TFarmServices answers the rules' calls (money, clock, messages, props, storages, windows) from the
// running game.

#include <memory>
#include <vector>

#include "core/system/name.h"
#include "farm/gamelogic/farmrules/chickencoop.h"
#include "farm/gamelogic/farmrules/garden.h"
#include "farm/gamelogic/farmrules/gardenmenu.h"
#include "farm/gamelogic/farmrules/maintenance.h"
#include "farm/gamelogic/menus/circularmenu.h"

// A menu tree of the farm rules: each item's entry name is kept by its `userValue`, so a choice is
// told by the names of the entry and of its parent even where the level has no description of
// that name.
class TFarmMenu : public TCircularMenuHandler
{
public:
    // A new tree with its root.
    TCircularMenuItem* Begin(TName description, TName text);
    TCircularMenuItem* Add(TCircularMenuItem* parent, TName description, TName text, int enabled);
    // Opens the tree on the object.
    void Open(void* data);
    bool IsOpenFor(const void* data) const;
    TName NameOf(const TCircularMenuItem* item) const;

    int OnSelect(void* data, TCircularMenuItem* item) override;
    // The choice of the entry under its parent (the root's name at the first level): the circular
    // menu's answer (kCircularStay when the handler opened another menu).
    virtual int Choose(void* data, TName parent, TName entry) = 0;

    TCircularMenuItem* Root() const { return pTree.get(); }

private:
    std::unique_ptr<TCircularMenuItem> pTree;
    // The tree before, kept until the next opens: a choice may open a menu while the ring still
    // holds the chosen item.
    std::unique_ptr<TCircularMenuItem> pRetired;
    std::vector<TName> aName;
    int reopened = 0;
};

// The listener of the level's points and the three menus.
class TFarmMenus : public TCircularMenuListener
{
public:
    int OnPoint(TCircularMenu* point, int event) override;
    // Listens to the circular menu (once).
    void Register();
    // The level's points lead to the garden beds, maintenance objects and trade objects on their
    // nodes (a point on the object's node, or below it; a bed or maintenance object takes one point).
    void LinkPoints(TCircularMenu* const* points, int pointCount);

    // The garden menu's rules and its three menus on the circular menu.
    TGardenMenu garden;
    class TGardenHandler : public TFarmMenu
    {
    public:
        int Choose(void* data, TName parent, TName entry) override;
    } gardenMenu;
    class TCoopHandler : public TFarmMenu
    {
    public:
        // The closed menu resets the coop's choice.
        void Release() override;
        int Choose(void* data, TName parent, TName entry) override;
    } coopMenu;
    class TRepairHandler : public TFarmMenu
    {
    public:
        int Choose(void* data, TName parent, TName entry) override;
    } repairMenu;

    bool listening = false;
};

extern TFarmMenus gFarmMenus;

// The chicken coop's node name.
extern const TName kChickenCoopPoint;

// A loaded level's farm rules: the garden menus built, the circular menu points linked, and the
// maintenance objects shown with the level started.
void __BindFarmRules();
