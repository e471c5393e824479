// The showroom's controls: the colour radio's exclusive checking and its one change event, the
// filter button's text inset, the clicks the controls pass to the windows, and the registration.

#include "engine/system/prototype.h"
#include "farm/gamelogic/showroom/showroomcontrols.h"
#include "farm/gamelogic/showroom/showroomwindow.h"
#include "farm/gamelogic/showroom/upgraderoomwindow.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux_fixture.h"

namespace
{
// All radios made by ColorButton report to the one `changes` log, so its count covers every colour
// button of a test and shows at once if an unexpected radio fires.
class ShowRoomControlsTest : public uxtest::UXTest
{
protected:
    void SetUp() override
    {
        UXTest::SetUp();
        screen = Screen();
    }
    // The radio and its log handler are in place before Initialize runs on the button. The class
    // is a template parameter so that the upgrade room's button is built in exactly the same way
    // and differs in nothing but its class.
    template <class T = UX::TColorRadioButton>
    T* ColorButton(UX::TControl* container, float y)
    {
        T* button = Make<T>("Color", 0, y, 200, 40, container);
        button->button = Make<UX::TShowRoomRadioButton>("Radio", 0, 0, 40, 40, button);
        button->button->CheckEvent.Add(&changes, &uxtest::TEventLog::Record);
        button->Initialize();
        return button;
    }
    static UX::TMouse Release() { return UX::TMouse{0, 1, 1, UX::kMouseLeftReleased}; }

    uxtest::TEventLog changes;
    UX::TControl* screen = nullptr;
};

TEST_F(ShowRoomControlsTest, ColourRadioIsExclusiveAmongColourButtonsWithOneEvent)
{
    UX::TControl* panel = Make("Panel", 0, 0, 400, 600, screen);
    UX::TColorRadioButton* colours[3] = {ColorButton(panel, 0), ColorButton(panel, 50), ColorButton(panel, 100)};
    // A part button of the upgrade room under the same container is of another class: left alone.
    auto* part = ColorButton<UX::TUpgradeRoomColorButton>(panel, 150);
    UX::TColorRadioButton* elsewhere = ColorButton(screen, 300);

    // Checks one radio of each group: the other class, the other container and the panel's own
    // colours. These calls may fire change events themselves, so the log is emptied before the
    // click that is measured.
    part->button->SetRadioChecked(1);
    elsewhere->button->SetRadioChecked(1);
    colours[0]->button->SetRadioChecked(1);
    changes.entries.clear();

    UX::TMouse click = Release();
    // Checking the third colour unchecks the first, and that radio loses its check silently. A
    // listener therefore hears of the new choice alone and need not sort out an event for the old
    // one.
    colours[2]->button->OnClick(&click);
    EXPECT_EQ(changes.Count(), 1) << "one change event, from the newly checked radio only";
    EXPECT_EQ(changes.entries[0].sender, colours[2]->button);
    EXPECT_FALSE(colours[0]->button->checked);
    EXPECT_FALSE(colours[1]->button->checked);
    EXPECT_TRUE(colours[2]->button->checked);
    EXPECT_TRUE(part->button->checked) << "not a colour button";
    EXPECT_TRUE(elsewhere->button->checked) << "another container";

    // The mouse click and the "$OnClick" action are two ways into the same radio. Both must leave
    // a checked radio as it is, for unchecking it would leave the group without a colour.
    colours[2]->button->OnClick(&click);
    colours[2]->button->OnAction(colours[2]->button, TName("$OnClick"));
    EXPECT_EQ(changes.Count(), 1) << "a checked radio clicked again changes nothing";
    EXPECT_TRUE(colours[2]->button->checked);

    // On an unchecked radio the action does what the click did: it moves the check from the third
    // colour to the second and adds one event, which makes two.
    colours[1]->button->OnAction(colours[1]->button, TName("$OnClick"));
    EXPECT_TRUE(colours[1]->button->checked);
    EXPECT_FALSE(colours[2]->button->checked);
    EXPECT_EQ(changes.Count(), 2);
}

// A change handler that checks the radio's state back and forth is not called again from inside.
TEST_F(ShowRoomControlsTest, ChangeEventIsNotReentered)
{
    UX::TControl* panel = Make("Panel", 0, 0, 400, 600, screen);
    UX::TColorRadioButton* a = ColorButton(panel, 0);
    // Changes the radio twice from inside its own change event. If those calls fired the event
    // again, the handler would call itself without end.
    struct TFlipper
    {
        UX::TShowRoomRadioButton* radio;
        int calls = 0;
        int OnChange(UX::TControl*, void*)
        {
            ++calls;
            radio->SetRadioChecked(0);
            radio->SetRadioChecked(1);
            return 0;
        }
    } flipper{a->button};
    // The log's handler was added by ColorButton and this one joins it, so both listen to the same
    // event and each must be called once.
    a->button->CheckEvent.Add(&flipper, &TFlipper::OnChange);
    a->button->SetRadioChecked(1);
    EXPECT_EQ(flipper.calls, 1);
    EXPECT_EQ(changes.Count(), 1);
    EXPECT_TRUE(a->button->checked);
}

TEST_F(ShowRoomControlsTest, FilterButtonTextStartsRightOfItsCheckBox)
{
    canvas.AddFont("Arial");
    auto* filter = Make<UX::TFilterMachineButton>("Filter", 100, 200, 300, 30, screen);
    UX::TTransitionStyle style;
    // The style names the font just added to the canvas, and only the normal state is filled in,
    // the state in which the filter is rendered here.
    style.aTransition[UX::kStateNormal].Font = TName("Arial");
    style.aTransition[UX::kStateNormal].FontSize = 18;
    filter->pStyle = &style;
    filter->SetText(UX::TLocalization::FromText(u"Tractors"));
    screen->UpdateLayout(1);
    filter->Render();
    const uxtest::TCall* text = canvas.Find("text");
    ASSERT_NE(text, nullptr);
    // The text starts 54 right of the frame and 1 above it, while its right edge stays at the
    // frame's. rect[2] is an edge and not a width: a frame at x 100 and 300 wide gives 154 to 400.
    EXPECT_FLOAT_EQ(text->rect[0], filter->FrameRect.x + 54);
    EXPECT_FLOAT_EQ(text->rect[1], filter->FrameRect.y - 1);
    EXPECT_FLOAT_EQ(text->rect[2], filter->FrameRect.x + filter->FrameRect.width);
    EXPECT_EQ(text->text, u"Tractors");
}

// The clicks go to the window whose layout was bound last (the window tests follow them there);
// with no window bound they change nothing but the control's own state.
TEST_F(ShowRoomControlsTest, ClicksWithNoBoundWindowChangeNothing)
{
    // The bound windows are static and outlive a single test. A window left bound would receive
    // the clicks below and make the test meaningless, so it stops here in that case.
    ASSERT_EQ(TShowRoomWindow::sBound, nullptr);
    ASSERT_EQ(TUpgradeRoomWindow::sBound, nullptr);
    auto* filter = Make<UX::TFilterMachineButton>("Filter", 0, 0, 300, 30, screen);
    filter->button = Make<UX::TCheckBox>("Check", 0, 0, 30, 30, filter);
    filter->Initialize();
    auto* row = Make<UX::TUpgradeRoomCheckBox>("Row", 0, 50, 300, 30, screen);
    row->btnCheck = Make<UX::TCheckBox>("Check", 0, 0, 30, 30, row);
    // Values that differ from the empty row's, so that the checks after Initialize prove a reset
    // and not just a default.
    row->price = 5;
    row->upgradeOrdinal = 3;
    row->Initialize();
    EXPECT_EQ(row->price, -1.0f) << "no upgrade in the row until the window fills it";
    EXPECT_EQ(row->upgradeOrdinal, 0);
    auto* options = Make<UX::TMachineShopUpgrade>("Options", 0, 100, 300, 300, screen);
    options->Stacker = Make<UX::TSimpleStacker>("Stacker", 0, 0, 300, 0, options);
    options->Initialize();

    // Fires the events by hand, as the controls would on a click or after arranging. The handlers
    // must cope with having no window, and the row must still be empty afterwards.
    filter->button->ClickEvent.Fire(filter->button, nullptr);
    row->btnCheck->ClickEvent.Fire(row->btnCheck, nullptr);
    options->Stacker->ArrangedEvent.Fire(options->Stacker, nullptr);
    EXPECT_EQ(row->price, -1.0f);
    EXPECT_EQ(row->upgradeOrdinal, 0);
}

TEST_F(ShowRoomControlsTest, NamesGoToTheirLabels)
{
    // SetName has two targets, the button's own text and its label, and both are checked.
    auto* colour = ColorButton(screen, 0);
    colour->lblName = Make<UX::TShowRoomMachineLabel>("Name", 50, 0, 100, 40, colour);
    colour->SetName(UX::TLocalization::FromText(u"Green"));
    EXPECT_EQ(std::u16string(colour->text.GetText()), u"Green");
    EXPECT_EQ(std::u16string(colour->lblName->text.GetText()), u"Green");

    // The copy is a bare object without a label, so OnClone is tested on the text value alone.
    UX::TColorRadioButton copy;
    copy.OnClone(colour);
    EXPECT_EQ(std::u16string(copy.text.GetText()), u"Green") << "a clone copies the text value";

    auto* upgrade = Make<UX::TUpgradeCheckBox>("Upgrade", 0, 50, 200, 40, screen);
    upgrade->lblName = Make<UX::TShowRoomMachineLabel>("Name", 50, 0, 100, 40, upgrade);
    upgrade->SetName(UX::TLocalization::FromText(u"Front loader"));
    EXPECT_EQ(std::u16string(upgrade->lblName->text.GetText()), u"Front loader");
}

TEST_F(ShowRoomControlsTest, ClassesAndManagersAreRegistered)
{
    // Managers are looked up by the short class name, while the class info carries the name with
    // its "UX::" prefix. The ids are fixed numbers with gaps between them, so a changed id fails
    // here.
    const struct
    {
        const char* name;
        int id;
    } classes[] = {{"TFilterMachineButton", 172},  {"TMachineFilters", 173},      {"TColorRadioButton", 174},
                   {"TMachineShopUpgrade", 175},   {"TShowRoomMachineLabel", 176}, {"TShowRoomRadioButton", 180},
                   {"TUpgradeCheckBox", 181},      {"TUpgradeRoomCheckBox", 200},  {"TUpgradeRoomColorButton", 201}};
    for (const auto& c : classes)
    {
        UX::TControlManager* manager = UX::TControlManager::Find(TName(c.name));
        // Stops the test at a missing manager, because the next lines read through the pointer.
        ASSERT_NE(manager, nullptr) << c.name;
        EXPECT_EQ(std::string(manager->classInfo->GetName()), std::string("UX::") + c.name);
        EXPECT_EQ(manager->classInfo->GetClassId(), c.id) << c.name;
    }
}
}  // namespace
