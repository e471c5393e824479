// The buildings window: categories, the list of buildings and the chosen one's details.
#include "farm/gamelogic/placeables/buildingswindow.h"

#include <cstdio>

#include "core/system/log.h"
#include "engine/render/texture.h"
#include "engine/system/command.h"
#include "farm/gamelogic/administration/adminwindow.h"
#include "farm/gamelogic/placeables/buildingcontrols.h"
#include "farm/gamelogic/placeables/placeables.h"
#include "ux/controls/ux.control.scroller.h"
#include "ux/ux.text.h"

namespace
{
// Runs the buildings window: it lists the level's buildings by category, shows the chosen one's
// details and starts its placement. Show(1) refills the category buttons and lists every building,
// a category click rebuilds the list through CreateBuildingsList, and an entry click goes through
// ChooseEntry to the placeable object system. The entries vector links the two steps: position i
// in it belongs to entry control i, and its kind is the index of the object in the level. This
// pointer lets the console variable reach the window.
TBuildingsWindow* sWindow = nullptr;

// Builds a key from a format with one %s: "loca%s" and the name Barn give "locaBarn". Text beyond
// 159 characters is cut off.
TName Key(const char* format, TName name)
{
    char text[160];
    snprintf(text, sizeof(text), format, name.GetString());
    return TName(text);
}

// The interface's texture of that name, drawn whole in every state of the control (nothing when no
// texture has the name).
void SetPicture(UX::TControl* control, TName name)
{
    TTexture* texture = control && gTextureManager ? gTextureManager->FindTexture(name) : nullptr;
    if (!texture)
        return;
    UX::TImage image;
    image.SetTexture(texture);
    for (UX::TImage& state : control->aTransitionImage)
        state = image;
}
}  // namespace

std::vector<TBuildingEntry> ListBuildings(int category, TName* picture)
{
    const TPlaceableObjectSystem& s = gPlaceableObjectSystem;
    const TName general("ui.buildings.general");
    // Category numbers start at 1 because 0 stands for every building, so category 2 reads
    // categories[1].
    const TName chosen = category > 0 && category <= s.categories.count ? s.categories[category - 1] : TName();
    *picture = category > 0 ? Key("ui.buildings.%s", chosen) : general;
    std::vector<TBuildingEntry> out;
    for (int i = 0; i < s.GetObjectCount(); ++i)
    {
        const TPlaceableObject* object = s.GetObject(i);
        if (!object->listed || (category > 0 && object->category != chosen))
            continue;
        const TName own = object->category.GetValue() ? Key("ui.buildings.%s", object->category) : general;
        // The kind stays the index among all level objects, not among the listed ones, so
        // GetObject finds the right building even when others were skipped. In the full list each
        // entry has the picture of its own category; otherwise all share the list's picture.
        out.push_back({i, Key("loca%s", object->GetName()), category == 0 ? own : *picture});
    }
    return out;
}

TBuildingsWindow::TBuildingsWindow() : TUIMenu<28>("TUIBuildingsWindow")
{
    sWindow = this;
}

TBuildingsWindow::~TBuildingsWindow()
{
    // When a newer window has taken over the pointer, destroying the older one must not clear it.
    if (sWindow == this)
        sWindow = nullptr;
}


TBuildingsWindow* __BuildingsWindow()
{
    return sWindow;
}

void TBuildingsWindow::OnInitialize()
{
    for (int i = 0; i < kBuildingCategoryButtons; ++i)
        if (UX::TControl* button = Control(kFirstCategory + i))
        {
            // OnCategory reads this number back as the category to list.
            button->UserData = i;
            button->ClickEvent.Add(this, &TBuildingsWindow::OnCategory);
        }
    for (int i = 0; i < kBuildingEntries; ++i)
        if (UX::TControl* entry = Control(kFirstEntry + i))
            entry->ClickEvent.Add(this, &TBuildingsWindow::OnEntry);
    BindMenuButton(Control(kClose), this, &TBuildingsWindow::OnClose);
    if (UX::TControl* list = Control(kList))
    {
        list->MouseEnterEvent.Add(this, &TBuildingsWindow::OnListEnter);
        list->MouseLeaveEvent.Add(this, &TBuildingsWindow::OnListLeave);
    }
    FillCategories();
}

void TBuildingsWindow::FillCategories()
{
    const int count = gPlaceableObjectSystem.categories.count;
    for (int i = 0; i < kBuildingCategoryButtons; ++i)
    {
        UX::TControl* button = Control(kFirstCategory + i);
        if (i == 0)
            SetControlKey(button, TName("locaBuildingsAll"));
        else if (i <= count)
            SetControlKey(button, Key("loca%s", gPlaceableObjectSystem.categories[i - 1]));
        // Button 0 lists everything and always shows. With 3 categories, buttons 0 to 3 show and 4
        // to 7 are hidden; an eighth category would get no button.
        ShowOrHide(button, i <= count);
    }
}

void TBuildingsWindow::Show(int flag)
{
    UX::TControl* form = Form();
    if (flag)
    {
        visible = 1;
        if (form)
        {
            form->Show(0);
            form->Enable();
        }
        // The level's categories can have been gathered again since the last fill, so the labels
        // are renewed before the list is built.
        FillCategories();
        category = 0;
        CreateBuildingsList(0);
        return;
    }
    visible = 0;
    // Reset here so that IsListActive does not report a stale pointer when the window is shown
    // again without a leave event in between.
    pointerOverList = 0;
    ShowOrHide(form, 0);
    gPlaceableObjectSystem.CancelPlacement();
}

void TBuildingsWindow::CreateBuildingsList(int index)
{
    category = index;
    TName picture;
    entries = ListBuildings(index, &picture);
    SetPicture(Control(kListPicture), picture);
    // SetChecked fires no click event, so setting the buttons from here does not call back into
    // OnCategory.
    for (int i = 0; i < kBuildingCategoryButtons; ++i)
        if (auto* button = dynamic_cast<UX::TBuildingRadioButton*>(Control(kFirstCategory + i)))
            button->SetChecked(i == index ? 1 : 0);
    int shown = 0;
    for (int i = 0; i < kBuildingEntries; ++i)
    {
        UX::TControl* entry = Control(kFirstEntry + i);
        if (!entry)
            continue;
        if (i >= int(entries.size()))
        {
            ShowOrHide(entry, 0);
            continue;
        }
        // A building item takes label and picture on separate parts; another kind of control takes
        // both itself.
        auto* item = dynamic_cast<UX::TBuildingItem*>(entry);
        SetControlKey(item ? item->pButton : entry, entries[size_t(i)].label);
        SetPicture(item ? item->pItem : entry, entries[size_t(i)].picture);
        entry->UserData = entries[size_t(i)].kind;
        // Positions follow the count of shown entries, so a control absent from the layout leaves
        // no gap. The third shown entry sits at 2 x 60 = 120.
        entry->SetPosition(0.0f, float(shown) * kEntryHeight);
        ShowOrHide(entry, 1);
        ++shown;
    }
    if (entries.size() > size_t(kBuildingEntries))
        LogWarning("CreateBuildingsList", "%d buildings, the list shows the first %d", int(entries.size()),
                   int(kBuildingEntries));
    // Five shown entries give a content height of 300.
    const float height = float(shown) * kEntryHeight;
    if (auto* list = dynamic_cast<UX::TPanel*>(Control(kList)))
        list->SetContentHeight(height);
    LogMessage("CreateBuildingsList", "Full developer: %3.2f", double(height + 80.0f));
}

void TBuildingsWindow::ChooseEntry(int entry)
{
    // Guards against a click on an entry control that has no building in the current list.
    if (entry < 0 || entry >= int(entries.size()))
        return;
    const TPlaceableObject* object = gPlaceableObjectSystem.GetObject(entries[size_t(entry)].kind);
    const TName name = object->GetName();
    SetControlKey(Control(kTitle), Key("loca%s", name));
    SetControlKey(Control(kDescription), Key("loca%sDesc", name));
    if (UX::TControl* price = Control(kPrice))
    {
        char text[48];
        // The conversion to int drops the fraction, so 1250.75 shows as 1250. The text is plain
        // ASCII, which is why widening it character by character is enough.
        snprintf(text, sizeof(text), "Price: %d", int(object->basePrice));
        char16_t wide[48];
        int n = 0;
        for (; text[n]; ++n)
            wide[n] = char16_t(text[n]);
        wide[n] = 0;
        price->SetText(UX::TLocalization::FromText(wide));
    }
    SetPicture(Control(kPicture), Key("ui.buildings.%s.big", object->category));
    gPlaceableObjectSystem.StartPlacement(name);
}

int TBuildingsWindow::OnCategory(UX::TControl* sender, void*)
{
    CreateBuildingsList(int(sender->UserData));
    return 0;
}

int TBuildingsWindow::OnEntry(UX::TControl* sender, void*)
{
    // The sender is compared by pointer, which works for building items because they fire the
    // click with themselves as sender.
    for (int i = 0; i < kBuildingEntries; ++i)
        if (Control(kFirstEntry + i) == sender)
            ChooseEntry(i);
    return 0;
}

int TBuildingsWindow::OnClose(UX::TControl*, void*)
{
    // Hiding the window also cancels a placement in progress.
    Show(0);
    // The administration view goes back to its first tab with its panel shown.
    gAdministrationWindow.SelectTab(0);
    gAdministrationWindow.ShowTabWindow(1);
    return 0;
}

int TBuildingsWindow::OnListEnter(UX::TControl*, void*)
{
    pointerOverList = 1;
    return 0;
}

int TBuildingsWindow::OnListLeave(UX::TControl*, void*)
{
    pointerOverList = 0;
    return 0;
}

ONDA_VARIABLE(buildings_ui, TVariableValue::Int(1), 0, "Buildings User Interface")
{
    // Before a window has been made, the value has nothing to act on.
    if (TBuildingsWindow* window = __BuildingsWindow())
        window->Show(value.GetInt());
}
