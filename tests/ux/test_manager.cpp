// The UX manager: named actions by scope, the pointer and the buttons, the key queue, the font slots of
// the UX shader, the fader, the ux.show switch, the registration limits and its action-bearing section.

#include "core/stream/stream.h"
#include "engine/system/command.h"
#include "ux/controls/ux.control.button.h"
#include "manager_fixture.h"

using namespace UX;
using namespace uxtest;

namespace
{
// Logs the named actions a control executes (its ActionEvent), into a shared list of "control:action".
struct TActionLog
{
    int Record(TControl* sender, TName* action)
    {
        entries.push_back(std::string(sender->Name.GetString()) + ":" + action->GetString());
        return 0;
    }
    // The control keeps the address of this log, so no action may run on it once the log is gone.
    void Watch(TControl* control) { control->ActionEvent.Add(this, &TActionLog::Record); }
    std::vector<std::string> entries;
};

TEST_F(ManagerTest, NamedActionsApplyByTheirScope)
{
    TLayer* layer = AddLayer();
    TForm* a = AddForm("A", layer);
    TForm* b = AddForm("B", layer, 600, 100);  // B is the top form
    TButton* insideA = Make<TButton>("InsideA", 10, 10, 100, 30, a);
    TButton* insideB = Make<TButton>("InsideB", 10, 10, 100, 30, b);
    // The last argument is the scope. Both forms get the F2 and F3 actions under the same names,
    // so the log tells which form answered a key.
    a->AddAction(TName("Focused"), "F1", 1);
    a->AddAction(TName("Top"), "F2", 2);
    b->AddAction(TName("Top"), "F2", 2);
    a->AddAction(TName("Always"), "F3", 3);
    b->AddAction(TName("Always"), "F3", 3);
    // A is entered before B, and the manager goes through the forms in that order; the expected
    // lists below depend on it.
    BearActions(a);
    BearActions(b);
    TActionLog log;
    log.Watch(a);
    log.Watch(b);

    // Scope 1 runs only with the focus inside the form.
    insideB->SetFocus();
    // Key() only queues the press; the Frame() after it is what runs the actions.
    Key("F1");
    Frame(0, 0);
    EXPECT_TRUE(log.entries.empty());
    insideA->SetFocus();
    Key("F1");
    Frame(0, 0);
    EXPECT_EQ(log.entries, std::vector<std::string>{"A:Focused"});

    // Scope 2 only on the top form of a layer; scope 3 always, in the list's order.
    log.entries.clear();
    insideB->SetFocus();
    // Puts B on top explicitly, so the result does not rest on what focusing a control in A did to
    // the order of the forms.
    layer->BringToFront(b);
    Key("F2");
    Key("F3");
    Frame(0, 0);
    // The order follows the forms, not the keys. F2 was queued before F3, yet A:Always precedes
    // B:Top, because A is finished before B is looked at. A:Top is missing since A is not the top
    // form.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"A:Always", "B:Top", "B:Always"}));
    EXPECT_EQ(manager.busy, 1);  // a handled action keeps the UI busy

    // A hidden form's actions do not run.
    log.entries.clear();
    b->Hide(1);
    Key("F3");
    Frame(0, 0);
    EXPECT_EQ(log.entries, std::vector<std::string>{"A:Always"});
}

TEST_F(ManagerTest, KeyQueueKeepsSixteenEventsAFrame)
{
    TLayer* layer = AddLayer();
    TForm* form = AddForm("Form", layer);
    form->AddAction(TName("Last"), "F12", 3);
    BearActions(form);
    TActionLog log;
    log.Watch(form);
    for (int i = 0; i < 16; ++i)
        Key("F1");
    // No action is bound to F1, so the sixteen presses above only fill the queue.
    Key("F12");  // the 17th is dropped
    Frame(0, 0);
    EXPECT_EQ(manager.frameKeyCount, 16);
    EXPECT_TRUE(log.entries.empty());
    // The same key alone in the next frame does run the action. This shows that the press above
    // was lost to the full queue, not to a wrong binding, and that a frame empties the queue.
    Key("F12");
    Frame(0, 0);
    EXPECT_EQ(log.entries, std::vector<std::string>{"Form:Last"});
}

TEST_F(ManagerTest, FocusedButtonClicksOnSpaceAndEnter)
{
    TLayer* layer = AddLayer();
    TForm* form = AddForm("Form", layer);
    TButton* button = Make<TButton>("Ok", 10, 10, 100, 30, form);
    button->RegisterActions();
    TEventLog clicks;
    button->ClickEvent.Add(&clicks, &TEventLog::Record);
    Key("Space", ' ');
    Frame(0, 0);
    EXPECT_EQ(clicks.Count(), 0);  // without the focus
    button->SetFocus();
    Frame(0, 0);  // the manager takes the input focus
    for (const char* key : {"Space", "Enter"})
    {
        // Sent without the character that the first Space carried: the click comes from the key
        // itself.
        Key(key);
        Frame(0, 0);
    }
    // One click for each key. The Space pressed before the button had the focus is not kept and
    // replayed.
    EXPECT_EQ(clicks.Count(), 2);
}

TEST_F(ManagerTest, PressesOnEmptySpaceDropTheFocus)
{
    TLayer* layer = AddLayer();
    TForm* form = AddForm("Form", layer, 100, 100, 400, 300);
    TButton* first = Make<TButton>("First", 10, 10, 100, 30, form);
    TButton* second = Make<TButton>("Second", 10, 60, 100, 30, form);
    // Button positions are relative to the form at 100,100. Second therefore covers x 110 to 210
    // and y 160 to 190, and the press at 150,170 lands on it.
    layer->UpdateLayout(1);
    first->SetFocus();
    // A press on a focusable control moves the focus to it.
    Frame(150, 170, kMouseLeftHeld | kMouseLeftPressed);
    EXPECT_EQ(manager.GetFocus(), second);
    EXPECT_EQ(manager.pointerResult, kMouseTaken | kMouseButtonTaken);
    // Ends this press, so that the next one starts from a released button.
    Frame(150, 170, kMouseLeftReleased);
    // A press on the form's empty part or beside every form: nobody takes it, the focus goes.
    for (float x : {400.0f, 1500.0f})
    {
        // The form spans x 100 to 500 and y 100 to 400. At y 350, x 400 is inside it but below
        // both buttons, and x 1500 is beside it. The focus is set again each round so that there
        // is one to lose.
        second->SetFocus();
        Frame(x, 350, kMouseLeftHeld | kMouseLeftPressed);
        EXPECT_EQ(manager.GetFocus(), nullptr) << x;
        Frame(x, 350, kMouseLeftReleased);
    }
    EXPECT_EQ(manager.pointerResult, 0u);
    EXPECT_EQ(manager.busy, 0);
}

TEST_F(ManagerTest, BlockedFocusLevelFreezesTheButtons)
{
    TLayer* layer = AddLayer();
    TForm* form = AddForm("Form", layer);
    Make<TButton>("Ok", 10, 10, 100, 30, form);
    layer->UpdateLayout(1);
    Frame(150, 120, kMouseLeftHeld | kMouseLeftPressed);
    EXPECT_EQ(manager.mouse.buttons, kMouseLeftHeld | kMouseLeftPressed);
    EXPECT_EQ(manager.busy, int32_t(kMouseTaken | kMouseButtonTaken));
    // From here the manager leaves its button state as it was: neither the release nor the frame
    // with no buttons at all changes mouse.buttons.
    manager.active = 0;
    Frame(150, 120, kMouseLeftReleased);
    EXPECT_EQ(manager.mouse.buttons, kMouseLeftHeld | kMouseLeftPressed);
    Frame(150, 120, 0);
    EXPECT_EQ(manager.mouse.buttons, kMouseLeftHeld | kMouseLeftPressed);
    manager.active = 1;
    // The release has to be sent again, because the one given while blocked was not taken in.
    Frame(150, 120, kMouseLeftReleased);
    EXPECT_EQ(manager.mouse.buttons, kMouseLeftReleased);
    // The pointer is still over Ok, but with the button let go the UI no longer counts as busy.
    EXPECT_EQ(manager.busy, 0);
}

TEST_F(ManagerTest, CaptureGoesWhenItsFormIsNoLongerOnTop)
{
    TLayer* layer = AddLayer();
    TForm* form = AddForm("Form", layer);
    TButton* button = Make<TButton>("Ok", 10, 10, 100, 30, form);
    Frame(0, 0);
    manager.SetCapture(button);
    // A step of zero seconds: whether the capture stays depends on the order of the forms, not on
    // time passing.
    manager.UpdateManager(0.0f);
    EXPECT_EQ(manager.GetCapture(), button);
    AddForm("Other", layer);
    Frame(0, 0);
    // Set again after the frame, so that the loss checked below comes from this UpdateManager()
    // call. A newly added form goes on top, which puts Form under Other.
    manager.SetCapture(button);
    manager.UpdateManager(0.0f);
    EXPECT_EQ(manager.GetCapture(), nullptr);
}

TEST_F(ManagerTest, FontSlotsGoToTheMostUsedFontsThatFit)
{
    TTextureFont* four = canvas.AddFont("Four", 4);
    TTextureFont* three = canvas.AddFont("Three", 3);
    TTextureFont* one = canvas.AddFont("One", 1);
    struct TCase
    {
        // Each use is one GetFontSlot() call in the frame before the slots are given out.
        int uses[3];  // four, three, one
        int slot[3];  // -1: no slot
        int lastShaderSlot;
    };
    // Fonts are served by falling use, and each takes a run of slots as long as its number in
    // AddFont(). In the first case Four takes 0 to 3, Three would need 4 to 6 and is passed over,
    // and One still fits at 4. In the second, Three takes 0 to 2, Four would need 3 to 6, and One
    // gets 3. A font that does not fit does not stop the smaller ones after it.
    const TCase cases[] = {{{3, 2, 1}, {0, -1, 4}, 10}, {{2, 3, 1}, {-1, 0, 3}, 9}};
    TTextureFont* fonts[3] = {four, three, one};
    for (const TCase& c : cases)
    {
        // Two frames: the first takes the requests left, the second frees every slot.
        manager.AssignFontSlots();
        manager.AssignFontSlots();
        for (int f = 0; f < 3; ++f)
            for (int u = 0; u < c.uses[f]; ++u)
                EXPECT_EQ(manager.GetFontSlot(fonts[f]), -1);  // nothing bound before the frame
        // Forgets earlier bind calls, so that only those of the next assignment are counted.
        canvas.Clear();
        manager.AssignFontSlots();
        // These look-ups are requests too and would count for the next case, which is why each
        // case starts with two empty assignments.
        for (int f = 0; f < 3; ++f)
            EXPECT_EQ(manager.GetFontSlot(fonts[f]), c.slot[f]) << f;
        int last = -1;
        for (const TCall& call : canvas.calls)
            if (call.kind == "bind" && !call.text.empty())
                last = std::max(last, call.slot);
        // Font slots begin at shader slot 6: One's slot 4 is bound at 10 in the first case, and
        // its slot 3 at 9 in the second.
        EXPECT_EQ(last, c.lastShaderSlot);
    }
    EXPECT_EQ(manager.GetFontSlot(nullptr), -1);
}

TEST_F(ManagerTest, FaderUncoversInOneSecondAndFinishesOnce)
{
    TLayer* layer = AddLayer();
    // The fader sits on a second layer, above the one that holds the form.
    AddLayer()->AddEffect(&manager.fader);
    AddForm("Form", layer);
    TEventLog finished;
    manager.fader.completionEvent.Add(&finished, &TEventLog::Record);
    manager.fader.Start(kFaderUncovering);
    // Alpha falls from 1 to 0 over one second. After 0.5 s it is 0.5. The next step reaches 1.1 s,
    // where alpha stops at 0 and is drawn one last time. The third step finds the fader finished
    // and draws nothing.
    const float steps[] = {0.5f, 0.6f, 0.5f};
    const float alpha[] = {0.5f, 0.0f, -1.0f};  // -1: nothing drawn
    for (int i = 0; i < 3; ++i)
    {
        canvas.Clear();
        manager.fader.Update(steps[i]);
        Render();
        const TCall* fill = canvas.Find("fill");
        if (alpha[i] < 0)
        {
            EXPECT_EQ(fill, nullptr);
            continue;
        }
        ASSERT_NE(fill, nullptr) << i;
        EXPECT_NEAR(fill->color.a, alpha[i], 1e-5f);
        EXPECT_EQ(fill->color.r, 0.0f);
        EXPECT_FLOAT_EQ(fill->rect[2], 1920.0f);
        EXPECT_FLOAT_EQ(fill->rect[3], 1200.0f);
    }
    // Update() ran once more after the end, and the event did not fire again.
    EXPECT_EQ(finished.Count(), 1);
    EXPECT_EQ(finished.entries[0].argument, &manager.fader);
    EXPECT_FALSE(manager.fader.IsActive());
}

TEST_F(ManagerTest, ShowSwitchHidesTheUIWhileRoutingGoesOn)
{
    TLayer* layer = AddLayer();
    TForm* form = AddForm("Form", layer);
    // The background gives the form exactly one quad to draw, so the quad count tells whether the
    // UI was rendered.
    form->BackgroundImage.SetTexture(Texture("back", 4, 4));
    TButton* button = Make<TButton>("Ok", 10, 10, 100, 30, form);
    layer->UpdateLayout(1);
    TEventLog clicks;
    button->ClickEvent.Add(&clicks, &TEventLog::Record);
    TDeferredVariable show("ux.show");
    show.SetInt(0);
    Render();
    EXPECT_EQ(canvas.Count("quad"), 0);
    // Nothing is drawn at this point, yet a press and release over the button still make a click.
    Frame(150, 120, kMouseLeftHeld | kMouseLeftPressed);
    Frame(150, 120, kMouseLeftReleased);
    EXPECT_EQ(clicks.Count(), 1);
    // The switch is reached by name and is not a member of the fixture, so it is put back and not
    // left off.
    show.SetInt(1);
    Render();
    EXPECT_EQ(canvas.Count("quad"), 1);
}

TEST_F(ManagerTest, RegistrationBeyondTheTablesIsRefused)
{
    TLogCapture log;
    TControlManager* classes = TControlManager::Find(TName("TCheckBox"));
    // The same class is registered again and again: the table does not look for duplicates, so one
    // pointer is enough to fill it.
    for (int i = 0; i < kMaxControlManagers; ++i)
        ASSERT_EQ(manager.RegisterControlManager(classes), 0);
    EXPECT_EQ(manager.RegisterControlManager(classes), 1);
    EXPECT_EQ(manager.GetControlManagerCount(), kMaxControlManagers);
    EXPECT_TRUE(log.Contains("TUXManager::RegisterControlManager(): error: 'TCheckBox': 128 control classes are "
                             "registered already: refused"));
    TInstance probe("Probe");  // registered with the program's manager
    // RegisterInstance() returns the index it gave, or -1 when full, while
    // RegisterControlManager() returns 0 for success and 1 for refusal.
    for (int i = 0; i < kMaxInstances; ++i)
        ASSERT_EQ(manager.RegisterInstance(&probe), i);
    EXPECT_EQ(manager.RegisterInstance(&probe), -1);
    // A refused registration leaves the count at the limit, so nothing is written past the table.
    EXPECT_EQ(manager.GetInstanceCount(), kMaxInstances);
    EXPECT_TRUE(log.Contains("TUXManager::RegisterInstance(): error: 'Probe': 128 instances are registered already"));
}

TEST_F(ManagerTest, ActionBearingSectionIsTakenOnlyWhole)
{
    TLayer* layer = AddLayer();
    TForm* form = AddForm("Form", layer);
    TActionBearingList list{};
    list.count = 2;
    // Names the layer by class and index. Index 0 is the layer added above, which is what the
    // handle has to resolve to later.
    list.entries[0].handle = TClusterHandle(kClassLayer, 0);
    list.entries[0].pControl = reinterpret_cast<TControl*>(uintptr_t(0x1234));  // stored words mean nothing
    TLogCapture log;
    struct TCase
    {
        int size;
        int32_t count;
        bool taken;
    };
    // One byte too short, four bytes too long, a count one above the table, a negative count, and
    // at last a section that fits.
    const TCase cases[] = {{kActionBearingSectionSize - 1, 2, false},
                           {kActionBearingSectionSize + 4, 2, false},
                           {kActionBearingSectionSize, kActionBearingEntries + 1, false},
                           {kActionBearingSectionSize, -1, false},
                           {kActionBearingSectionSize, 2, true}};
    // Four bytes longer than a section, so that the oversized case stays inside the buffer.
    std::vector<char> bytes(kActionBearingSectionSize + 4, 0);
    for (const TCase& c : cases)
    {
        list.count = c.count;
        memcpy(bytes.data(), &list, sizeof(list));
        // Reset for each case, so that a count of 2 afterwards can only come from this section,
        // and a refused one is seen to leave the list alone.
        manager.actionBearing.count = 0;
        EXPECT_EQ(manager.SetSection(0, bytes.data(), c.size), c.taken ? 0 : 1) << c.size << " " << c.count;
        EXPECT_EQ(manager.actionBearing.count, c.taken ? 2 : 0);
    }
    EXPECT_EQ(log.Count("TUXManager::SetSection(): error: action-bearing section of"), 4);
    // The handle resolves on first use, and the pointer is a cached one: a cluster change clears it.
    EXPECT_EQ(manager._GetActionBearing(0), layer);
    // Entry 1 is within the count but its handle was left at its default, so it resolves to
    // nothing.
    EXPECT_EQ(manager._GetActionBearing(1), nullptr);
    gCluster->ClearCachedPointers();
    EXPECT_EQ(manager.actionBearing.entries[0].pControl, nullptr);
    // Saving hands out the handles without pointers.
    manager._GetActionBearing(0);
    // Entry 0 was resolved again just before, so its pointer is cached. The null found in the
    // saved data therefore shows that GetSection() drops it.
    void* data = nullptr;
    int size = 0;
    ASSERT_EQ(manager.GetSection(0, &data, &size), 0);
    EXPECT_EQ(size, 2052);
    EXPECT_EQ(static_cast<TActionBearingList*>(data)->entries[0].pControl, nullptr);
    (void)form;
}
}  // namespace

// ---------------------------------------------------------------------------
// Layouts: cluster data of the program's UX manager and control managers, saved and loaded again.

namespace
{
// An instance with two control slots. It counts its OnInitialize() calls, so a test can tell a
// single call from none or a repeated one.
class TMenu : public TInstanceSlots<2>
{
public:
    explicit TMenu(const char* layout) : TInstanceSlots<2>(layout) {}
    void OnInitialize() override { ++initialized; }
    int initialized = 0;
};

// The cast is not checked: T has to be the class that the name stands for.
template <class T>
TControlManagerTemplate<T>* Controls(const char* name)
{
    return static_cast<TControlManagerTemplate<T>*>(TControlManager::Find(TName(name)));
}

// Works on the program's own UX manager and control managers, where ManagerTest has a manager of
// its own. SetUp() puts the instance counters aside, SaveAndLoad() writes a small layout and loads
// it back, and TearDown() empties the cluster before it restores the counters.
class LayoutLoadTest : public UXTest
{
protected:
    void SetUp() override
    {
        UXTest::SetUp();
        UX::SetManagerState(nullptr);
        gCluster->BuildTypeTable();
        // The instances of this test are the program's only ones.
        savedCount = gUXManager->instanceCount;
        savedSequence = gUXManager->instanceSequence;
        // Instances created by a test are now numbered from 0, as the instance objects in the
        // saved data are. The load compares the two counts, so instances from elsewhere would
        // upset it.
        gUXManager->instanceCount = gUXManager->instanceSequence = 0;
        layers = Controls<TLayer>("TLayer");
        forms = Controls<TForm>("TForm");
        buttons = Controls<TButton>("TButton");
    }
    void TearDown() override
    {
        // The loaded records lie in this fixture's data buffer, so the cluster has to drop them
        // before the buffer is freed.
        gCluster->Clear();
        gUXManager->instanceCount = savedCount;
        gUXManager->instanceSequence = savedSequence;
        UXTest::TearDown();
    }
    // Two layers, a shown form with a styled button on layer 0, a hidden form on layer 1, one style,
    // the main form in the action-bearing list and instance objects, each naming the form and the
    // button; written as cluster data and loaded again in place.
    void SaveAndLoad(int instanceObjects)
    {
        TTransitionStyle* style = gUXManager->styles.Add();
        style->Name = TName("Style");
        TLayer* layer0 = layers->controls.Add();
        TLayer* layer1 = layers->controls.Add();
        TForm* main = forms->controls.Add();
        main->Name = TName("Main");
        TForm* dialog = forms->controls.Add();
        dialog->Name = TName("Dialog");
        dialog->layerIndex = 1;
        dialog->Flags &= ~kVisible;
        TButton* ok = buttons->controls.Add();
        ok->Name = TName("Ok");
        ok->pStyle = style;
        layer0->AddChild(main);
        layer1->AddChild(dialog);
        main->AddChild(ok);
        // Being a child of the layer and being in its form list are separate: the tree link alone
        // does not list the form.
        layer0->AddForm(main);
        layer1->aControl[layer1->formCount++] = dialog;  // listed though hidden: the load drops it
        for (int i = 0; i < instanceObjects; ++i)
        {
            TInstanceObject* object = gUXManager->instanceObjects.Add();
            *object = TInstanceObject{};
            object->count = 2;
            // Entry order is slot order: the form goes to aControl[0] of the instance and the
            // button to aControl[1].
            object->entries[0].handle.SetObject(main);
            object->entries[1].handle.SetObject(ok);
        }
        gUXManager->actionBearing = TActionBearingList{};
        gUXManager->actionBearing.count = 1;
        gUXManager->actionBearing.entries[0].handle.SetObject(main);

        TMemoryStream stream;
        TClusterManager* managers[] = {gUXManager, layers, forms, buttons};
        gCluster->Save(&stream, managers, 4);
        // Rounds up to whole 32-bit words, so 10 bytes would take 3 words. Word storage also gives
        // the data the alignment that loading in place needs, while size keeps the exact byte
        // count.
        data.assign(size_t(stream.data.count + 3) / 4, 0);
        memcpy(data.data(), stream.data.data, size_t(stream.data.count));
        size = uint32_t(stream.data.count);
        // The originals are deleted, so whatever a test finds after the load can only have come
        // from the data.
        gUXManager->styles.DeleteAndFree();
        gUXManager->instanceObjects.DeleteAndFree();
        layers->controls.DeleteAndFree();
        forms->controls.DeleteAndFree();
        buttons->controls.DeleteAndFree();
        gUXManager->actionBearing = TActionBearingList{};

        gCluster->Load(data.data(), size, 0);
        // Runs after Load(), when the records of all four managers are there to be linked.
        gUXManager->OnClusterLoad();
    }
    // Finds a control by name after a load, since pointers from before the save are no longer
    // valid. Returns the first match, or null if there is none.
    TControl* Named(TControlManager* manager, const char* name)
    {
        for (int i = 0; i < manager->GetCount(); ++i)
            if (manager->Get(i)->Name == TName(name))
                return manager->Get(i);
        return nullptr;
    }

    TControlManagerTemplate<TLayer>* layers = nullptr;
    TControlManagerTemplate<TForm>* forms = nullptr;
    TControlManagerTemplate<TButton>* buttons = nullptr;
    // Has to live as long as the load does: the records are used where they lie in this buffer.
    std::vector<uint32_t> data;
    uint32_t size = 0;
    int savedCount = 0, savedSequence = 0;
};

TEST_F(LayoutLoadTest, LayoutLoadsAndLinks)
{
    TMenu menu("MainLayout"), other("OtherLayout");
    // One instance object for each of the two menus; any other number except 0 would end the
    // program.
    SaveAndLoad(2);
    ASSERT_EQ(layers->GetCount(), 2);
    ASSERT_EQ(gUXManager->styles.GetCount(), 1);
    TTransitionStyle* style = gUXManager->FindTransitionStyle(TName("Style"));
    ASSERT_NE(style, nullptr);
    auto* layer0 = static_cast<TLayer*>(gUXManager->GetLayer(0));
    auto* layer1 = static_cast<TLayer*>(gUXManager->GetLayer(1));
    TControl* main = Named(forms, "Main");
    TControl* ok = Named(buttons, "Ok");
    ASSERT_NE(main, nullptr);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(main->pParent, layer0);
    EXPECT_EQ(ok->pParent, main);
    EXPECT_EQ(ok->pStyle, style);
    ASSERT_EQ(layer0->formCount, 1);
    EXPECT_EQ(layer0->aControl[0], main);
    EXPECT_EQ(layer1->formCount, 0);  // the hidden dialog left the list
    // SaveAndLoad() adds no effect. The load itself puts the fader on the last layer.
    ASSERT_EQ(layer1->effectCount, 1);
    EXPECT_EQ(layer1->aEffect[0], &gUXManager->fader);
    // Each instance took the controls of its instance object.
    for (TMenu* instance : {&menu, &other})
    {
        EXPECT_EQ(instance->aControl[0].pControl, main);
        EXPECT_EQ(instance->aControl[1].pControl, ok);
        EXPECT_EQ(instance->initialized, 1);
    }
    EXPECT_EQ(gUXManager->_GetActionBearing(0), main);
    // The tutorials hide an instance's form by its layout.
    gUXManager->HideInstance(TName("MainLayout"));
    EXPECT_FALSE(main->Flags & kVisible);
}

TEST_F(LayoutLoadTest, InstanceObjectsMustMatchTheInstances)
{
    TMenu menu("MainLayout");
    {
        // Makes two instances against the single instance object saved below.
        TMenu second("SecondLayout");
        // The death test runs the call in a process of its own, so this one's managers are still
        // empty for the next SaveAndLoad().
        EXPECT_DEATH(SaveAndLoad(1), "invalid instance count 1 \\(should be 2\\)");
    }
    // Without instance objects nothing is linked.
    SaveAndLoad(0);
    // The count is not enforced when there are no instance objects: menu is registered, but it
    // stays without controls and is not initialised, while the rest of the layout loads.
    EXPECT_EQ(menu.aControl[0].pControl, nullptr);
    EXPECT_EQ(menu.initialized, 0);
    EXPECT_NE(Named(forms, "Main"), nullptr);
}
}  // namespace
