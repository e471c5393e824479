// The showroom window's test world: the showroom test world with the window's controls made in code
// in the window's control order.
#pragma once

#include <memory>

#include "farm/gamelogic/showroom/showroomwindow.h"
#include "showroom_fixture.h"
#include "ux/controls/ux.control.form.h"
#include "ux/controls/ux.control.scroller.h"
#include "ux/ux_fixture.h"

namespace showroomtest
{
// Builds the showroom window and its money window in memory, with controls made in code in place
// of a loaded layout. SetUp creates both windows, links them with the room, lets Controls fill
// their slots and then calls OnInitialize, which has to come last because it works on the bound
// controls. Make creates a control, and Slot also binds it to the window. Tests stock the room
// with ItemWith, fire clicks with Click, and read results through C, TextOf, Showing and Enabled.
// The upgrade room's fixture builds on this class and reuses its screen and Make.
class ShowRoomWindowTest : public ShowRoomTest
{
protected:
    void SetUp() override
    {
        ShowRoomTest::SetUp();
        g->status.money = 100000.0f;
        // The registration flag is forced on while the two windows are constructed and restored
        // right after, so the change does not reach the controls and later steps.
        const bool closed = gUXManager->registrationClosed;
        gUXManager->registrationClosed = true;
        window = std::make_unique<TShowRoomWindow>();
        money = std::make_unique<TShowRoomMoneyWindow>();
        gUXManager->registrationClosed = closed;
        // These are plain pointers without ownership. The unique pointers below own the windows,
        // and TearDown releases them before the base goes down.
        window->pShowRoom = &room;
        window->pMoney = money.get();
        room.pWindow = window.get();
        Controls();
        window->OnInitialize();
    }
    void TearDown() override
    {
        window.reset();
        money.reset();
        ShowRoomTest::TearDown();
    }
    template <class T = UX::TControl>
    T* Make(const char* name, float x, float y, float width, float height, UX::TControl* parent)
    {
        return ux.Make<T>(name, x, y, width, height, parent);
    }
    template <class T = UX::TControl>
    T* Slot(int slot, const char* name, float x, float y, float width, float height, UX::TControl* parent)
    {
        T* control = Make<T>(name, x, y, width, height, parent);
        // The slot stores a raw pointer beside the control tree. Binding the same slot twice would
        // silently replace the first control in the window, although that control would stay in
        // the tree.
        window->aControl[slot].pControl = control;
        return control;
    }
    void Controls()
    {
        screen = Make("Screen", 0, 0, 1920, 1200, nullptr);
        UX::TForm* root = Slot<UX::TForm>(TShowRoomWindow::kRoot, "ShowRoomWindow", 0, 0, 1920, 1200, screen);
        UX::TControl* frame = Slot(TShowRoomWindow::kFilterFrame, "FilterFrame", 0, 0, 400, 1000, root);
        Slot<UX::TPanel>(TShowRoomWindow::kFilterScroll, "FilterScroll", 0, 0, 400, 1000, frame);
        auto* filterStacker = Slot<UX::TSimpleStacker>(TShowRoomWindow::kFilterStacker, "Filters", 0, 0, 400, 0, frame);
        // Kinds count from 1 while the slots count from the first group, hence the minus 1: kind 3
        // lands in kFilterGroup1 + 2.
        for (int kind = 1; kind <= 3; ++kind)
        {
            auto* group = Slot<UX::TMachineFilters>(TShowRoomWindow::kFilterGroup1 + kind - 1, "Group", 0, 0, 400, 40,
                                                    filterStacker);
            group->btnTitle = Make<UX::TButton>("Title", 0, 0, 400, 40, group);
            // The title is 40 units high, so the stacker at y = 49 starts 9 units below it.
            group->pStacker = Make<UX::TSimpleStacker>("Stacker", 0, 49, 400, 0, group);
            for (int i = 0; i < 4; ++i)
            {
                auto* button = Make<UX::TFilterMachineButton>("Filter", 0, 0, 400, 30, group->pStacker);
                button->button = Make<UX::TCheckBox>("Check", 0, 0, 30, 30, button);
                // The buttons start hidden, as does their group below, so whatever a test sees
                // showing was shown by the window's own code.
                button->Hide(1);
                button->Initialize();
                group->aButton[i] = button;
            }
            group->Hide(1);
            group->Initialize();
        }
        Slot<UX::TPanel>(TShowRoomWindow::kOptionsScroll, "OptionsScroll", 500, 0, 600, 800, root);
        Slot<UX::TLabel>(TShowRoomWindow::kName, "Name", 500, 0, 400, 60, root);
        Slot<UX::TLabel>(TShowRoomWindow::kDescription, "Description", 500, 60, 400, 100, root);
        Slot<UX::TButton>(TShowRoomWindow::kNext, "Next", 900, 900, 60, 40, root);
        Slot<UX::TButton>(TShowRoomWindow::kPrevious, "Previous", 500, 900, 60, 40, root);
        auto* options = Slot<UX::TMachineShopUpgrade>(TShowRoomWindow::kOptions, "Options", 500, 200, 400, 600, root);
        options->Stacker = Make<UX::TSimpleStacker>("OptionStacker", 0, 0, 400, 0, options);
        // The loop variable is a reference to the array's pointer, so the assignment fills
        // options->aButton itself. With a plain pointer copy the array would keep its old entries.
        for (auto*& colour : options->aButton)
        {
            colour = Make<UX::TColorRadioButton>("Colour", 0, 0, 400, 40, options->Stacker);
            colour->button = Make<UX::TShowRoomRadioButton>("Radio", 0, 0, 40, 40, colour);
            colour->imgColor = Make<UX::TPictureBox>("Swatch", 40, 0, 40, 40, colour);
            colour->lblPrice = Make<UX::TShowRoomMachineLabel>("Price", 300, 0, 100, 40, colour);
            colour->lblName = Make<UX::TShowRoomMachineLabel>("Name", 100, 0, 200, 40, colour);
            colour->Initialize();
        }
        // The upgrade boxes go into the same stacker after the colour buttons, so they follow them
        // in the stacker's child order.
        for (auto*& box : options->aBtnUpg)
        {
            box = Make<UX::TUpgradeCheckBox>("Upgrade", 0, 0, 400, 40, options->Stacker);
            box->button = Make<UX::TCheckBox>("Check", 0, 0, 40, 40, box);
            box->lblPrice = Make<UX::TShowRoomMachineLabel>("Price", 300, 0, 100, 40, box);
            box->lblName = Make<UX::TShowRoomMachineLabel>("Name", 100, 0, 200, 40, box);
            box->Initialize();
        }
        // The options control is initialized after its buttons and boxes exist and have been
        // initialized themselves.
        options->Initialize();
        Slot<UX::TLabel>(TShowRoomWindow::kPager, "Pager", 700, 900, 100, 40, root);
        Slot<UX::TLabel>(TShowRoomWindow::kPriceCaption, "PriceCaption", 500, 960, 100, 40, root);
        Slot<UX::TLabel>(TShowRoomWindow::kPrice, "Price", 600, 960, 200, 40, root);
        Slot<UX::TButton>(TShowRoomWindow::kBuy, "Buy", 800, 960, 100, 40, root);
        // The money panel hangs under the screen and not under the showroom form, so hiding the
        // form does not take it along. Its slots belong to the money window, which is why Slot,
        // bound to the showroom window, is not used here.
        UX::TControl* panel = Make("MoneyPanel", 1600, 0, 300, 80, screen);
        money->aControl[TShowRoomMoneyWindow::kPanel].pControl = panel;
        money->aControl[TShowRoomMoneyWindow::kMoney].pControl = Make<UX::TLabel>("Money", 0, 0, 200, 40, panel);
        screen->UpdateLayout(1);
    }
    // An item with options: {kind, price, name} in order.
    struct TOption
    {
        int kind;
        float price;
        const char* name;
    };
    // Options are appended in list order and optionCount grows with them, so the list must fit the
    // item's fixed options array. For example, two entries fill options[0] and options[1] and
    // leave the count at 2. Each option gets the same first colour whatever its kind.
    TMachineShopItem* ItemWith(const char* name, const char* category, float price, std::initializer_list<TOption> options)
    {
        TMachineShopItem* item = Item(name, category, "locaBrandX");
        item->price = price;
        item->optionCount = 0;
        for (const TOption& o : options)
        {
            TMachineShopOption& option = item->options[item->optionCount++];
            option.kind = o.kind;
            option.price = o.price;
            option.name = TName(o.name);
            option.colors[0] = 0xFF0000FFu;  // red
        }
        return item;
    }
    // Reads the text of a label or of a control with a text value. A key wins over the resolved
    // text, so a test compares against the key where one is set. Any other control type, and a
    // null text, give an empty string.
    static std::u16string TextOf(const UX::TControl* c)
    {
        const UX::TLocalization* text = nullptr;
        if (auto* label = dynamic_cast<const UX::TLabel*>(c))
            text = &label->text;
        else if (auto* value = dynamic_cast<const UX::TTextValueControl*>(c))
            text = &value->text;
        if (!text)
            return u"";
        // The key is widened byte by byte, which is right for ASCII keys.
        if (!text->key.IsEmpty())
            return std::u16string(text->key.GetString(), text->key.GetString() + strlen(text->key.GetString()));
        const char16_t* t = text->GetText();
        return t ? t : u"";
    }
    // A control that is still fading out keeps its visible flag, so the hiding flag is checked as
    // well. It counts as not showing from the moment hiding starts.
    static bool Showing(const UX::TControl* c) { return (c->Flags & UX::kVisible) && !(c->Flags & UX::kHiding); }
    static bool Enabled(const UX::TControl* c) { return c->Flags & UX::kEnabled; }
    UX::TControl* C(int slot) const { return window->Control(slot); }
    // Fires the event directly with the control as sender. No pointer position is involved, so
    // neither the layout nor the enabled flag is consulted here.
    void Click(UX::TControl* c) { c->ClickEvent.Fire(c, nullptr); }

    uxtest::TRecordingCanvas& canvas = ux.canvas;
    std::unique_ptr<TShowRoomWindow> window;
    std::unique_ptr<TShowRoomMoneyWindow> money;
    UX::TControl* screen = nullptr;
};
}  // namespace showroomtest
