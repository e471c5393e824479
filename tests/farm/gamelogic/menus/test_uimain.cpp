// The menu object, the menu screen, the depth indicators, the slides, menu buttons, the image map
// and the menu state in the game logic manager's section.

#include <cstring>
#include <vector>

#include "core/system/core.h"
#include "core/system/timer.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/play_fixture.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/game_links.h"
#include "menu_fixture.h"

using namespace menutest;

namespace
{
// Closing the menus asks the game whether a tutorial runs: every test of this program runs with the
// game frame installed.
::testing::Environment* const sFrame = ::testing::AddGlobalTestEnvironment(new TGameFrameEnvironment);

// Appends a text to the services' call list when an event fires.
struct TEventNote
{
    // Borrowed, not owned. The tests point it at services.calls, so event texts and service calls
    // land in one list and their relative order can be checked.
    std::vector<std::string>* calls;
    std::string text;
    // For the text "panel" the note also records the menu screen flag as it stands at the moment
    // the event fires. That is how a test can tell whether the flag was set before or after the
    // panel was shown.
    int Note(UX::TControl*, void*)
    {
        calls->push_back(text + (text == "panel" ? (IsMenuScreenShown() ? " flag 1" : " flag 0") : ""));
        return 0;
    }
};

TEST_F(MenuTest, ShowMenuScreenPausesThenShowsLayerAndPanelThenSetsTheFlag)
{
    // The game starts with the menu screen on, so the flag is cleared first. Otherwise the check
    // that ShowMenuScreen sets it would pass without the call doing anything.
    gUIMain.menuScreen = 0;
    UX::TControl* layer = gUIMain.mainMenu.Layer();
    UX::TControl* panel = gUIMain.mainMenu.Panel();
    // Both controls start hidden, and the notes are attached only after that, so whatever the list
    // holds comes from ShowMenuScreen alone.
    layer->Hide(1);
    panel->Hide(1);
    TEventNote layerNote{&services.calls, "layer"}, panelNote{&services.calls, "panel"};
    layer->ShowEvent.Add(&layerNote, &TEventNote::Note);
    panel->ShowEvent.Add(&panelNote, &TEventNote::Note);
    UX::TControl* chat = gUIMain.chatDialog.Form();

    ShowMenuScreen();

    // The list fixes the whole order: cursor, pause, layer, panel. "flag 0" on the last entry
    // proves that the flag is still clear while the panel's show event runs, so it is set only
    // after both are shown.
    EXPECT_EQ(services.calls, (std::vector<std::string>{"cursor 1", "pause", "layer", "panel flag 0"}));
    EXPECT_TRUE(IsMenuScreenShown());
    EXPECT_TRUE(IsMenuScreenVisible());
    // A control that is fading out keeps kVisible and carries kHiding as well, so either a clear
    // kVisible or a set kHiding counts as leaving.
    EXPECT_TRUE(!(chat->Flags & UX::kVisible) || (chat->Flags & UX::kHiding)) << "the chat overlay leaves";
    // The navigation depth is not touched.
    EXPECT_EQ(gUIMain.mainMenu.Control(TUIMainMenu::kDepthIndicator1)->Flags & (UX::kFocused | UX::kPressed), 0u);
}

TEST_F(MenuTest, HideMenuScreenHidesTheLayerReleasesTheCursorResumesAndLetsTheTutorialKeepItsCursor)
{
    ASSERT_TRUE(IsMenuScreenShown()) << "the game starts on the menu screen";
    HideMenuScreen();
    // The cursor is released before the game resumes, and the tutorial is asked last, so that its
    // wish for a cursor is not overwritten by the release.
    EXPECT_EQ(services.calls, (std::vector<std::string>{"cursor 0", "resume", "tutorial"}));
    EXPECT_FALSE(IsMenuScreenShown());
    UX::TControl* layer = gUIMain.mainMenu.Layer();
    EXPECT_TRUE(!(layer->Flags & UX::kVisible) || (layer->Flags & UX::kHiding));
}

// Against the game logic manager itself: the clock of a multiplayer game keeps running under the
// menu, and closing the menu always puts the game time factor back to 1.
TEST_F(MenuTest, GameClockUnderTheMenuScreen)
{
    TTimer timer;
    TTimer* savedTimer = gTimer;
    // The global timer is swapped for a local one, so the time factors read below are changed by
    // this test only. Each global replaced here has to be put back before the locals go out of
    // scope.
    gTimer = &timer;
    TSessionMethods* savedSession = gSession.Get();
    gSession.Install(&__GameSession());
    // Without a services object the menu calls go to the real game logic manager, which is what
    // this test measures.
    SetMenuServices(nullptr);

    {
        // The multiplayer session lasts for this block only. The second ShowMenuScreen below
        // therefore runs outside it and does stop the clock: factor 0 instead of 1.
        TSessionScope session(1);
        ShowMenuScreen();
        EXPECT_EQ(timer.GetTimeFactor(), 1.0f) << "multiplayer: the clock runs";
    }
    ShowMenuScreen();
    EXPECT_EQ(timer.GetTimeFactor(), 0.0f);
    HideMenuScreen();
    EXPECT_EQ(timer.GetTimeFactor(), 1.0f);
    // A factor of 0.25 is neither the paused nor the normal value. Hiding the menu again must
    // still give 1, which shows that closing sets the factor outright and does not bring back an
    // earlier one.
    timer.SetTimeScale(TName("Game"), 0.25f);
    HideMenuScreen();
    EXPECT_EQ(timer.GetTimeFactor(), 1.0f);

    gSession.Install(savedSession);
    // The saved timer returns before ResumeGame is called, so that the final resume works on the
    // timer the other tests use and not on the local one about to be destroyed.
    gTimer = savedTimer;
    gGameLogicManager->ResumeGame();
}

TEST_F(MenuTest, DepthIndicatorsShowTheNavigationDepth)
{
    TUIMainMenu& menu = gUIMain.mainMenu;
    UX::TControl* indicators[2] = {menu.Control(TUIMainMenu::kDepthIndicator1), menu.Control(TUIMainMenu::kDepthIndicator2)};
    // Reads the state each indicator is heading for: the target while a transition runs, otherwise
    // the current state. The checks therefore need no waiting for animations to end.
    auto looks = [&] {
        std::vector<int> states;
        for (UX::TControl* c : indicators)
            states.push_back(c->TargetState == UX::kStateNone ? c->State : c->TargetState);
        return states;
    };
    // Depth selects one look for both indicators together: 1 is focused, 2 is pressed and 0 is
    // normal.
    menu.SetMenuDepth(1);
    EXPECT_EQ(looks(), (std::vector<int>{UX::kStateFocused, UX::kStateFocused}));
    menu.SetMenuDepth(2);
    EXPECT_EQ(looks(), (std::vector<int>{UX::kStatePressed, UX::kStatePressed}));
    EXPECT_EQ(indicators[0]->Flags & UX::kFocused, 0u) << "pressed clears the selected flag";
    // Depths outside 0 to 2 are ignored and not clamped. After depth 2 both 3 and -1 leave the
    // pressed look; clamping -1 to 0 would have shown normal.
    menu.SetMenuDepth(3);
    EXPECT_EQ(looks(), (std::vector<int>{UX::kStatePressed, UX::kStatePressed})) << "no such depth";
    menu.SetMenuDepth(-1);
    EXPECT_EQ(looks(), (std::vector<int>{UX::kStatePressed, UX::kStatePressed}));
    menu.SetMenuDepth(0);
    EXPECT_EQ(looks(), (std::vector<int>{UX::kStateNormal, UX::kStateNormal}));
    EXPECT_EQ(indicators[1]->Flags & (UX::kFocused | UX::kPressed), 0u);
}

// A first-level menu and a second-level menu of the test's own, with a list they keep.
class TFirstMenu : public TUIMenu<2>
{
public:
    // Two control slots: 0 holds the form and 1 the back button.
    TFirstMenu() : TUIMenu<2>("TFirstMenu") {}
    // Slot 1 has to be filled before this runs, because the button is looked up here and the
    // handler is bound to the control found.
    void OnInitialize() override { BindMenuButton(Control(1), this, &TFirstMenu::OnBack); }
    int OnBack(UX::TControl*, void*)
    {
        ++backs;
        BackToMainMenu(this);
        return 0;
    }
    int backs = 0;
    // Stands in for a menu's own data. Nothing in this class changes it, so any difference after a
    // slide would come from the menu code.
    std::vector<int> list;
};

TEST_F(MenuTest, SlidesSetTheHideOffsetAndTheDepth)
{
    TFirstMenu first, second;
    // Each form gets a style under its own name, because a slide writes the hide offset into the
    // form's style and the test reads the two offsets separately.
    state.AddStyle("FirstForm");
    state.AddStyle("SecondForm");
    UX::TControl* firstForm = Make<UX::TForm>("First", 0, 0, 800, 600, screen);
    UX::TControl* secondForm = Make<UX::TForm>("Second", 0, 0, 800, 600, screen);
    firstForm->ApplyStyle(TName("FirstForm"));
    secondForm->ApplyStyle(TName("SecondForm"));
    first.aControl[0].pControl = firstForm;
    first.aControl[1].pControl = Make<UX::TButton>("Back", 0, 0, 100, 40, firstForm);
    second.aControl[0].pControl = secondForm;
    // Only the first menu is initialised. The second has no button in slot 1 and serves just as
    // the owner of a form to slide.
    first.OnInitialize();
    UX::TControl* indicator = gUIMain.mainMenu.Control(TUIMainMenu::kDepthIndicator1);

    gUIMain.mainMenu.OpenFirstLevelMenu(firstForm);
    EXPECT_TRUE(firstForm->Flags & UX::kVisible);
    EXPECT_TRUE(indicator->Flags & UX::kFocused);
    first.list = {1, 2, 3};

    // Going forward sends the form out to the left, hence the negative offset, and raises the
    // depth from 1 to 2, which the indicator shows as pressed.
    SlideMenuOutForward(&first);
    EXPECT_EQ(firstForm->pStyle->aTransition[UX::kStateHidden].Offset.x, -1920.0f);
    EXPECT_TRUE(indicator->Flags & UX::kPressed);
    secondForm->Show(0);
    // Going back sends the form out to the right with the opposite sign and lowers the depth to 1,
    // so the indicator is focused again.
    SlideMenuOutBack(&second);
    EXPECT_EQ(secondForm->pStyle->aTransition[UX::kStateHidden].Offset.x, 1920.0f);
    EXPECT_TRUE(indicator->Flags & UX::kFocused);
    firstForm->Show(0);
    EXPECT_EQ(first.list, (std::vector<int>{1, 2, 3})) << "a menu left forward keeps its own state";

    // The back button of a first-level menu: its click slides out right, depth 0, the panel back.
    gUIMain.mainMenu.Panel()->Hide(1);
    // The click reaches OnBack through the binding made in OnInitialize, and OnBack calls
    // BackToMainMenu. The panel was hidden just before, so its visibility at the end is the work
    // of that call.
    first.Control(1)->ClickEvent.Fire(first.Control(1), nullptr);
    EXPECT_EQ(first.backs, 1);
    EXPECT_EQ(firstForm->pStyle->aTransition[UX::kStateHidden].Offset.x, 1920.0f);
    EXPECT_EQ(indicator->Flags & (UX::kFocused | UX::kPressed), 0u);
    EXPECT_TRUE(gUIMain.mainMenu.Panel()->Flags & UX::kVisible);
}

TEST_F(MenuTest, MenuButtonsActOnClickTakeTheFocusOnPointerEnterAndBindOnce)
{
    TFirstMenu menu;
    UX::TControl* form = Make<UX::TForm>("First", 0, 0, 800, 600, screen);
    auto* back = Make<UX::TButton>("Back", 0, 0, 100, 40, form);
    form->Flags |= UX::kTabStop;
    menu.aControl[0].pControl = form;
    menu.aControl[1].pControl = back;
    menu.OnInitialize();
    // Initialising twice is deliberate: binding the same object and method again must not add a
    // second entry, or one click would act twice.
    menu.OnInitialize();
    EXPECT_EQ(back->ClickEvent.aList[0].count, 1) << "a handler bound twice stays once";
    EXPECT_EQ(back->MouseEnterEvent.aList[0].count, 1);
    UX::TMouse mouse = Mouse(10, 10);
    back->MouseEnterEvent.Fire(back, &mouse);
    EXPECT_EQ(state.GetFocus(), back);
    EXPECT_EQ(menu.backs, 0) << "entering does not act";
    back->ClickEvent.Fire(back, &mouse);
    EXPECT_EQ(menu.backs, 1);
}

TEST(MenuPrototype, IsBuiltWithoutAnInstanceNumber)
{
    // The count is taken before the prototype is first asked for here, so building it must leave
    // the count as it was. The sequence of -1 marks an object that took no number.
    const int before = UX::TInstance::GetInstanceCount();
    TFirstMenu* prototype = GetMenuPrototype<TFirstMenu>();
    EXPECT_EQ(prototype->sequence, -1);
    EXPECT_EQ(GetMenuPrototype<TFirstMenu>(), prototype);
    EXPECT_EQ(UX::TInstance::GetInstanceCount(), before);
    // Registration must be open again after the prototype is built, or menus created later would
    // get no number either.
    EXPECT_FALSE(UX::TInstance::IsRegistrationClosed());
    // The menus of the menu object are registered, named after their classes.
    EXPECT_GE(gUIMain.messageDialog.sequence, 0);
    EXPECT_EQ(gUIMain.messageDialog.layoutName, TName("TUIMessageDialog"));
    EXPECT_EQ(gUIMain.messageDialog.instanceName, TName("Default"));
    EXPECT_EQ(gUIMain.mainMenu.layoutName, TName("TUIMainMenu"));
    EXPECT_LT(gUIMain.messageDialog.sequence, gUIMain.mainMenu.sequence) << "the message dialog comes first";
}

TEST_F(MenuTest, ImageMapAddsMissingNamesWithZeroUpToItsSize)
{
    TLogCapture log;
    EXPECT_EQ(gUIMain.FindImageSlot(TName("ui.tractor")), 0);
    EXPECT_EQ(gUIMain.imageMap.GetCount(), 1);
    EXPECT_EQ(gUIMain.imageMapChanged, 1);
    // A value other than 0 and a cleared change mark separate a plain lookup from an insertion,
    // which would return 0 and set the mark to 1.
    gUIMain.imageMap[0].value = 3;
    gUIMain.imageMapChanged = 0;
    EXPECT_EQ(gUIMain.FindImageSlot(TName("ui.tractor")), 3);
    EXPECT_EQ(gUIMain.imageMapChanged, 0) << "a known name changes nothing";
    EXPECT_EQ(gUIMain.GetImage(TName("ui.tractor")), nullptr) << "the game has no image 3";

    char name[32];
    // Starts at 1 because ui.tractor already takes one entry. The loop adds kImageMapSize - 1
    // names and fills the map exactly.
    for (int i = 1; i < kImageMapSize; ++i)
    {
        snprintf(name, sizeof(name), "ui.image.%d", i);
        gUIMain.FindImageSlot(TName(name));
    }
    EXPECT_EQ(gUIMain.imageMap.GetCount(), kImageMapSize);
    // With the map full an unknown name yields 0, the same value as a fresh entry, but nothing is
    // added and one error is logged.
    EXPECT_EQ(gUIMain.FindImageSlot(TName("ui.one.too.many")), 0);
    EXPECT_EQ(gUIMain.imageMap.GetCount(), kImageMapSize);
    EXPECT_EQ(log.Count("TUIMain::FindImageSlot(): error: 'ui.one.too.many'"), 1);
}

TEST_F(MenuTest, StateGoesThroughTheGameLogicSectionFieldByField)
{
    gUIMain.FindImageSlot(TName("ui.a"));
    gUIMain.FindImageSlot(TName("ui.b"));
    // The 7 shows later that the entry was restored. Had ui.b been lost, looking it up would add
    // it anew with 0.
    gUIMain.imageMap[gUIMain.imageMap.Find(TName("ui.b"))].value = 7;
    gUIMain.menuScreen = 0;
    void* data = nullptr;
    int size = 0;
    ASSERT_EQ(gGameLogicManager->GetSection(3, &data, &size), 0);
    ASSERT_EQ(size, int(kMenuInterfaceSize));
    // The bytes are copied because the pointer belongs to the manager, and the live state is
    // changed before they are put back.
    std::vector<uint8_t> saved(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);

    const UX::TControl* panel = gUIMain.mainMenu.Panel();
    // Both saved fields are moved away from their saved values, so the restore has something to
    // bring back.
    gUIMain.imageMap.Clear();
    gUIMain.menuScreen = 1;
    ASSERT_EQ(gGameLogicManager->SetSection(3, saved.data(), size), 0);
    EXPECT_EQ(gUIMain.menuScreen, 0);
    ASSERT_EQ(gUIMain.imageMap.GetCount(), 2);
    EXPECT_EQ(gUIMain.FindImageSlot(TName("ui.b")), 7);
    EXPECT_EQ(gUIMain.mainMenu.Panel(), panel) << "the live menus are not overwritten";
    EXPECT_EQ(gUIMain.messageDialog.layoutName, TName("TUIMessageDialog"));

    // A section without a menu state, or with a count beyond the map, is refused; the state stays.
    TLogCapture log;
    std::vector<uint8_t> zero(size_t(size), 0);
    EXPECT_EQ(gUIMain.RestoreState(zero.data(), size), 1);
    std::vector<uint8_t> bad = saved;
    const int32_t count = kImageMapSize + 1;
    // The entry count is the four-byte integer at offset 8 of the section. One more than the map
    // can hold is the smallest count that must be refused.
    memcpy(bad.data() + 8, &count, 4);
    EXPECT_EQ(gUIMain.RestoreState(bad.data(), size), 1);
    EXPECT_EQ(gUIMain.RestoreState(saved.data(), 100), 1);
    // One error for each refused call: the zeroed section, the count too large, and the size of
    // 100 bytes.
    EXPECT_EQ(log.Count("TUIMain::RestoreState(): error:"), 3);
    EXPECT_EQ(gUIMain.imageMap.GetCount(), 2);
    EXPECT_EQ(gUIMain.menuScreen, 0);
}
}  // namespace
