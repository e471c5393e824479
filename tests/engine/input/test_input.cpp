// The input manager: actions, buffered input, focus levels, binds across cluster loads, display
// names, packed action states and the stored action index.

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/stream/stream.h"
#include "core/system/memory.h"
#include "core/system/namemanager.h"
#include "engine/localization/localization.h"
#include "engine/system/command.h"
#include "input_fixture.h"

namespace
{
// Null for a name the driver does not have. The lookup compares texts, so it works only while the
// elements' names can still be read as strings.
TTestInput* E(const char* name)
{
    return gTestDriver->Get(name);
}

const char* Environment(const char* entry)
{
    const char* value = gCommandManager->GetEnvironment(TName(entry));
    return value ? value : "<none>";
}

// Counts the manager's calls and answers them from fields a test sets beforehand: wants 0 asks for
// no focus, a non-zero gainedResult puts off the first Update, keep 0 asks to be dropped on a
// cluster clear.
class TRecordingFocus : public TInputFocus
{
public:
    TRecordingFocus(int g, int wants = 1) : wants(wants) { group = g; }
    int WantsFocus() override { return wants; }
    int OnFocusGained() override
    {
        ++gained;
        return gainedResult;
    }
    void OnFocusLost() override { ++lost; }
    void Update(float) override { ++updates; }
    int KeepOnClusterClear() override { return keep; }

    int wants;
    int gainedResult = 0;
    int keep = 1;
    int gained = 0;
    int lost = 0;
    int updates = 0;
};

// Keeps the key of each event in order of arrival; modifiers and extra are not recorded.
class TKeyListener : public TInputMethods
{
public:
    void OnKeyEvent(const TInputKeyEvent& event) override { events.push_back(event.key); }
    std::vector<int> events;
};
}  // namespace

TEST_F(InputTest, ActionsReadEitherElement)
{
    TInputAction* action = gInputManager->CreateAction(TName("TestTwoElements"), 0);
    // Creating by a known name hands back the existing action, so several callers may create the
    // same one.
    EXPECT_EQ(gInputManager->CreateAction(TName("TestTwoElements"), 0), action);
    EXPECT_EQ(gInputManager->FindAction(TName("TestTwoElements")), action);
    EXPECT_EQ(gInputManager->FindAction(TName("TestNoSuchAction")), nullptr);
    EXPECT_FALSE(action->IsDown());
    EXPECT_EQ(action->GetValue(), 0.0f);

    action->Bind(E("H"), E("J"));
    E("J")->Press(0.75f);
    EXPECT_TRUE(action->IsPressed());
    EXPECT_TRUE(action->IsDown());
    EXPECT_FALSE(action->IsReleased());
    // The larger value counts, whichever slot it is in: 0.25 on H and 0.75 on J read 0.75, and
    // once H is at 1.0 the action reads 1.0.
    E("H")->Hold(0.25f);
    EXPECT_FLOAT_EQ(action->GetValue(), 0.75f);
    E("H")->Press(1.0f);
    EXPECT_FLOAT_EQ(action->GetValue(), 1.0f);
    // One released element is enough for IsReleased, though H is still pressed at 1.0.
    E("J")->Release();
    EXPECT_TRUE(action->IsReleased());

    // A lone secondary element becomes the primary one.
    action->Bind(nullptr, E("J"));
    EXPECT_EQ(action->pPrimary, E("J"));
    EXPECT_EQ(action->pSecondary, nullptr);
    // Bind also writes the display names into the variable "action:" plus the action's name.
    EXPECT_STREQ(Environment("action:TestTwoElements"), "J");

    // Consume resets the value and both flags.
    E("J")->Press();
    action->Consume();
    EXPECT_FALSE(action->IsDown());
    EXPECT_FALSE(action->IsPressed());

    // A name the name table does not know is "$unknown".
    TInputAction* unknown = gInputManager->CreateAction(TName::FromValue(0x1234567), 5);
    EXPECT_STREQ(unknown->name.GetString(), "$unknown");
    // The 5 passed as flags is not kept for an unknown name.
    EXPECT_EQ(unknown->flags, 0u);
}

TEST_F(InputTest, FindInputLogsMissingNames)
{
    TInputLogCapture log;
    EXPECT_EQ(gInputManager->FindInput(TName("H")), E("H"));
    EXPECT_EQ(gInputManager->FindInput(TName("NoSuchKey")), nullptr);
    // A failed lookup by name gives null and one log line. FindInputIndex answers the same miss
    // with -1, as 0 is a valid index.
    EXPECT_EQ(log.Count("TInputManager::FindInput(): error: unable to find input 'NoSuchKey'"), 1);
    EXPECT_EQ(gInputManager->FindInputIndex(TName("NoSuchKey")), -1);
}

TEST_F(InputTest, BufferedInputKeepsTheNewest31Events)
{
    ASSERT_EQ(gInputManager->BufferedInputEnable(), 1);
    // The driver and its counter live as long as the process, so an earlier test may have raised
    // it already; only a lower bound can be checked here.
    EXPECT_GE(gTestDriver->resets, 1);
    // Keys 100 to 131 are sent, one more than the queue holds. The oldest, 100, is dropped, and
    // the reads below give 101 to 131 in order of arrival.
    for (int i = 0; i < 32; ++i)
        gInputManager->OnKeyEvent(TInputKeyEvent{0, 100 + i, uint32_t('a' + i % 26)});
    EXPECT_EQ(gInputManager->GetBufferedInputCount(), 31);
    for (int i = 1; i < 32; ++i)
        EXPECT_EQ(gInputManager->GetBufferedInput()->key, 100 + i);
    // Reading an empty queue gives a zeroed event and not null, so a caller may read key without a
    // null check but must take 0 as "nothing there".
    const TInputKeyEvent* empty = gInputManager->GetBufferedInput();
    EXPECT_EQ(empty->modifiers, 0u);
    EXPECT_EQ(empty->key, 0);
    EXPECT_EQ(empty->extra, 0u);
    EXPECT_EQ(gInputManager->BufferedInputDisable(), 0);
}

TEST_F(InputTest, BufferedInputIsCounted)
{
    TInputLogCapture log;
    // Taken as a baseline, since other tests add to the same counter.
    const int resets = gTestDriver->resets;
    EXPECT_EQ(gInputManager->BufferedInputEnable(), 1);
    gInputManager->OnKeyEvent(TInputKeyEvent{0, 1, 0});
    EXPECT_EQ(gInputManager->BufferedInputEnable(), 2);  // the queue stays as it is
    // Two enables reset the driver once: only the step from 0 to 1 does it, so a second user does
    // not disturb the input of the first.
    EXPECT_EQ(gTestDriver->resets, resets + 1);
    EXPECT_EQ(gInputManager->GetBufferedInputCount(), 1);
    gInputManager->OnKeyEvent(TInputKeyEvent{0, 2, 0});
    // Both calls return the number of users left. With one still there, the two queued events stay
    // and the third is taken in.
    EXPECT_EQ(gInputManager->BufferedInputDisable(), 1);
    EXPECT_EQ(gInputManager->GetBufferedInputCount(), 2);  // still on
    gInputManager->OnKeyEvent(TInputKeyEvent{0, 3, 0});
    EXPECT_EQ(gInputManager->GetBufferedInputCount(), 3);
    EXPECT_EQ(gInputManager->BufferedInputDisable(), 0);
    // The last disable throws away the three events nobody read.
    EXPECT_EQ(gInputManager->GetBufferedInputCount(), 0);
    gInputManager->OnKeyEvent(TInputKeyEvent{0, 4, 0});  // off: not queued
    EXPECT_EQ(gInputManager->GetBufferedInputCount(), 0);
    EXPECT_EQ(gInputManager->GetBufferedInput()->key, 0);
    // Logged once for the whole on and off period, not once per call: two enables and two disables
    // leave one line of each kind.
    EXPECT_EQ(log.Count("TInputManager::BufferedInputEnable(): Buffered input enabled"), 1);
    EXPECT_EQ(log.Count("TInputManager::BufferedInputDisable(): Buffered input disabled"), 1);
    // An unpaired disable does not switch buffered input on.
    EXPECT_EQ(gInputManager->BufferedInputDisable(), 0);
}

TEST_F(InputTest, FocusBlocksOnlyItsGroup)
{
    // The manager keeps pointers to these local objects, so each must be unregistered before the
    // test ends.
    TRecordingFocus taker(0), sameGroup(0), otherGroup(1);
    gInputManager->RegisterInputFocus(&sameGroup, 3);
    gInputManager->RegisterInputFocus(&otherGroup, 3);
    // The level-3 object is focused first while nothing blocks it.
    gInputManager->UpdateManager(0.01f);
    EXPECT_EQ(sameGroup.updates, 1);
    // Level 0 goes before level 3: within group 0 the taker now shuts out sameGroup, although that
    // one was focused first.
    gInputManager->RegisterInputFocus(&taker, 0);
    gInputManager->UpdateManager(0.01f);
    gInputManager->UpdateManager(0.01f);
    EXPECT_EQ(taker.updates, 2);
    EXPECT_EQ(sameGroup.updates, 1);
    // The loss is reported once, on the pass that takes the focus away, and not again on the
    // second blocked pass.
    EXPECT_EQ(sameGroup.lost, 1);
    EXPECT_EQ(sameGroup.active, 0);
    EXPECT_EQ(sameGroup.focused, 0);
    // Group 1 has no taker, so its object is updated on all three passes so far.
    EXPECT_EQ(otherGroup.updates, 3);
    EXPECT_EQ(otherGroup.active, 1);
    EXPECT_EQ(otherGroup.lost, 0);

    // Unregistered, the taker blocks nothing.
    gInputManager->RegisterInputFocus(&taker, kInputFocusNone);
    EXPECT_EQ(taker.level, kInputFocusNone);
    gInputManager->UpdateManager(0.01f);
    // The second gain: one from the first pass of the test and one now that the taker is gone.
    // Update runs in the same pass, as gainedResult is 0.
    EXPECT_EQ(sameGroup.gained, 2);
    EXPECT_EQ(sameGroup.updates, 2);
    gInputManager->RegisterInputFocus(&sameGroup, kInputFocusNone);
    gInputManager->RegisterInputFocus(&otherGroup, kInputFocusNone);
    EXPECT_EQ(gInputManager->GetFocusCount(3), 0);
}

TEST_F(InputTest, NonZeroFocusGainedDelaysUpdate)
{
    TRecordingFocus late(2);
    // A non-zero result from OnFocusGained skips Update for that pass only. The object is focused
    // all the same, so the next pass updates it without a second gain call.
    late.gainedResult = 1;
    gInputManager->RegisterInputFocus(&late, 5);
    gInputManager->UpdateManager(0.01f);
    EXPECT_EQ(late.gained, 1);
    EXPECT_EQ(late.updates, 0);
    gInputManager->UpdateManager(0.01f);
    EXPECT_EQ(late.gained, 1);
    EXPECT_EQ(late.updates, 1);
    gInputManager->RegisterInputFocus(&late, kInputFocusNone);
}

TEST_F(InputTest, FullListsRefuseAndLog)
{
    TInputLogCapture log;
    // One object more than a level takes. The vector has its full size from the start because the
    // manager holds the addresses, which must not move.
    std::vector<TRecordingFocus> objects(kInputMaxFocusObjects + 1, TRecordingFocus(0, 0));
    for (int i = 0; i < kInputMaxFocusObjects; ++i)
        EXPECT_EQ(gInputManager->RegisterInputFocus(&objects[i], 7), 0);
    EXPECT_EQ(gInputManager->RegisterInputFocus(&objects.back(), 7), 1);
    // A refused object stays unregistered; its level does not claim a place in a list it is not
    // in.
    EXPECT_EQ(objects.back().level, kInputFocusNone);
    EXPECT_EQ(gInputManager->GetFocusCount(7), kInputMaxFocusObjects);
    EXPECT_EQ(log.Count("focus level 7 is full"), 1);
    for (auto& object : objects)
        gInputManager->RegisterInputFocus(&object, kInputFocusNone);

    std::vector<TKeyListener> listeners(kInputMaxListeners + 1);
    // Listeners may be registered before this test, so the free places are counted from here.
    const int before = gInputManager->listeners.GetCount();
    int added = 0;
    for (auto& listener : listeners)
        added += gInputManager->AddMethod(&listener) == 0;
    EXPECT_EQ(added, kInputMaxListeners - before);
    // Of max + 1 attempts max - before succeed, which leaves before + 1 refusals, each with its
    // own log line. With 1 listener already there, 2 are refused.
    EXPECT_EQ(log.Count("too many key listeners"), before + 1);
    // The listeners die with the vector, so the manager must let go of them first.
    for (auto& listener : listeners)
        gInputManager->RemoveMethod(&listener);
}

TEST_F(InputTest, ClusterClearDropsEveryObjectThatAsksTo)
{
    TRecordingFocus keep(0), dropA(0), dropB(0), dropC(1);
    dropA.keep = dropB.keep = dropC.keep = 0;
    // dropA and dropB are registered back to back: a walk that steps on after removing an entry
    // would pass over dropB. dropC, from another group, shows that the group plays no part in the
    // clear.
    for (TRecordingFocus* object : {&dropA, &dropB, &keep, &dropC})
        gInputManager->RegisterInputFocus(object, 4);
    gInputManager->OnClusterClear();
    EXPECT_EQ(gInputManager->GetFocusCount(4), 1);
    // The kept object moves up to index 0, so an index into a level does not hold across a clear.
    EXPECT_EQ(gInputManager->GetFocusObject(4, 0), &keep);
    EXPECT_EQ(dropA.level, kInputFocusNone);
    EXPECT_EQ(dropB.level, kInputFocusNone);
    EXPECT_EQ(dropC.level, kInputFocusNone);
    gInputManager->RegisterInputFocus(&keep, kInputFocusNone);
}

TEST_F(InputTest, KeyEventsReachListenersAndBinds)
{
    TKeyListener listener;
    ASSERT_EQ(gInputManager->AddMethod(&listener), 0);
    gCommandManager->ExecuteLine("command.bind ctrl+F5 \"set dummy 1\"");
    // The new bind is the last one in the list.
    const int bind = gCommandManager->GetBindCount() - 1;
    gInputManager->OnKeyEvent(TInputKeyEvent{uint32_t(kInputCtrl) | kInputKeyDown, 63, 0x74});
    EXPECT_EQ(listener.events, std::vector<int>{63});
    // The key event only marks the bind as pending; the mark is what this test checks, not the run
    // of the command.
    EXPECT_NE(gCommandManager->GetBind(bind).pending, 0);
    // The command manager is shared with the other tests, so the mark is taken back and the bind
    // removed, or the command would be left waiting there.
    gCommandManager->GetBind(bind).pending = 0;
    gCommandManager->ClearBinds();
    gInputManager->RemoveMethod(&listener);
}

TEST_F(InputTest, FrenchDisplayNames)
{
    TInputAction* q = gInputManager->CreateAction(TName("TestFrenchQ"), 0);
    TInputAction* a = gInputManager->CreateAction(TName("TestFrenchA"), 0);
    // With kActionNoEnvironment the action can be bound as usual, but no variable is written for
    // it.
    TInputAction* hidden = gInputManager->CreateAction(TName("TestFrenchHidden"), kActionNoEnvironment);
    q->Bind(E("Q"), nullptr);
    a->Bind(E("A"), nullptr);
    hidden->Bind(E("Z"), nullptr);
    EXPECT_STREQ(Environment("action:TestFrenchQ"), "Q");
    EXPECT_STREQ(Environment("action:TestFrenchHidden"), "<none>");

    // A reference to the manager's own list, so the language added below is seen by the manager
    // itself.
    auto& names = gLocalizationManager->names;
    const int savedCount = names.count;
    const int savedCurrent = gLocalizationManager->current;
    names.Add(TName("Francais"));
    gLocalizationManager->current = names.count - 1;
    // Setting current runs no code. The variables hold finished texts, so they have to be written
    // again after each change of language.
    gInputManager->_UpdateEnvironment();
    EXPECT_STREQ(Environment("action:TestFrenchQ"), "A");
    EXPECT_STREQ(Environment("action:TestFrenchA"), "A");
    // Display names follow the key's position on a French keyboard, where the Z key carries a W. H
    // sits in the same place on both and keeps its name.
    EXPECT_STREQ(E("Z")->GetDisplayName()->GetString(), "W");
    EXPECT_STREQ(E("H")->GetDisplayName()->GetString(), "H");
    // Cutting the count back drops the added language, and the last call rewrites the variables,
    // so that later tests find the names as they were.
    names.count = savedCount;
    gLocalizationManager->current = savedCurrent;
    gInputManager->_UpdateEnvironment();
    EXPECT_STREQ(Environment("action:TestFrenchQ"), "Q");
}

TEST_F(InputTest, PackedActionStates)
{
    // Slots 0 to 6 stay null: Pack takes a table with gaps, and an action's place in the table
    // decides its place in the state.
    TInputAction* actions[8] = {};
    TInputAction* seven = gInputManager->CreateAction(TName("TestPackSeven"), 0);
    seven->Bind(E("X"), nullptr);
    actions[7] = seven;
    E("X")->Press();
    TInputActionState state;
    // Pack reports whether the bits differ from those already in the state, so the state has to
    // start from zeros.
    memset(&state, 0, sizeof(state));
    EXPECT_EQ(state.Pack(8, actions, 0), 1);
    // Each action takes three bits. Action 7 is found in word 1 at shift 6, which fits five
    // actions to a word: 7 = 5 + 2, and 2 x 3 = 6. A fresh press gives 3.
    EXPECT_EQ((state.word[1] >> 6) & 7, 3);
    EXPECT_TRUE(state.IsDown(7));
    // Nothing changed since the last call, so the result is 0, although the key is still pressed.
    EXPECT_EQ(state.Pack(8, actions, 0), 0);
    E("X")->Release();
    EXPECT_EQ(state.Pack(8, actions, 0), 1);
    // A release gives 4 alone: the two bits of the press are gone.
    EXPECT_EQ(state.GetBits(7), 4u);

    // Merge: the first copies and clears the empty flag, later ones OR; both flag the data.
    TInputActionState merged;
    memset(&merged, 0, sizeof(merged));
    merged.word[0] = TInputActionState::kEmpty;
    merged.Merge(state);
    EXPECT_EQ(merged.word[0] & TInputActionState::kEmpty, 0);
    EXPECT_EQ(merged.word[1], uint16_t(state.word[1] | TInputActionState::kHoldsData));
    TInputActionState later;
    memset(&later, 0, sizeof(later));
    later.word[0] = 1;
    merged.Merge(later);
    // Exactly 1: the bit of the later state is ORed in, and the empty flag does not come back.
    EXPECT_EQ(merged.word[0], 1);
    // The mask -1 has every bit set, so action 7 loses all three of its bits, here 4 << 6 = 256.
    // The data flag lies outside them and must survive.
    merged.ClearBits(-1, 7);
    EXPECT_EQ(merged.word[1], TInputActionState::kHoldsData);
}

TEST_F(InputTest, ActionIndexSectionSizeIsChecked)
{
    TInputLogCapture log;
    gInputManager->CreateAction(TName("TestSection"), 0);
    void* data = nullptr;
    int size = 0;
    ASSERT_EQ(gInputManager->GetSection(0, &data, &size), 0);
    const int count = gInputManager->actionIndex.GetCount();
    // Two header words, the second of them the entry count, then two words per entry: the action's
    // name value and its index. Three entries would make 8 + 24 = 32 bytes.
    EXPECT_EQ(size, 8 + 8 * count);
    EXPECT_EQ(gInputManager->GetSectionsSize(), size);
    // A copy of its own, so that the damaged variants made below never write into the manager's
    // data.
    std::vector<uint32_t> copy(static_cast<uint32_t*>(data), static_cast<uint32_t*>(data) + size / 4);

    // Sizes that are not 8 + 8n, or n beyond 512, are refused.
    std::vector<uint32_t> big(2 + 2 * 513, 0);
    big[1] = 513;
    EXPECT_EQ(gInputManager->SetSection(0, big.data(), int(big.size() * 4)), 1);
    std::vector<uint32_t> odd = copy;
    // Four bytes short leaves half an entry at the end.
    EXPECT_EQ(gInputManager->SetSection(0, odd.data(), size - 4), 1);
    // Here the size is whole, but the header promises one entry more than the data holds.
    odd[1] = uint32_t(count + 1);
    EXPECT_EQ(gInputManager->SetSection(0, odd.data(), size), 1);
    EXPECT_EQ(log.Count("TInputManager::SetSection(): error: action index of"), 3);

    // Entries must name loaded actions: an index outside 0..count-1 refuses the section.
    for (int k = 0; k < 2; ++k)
    {
        // One index far below the range and one just past its end, as the last valid index is
        // count - 1.
        const int32_t bad = k == 0 ? -100000 : gInputManager->GetActionCount();
        std::vector<uint32_t> wrong = copy;
        // Words 0 and 1 are the header, so entry 0 has its name in word 2 and its action index in
        // word 3.
        wrong[3] = uint32_t(bad);
        EXPECT_EQ(gInputManager->SetSection(0, wrong.data(), size), 1) << bad;
        const TName name = TName::FromValue(int32_t(wrong[2]));
        // After a refusal the manager must still work: the action named by the bad entry can be
        // created, and a lookup finds that same action.
        TInputAction* action = gInputManager->CreateAction(name, 0);
        ASSERT_NE(action, nullptr) << bad;
        EXPECT_EQ(gInputManager->FindAction(name), action);
    }
    EXPECT_EQ(log.Count("TInputManager::SetSection(): error: action index entry 0 names action -100000 of"), 1);

    // The untouched copy is taken, which shows that the refusals came from the changes and not
    // from loading as such.
    EXPECT_EQ(gInputManager->SetSection(0, copy.data(), size), 0);
    EXPECT_NE(gInputManager->FindAction(TName("TestSection")), nullptr);
}

// A level's data brings its own name table (without the elements' texts) and its own actions: the
// binds of the actions it declares are restored, bound actions it lacks are created again, and the
// stored binds still name both elements, load after load.
TEST_F(InputTest, BindsSurviveAClusterReload)
{
    TInputAction* before = gInputManager->CreateAction(TName("TestReloadBefore"), 0);
    before->Bind(E("H"), E("J"));

    // Static, so the bytes handed to Load by pointer live on after the test.
    static std::vector<uint8_t> data;
    TMemoryStream stream;
    TClusterManager* managers[] = {gInputManager};
    gCluster->Save(&stream, managers, 1);
    data.assign(stream.GetPointer(0), stream.GetPointer(0) + stream.GetSize());

    // The data stores no keys of the action; the keys it ships with are given after the save.
    before->Define(E("H"), E("J"));
    // Not in the loaded data: one bound with the key it ships with (as the startup script binds), one
    // never bound.
    TInputAction* later = gInputManager->CreateAction(TName("TestReloadLater"), 0);
    // The lone second key is stored as the first one, which the checks after the load rely on.
    later->Define(nullptr, E("Space"));
    gInputManager->CreateAction(TName("TestReloadUnbound"), 0);

    // A name manager's three stored sections.
    auto sections = [](TNameManager* manager) {
        std::vector<std::vector<char>> copy(3);
        for (int k = 0; k < 3; ++k)
        {
            void* section = nullptr;
            int size = 0;
            EXPECT_EQ(manager->GetSection(k, &section, &size), 0);
            copy[k].assign(static_cast<char*>(section), static_cast<char*>(section) + size);
        }
        return copy;
    };
    // The name table as it is now, put back at the end.
    const std::vector<std::vector<char>> names = sections(gNameManager);
    // The level's name table knows its own action but none of the elements.
    TNameManager* level = New<TNameManager>();
    level->AddName(NameHash("TestReloadBefore"), "TestReloadBefore");
    std::vector<std::vector<char>> levelNames = sections(level);
    Delete(level);

    // The second round starts from what the first left behind, so binds that survive only one load
    // are caught.
    for (int load = 0; load < 2; ++load)
    {
        SCOPED_TRACE(load);
        gInputManager->OnRepositoryLoad("level");
        // The snapshot has to be taken before the clear, while the actions exist. It covers every
        // action, the unbound one too.
        EXPECT_EQ(gInputManager->snapshot.GetCount(), gInputManager->GetActionCount());
        gCluster->Clear();
        EXPECT_EQ(gInputManager->GetActionCount(), 0);
        EXPECT_EQ(gInputManager->FindAction(TName("TestReloadBefore")), nullptr);
        // A dependency of the level is announced after the clear: the saved binds stay.
        gInputManager->OnRepositoryLoad("dependency");
        // The action list is empty at this point; a snapshot taken now would replace the saved
        // binds with nothing.
        EXPECT_GT(gInputManager->snapshot.GetCount(), 0);
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(gNameManager->SetSection(k, levelNames[k].data(), int(levelNames[k].size())), 0);
        // Makes sure the swap worked: the table no longer holds this text, so the action kept
        // below cannot owe its name to the level's table.
        ASSERT_EQ(gNameManager->FindString(NameHash("TestReloadLater")), nullptr);
        gCluster->Load(data.data(), uint32_t(data.size()), 0);

        TInputAction* reloaded = gInputManager->FindAction(TName("TestReloadBefore"));
        ASSERT_NE(reloaded, nullptr);
        ASSERT_NE(E("J"), nullptr) << "the elements' names outlive the name table";
        EXPECT_EQ(reloaded->pPrimary, E("H"));
        EXPECT_EQ(reloaded->pSecondary, E("J"));
        EXPECT_STREQ(Environment("action:TestReloadBefore"), "H");
        // The data was saved before Define gave the shipped keys, so these names cannot have come
        // from it.
        EXPECT_EQ(reloaded->primaryName, *E("H")->GetName()) << "the shipped keys outlive the load";
        EXPECT_EQ(reloaded->secondaryName, *E("J")->GetName());

        // Kept without any code creating it.
        TInputAction* kept = gInputManager->FindAction(TName::FromText("TestReloadLater"));
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->pPrimary, E("Space"));
        EXPECT_EQ(kept->pSecondary, nullptr);
        EXPECT_STREQ(Environment("action:TestReloadLater"), "Space");
        EXPECT_EQ(kept->primaryName, *E("Space")->GetName());
        EXPECT_TRUE(kept->secondaryName.IsEmpty());
        // An action that was in the snapshot without a bind is not made again.
        EXPECT_EQ(gInputManager->FindAction(TName::FromText("TestReloadUnbound")), nullptr);

        TMemoryStream binds;
        gInputManager->WriteBinds(&binds);
        const std::string text(reinterpret_cast<const char*>(binds.GetPointer(0)), size_t(binds.GetSize()));
        // Searched for and not compared whole, as the text also holds other actions' binds. An
        // action with one key is written without a second.
        EXPECT_NE(text.find("action.bind \"TestReloadBefore\" H J\n"), std::string::npos) << text;
        EXPECT_NE(text.find("action.bind \"TestReloadLater\" Space\n"), std::string::npos) << text;
    }
    // Code that creates its action after the load gets the kept one, with its bind, and not a
    // second of the same name.
    EXPECT_EQ(gInputManager->CreateAction(TName("TestReloadLater"), 0), gInputManager->FindAction(TName("TestReloadLater")));

    // The name manager serves the whole process, so the full table has to be put back for the
    // tests that follow.
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(gNameManager->SetSection(k, const_cast<char*>(names[k].data()), int(names[k].size())), 0);
}

TEST_F(InputTest, CursorsFollowThePointer)
{
    TInputCursor cursor{};
    cursor.name = TName("TestCursor");
    cursor.flags = kCursorFollowsPointer;
    gInputManager->SetCursorPosition(12, 34);
    // Activation alone moves a cursor that follows the pointer to the pointer's place; no Update
    // is needed first.
    EXPECT_EQ(cursor.SetActive(true, false), 1);
    EXPECT_EQ(cursor.flags & kCursorHidden, 0u);
    EXPECT_EQ(cursor.position[0], 12.0f);
    EXPECT_EQ(cursor.position[1], 34.0f);
    EXPECT_EQ(cursor.position[3], 1.0f);
    EXPECT_EQ(cursor.SetActive(false, false), 0);
    EXPECT_NE(cursor.flags & kCursorHidden, 0u);
    // Hiding a cursor that is hidden already gives -1, where the change itself gave 0.
    EXPECT_EQ(cursor.SetActive(false, false), -1);
    EXPECT_EQ(cursor.SetActive(true, true), 1);

    // A cursor moved by actions: speed x sign(d) x |d|^exponent.
    TInputAction* up = gInputManager->CreateAction(TName("TestCursorUp"), 0);
    TInputAction* left = gInputManager->CreateAction(TName("TestCursorLeft"), 0);
    TInputAction* right = gInputManager->CreateAction(TName("TestCursorRight"), 0);
    right->Bind(E("X"), nullptr);
    // Without the follow flag the cursor keeps its 12, 34 and moves from there.
    cursor.flags = 0;
    cursor.pMoveUp = up;
    cursor.pMoveLeft = left;
    cursor.pMoveRight = right;
    cursor.speed = 10.0f;
    cursor.exponent = 2.0f;
    E("X")->Hold(0.5f);
    cursor.Update();
    // Left is unbound and reads 0, so d = 0.5 - 0 and the step is 10 x 0.5^2 = 2.5 for one Update.
    // The exponent makes small deflections slower: 0.25 would give 0.625.
    EXPECT_FLOAT_EQ(cursor.position[0], 12.0f + 2.5f);
    EXPECT_FLOAT_EQ(cursor.position[1], 34.0f);

    // Without a render camera the pointer's ray is empty. (The cursor's drawing at its hot spot over
    // the back buffer is shown by the whole program's pointer scenario.)
    const float screen[2] = {1, 2};
    const TPickRay ray = gInputManager->GetPointerRay(screen);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&ray);
    // Compared byte by byte, so the check covers the whole ray whatever its fields are.
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(ray), [](uint8_t b) { return b == 0; }));
}

TEST_F(InputTest, HookTakesOneElement)
{
    class THook : public TInputMethods
    {
    public:
        void OnRawInput(TInput* input) override { got = input; }
        TInput* got = nullptr;
    } hook;
    gInputManager->SetInputMethods(&hook);
    // Setting a hook also reaches the driver, whose hookInstalled is 1 as long as one is set.
    EXPECT_EQ(gTestDriver->hookInstalled, 1);
    gInputManager->OnRawInput(E("H"));
    EXPECT_EQ(hook.got, E("H"));
    // The hook is a local object, so the manager has to drop it before the test returns.
    gInputManager->SetInputMethods(nullptr);
    EXPECT_EQ(gTestDriver->hookInstalled, 0);
}

TEST_F(InputTest, LockedRegistryIsFatal)
{
    // The death test runs its block in a child process, so the locked state set there does not
    // reach the tests that follow.
    EXPECT_DEATH(
        {
            gManagerManager->lockState = kManagerLocked;
            gInputManager->CreateAction(TName("TestLocked"), 0);
        },
        "manager system 'initialize' is locked");
}

TEST_F(InputTest, ActionGroupsSortByName)
{
    // Indices 0, 1 and 2. The counts below hold only if no group is there before this test.
    for (const char* name : {"Vehicle", "Camera", "Menu"})
        gInputManager->groups.Add()->name = TName(name);
    gInputManager->_SortActionGroups();
    ASSERT_EQ(gInputManager->GetSortedGroupCount(), 3);
    // The sorted list holds indices into groups, which itself keeps its order: Camera is 1, Menu
    // 2, Vehicle 0.
    EXPECT_EQ(gInputManager->GetSortedGroup(0), 1);
    EXPECT_EQ(gInputManager->GetSortedGroup(1), 2);
    EXPECT_EQ(gInputManager->GetSortedGroup(2), 0);
    // Built once.
    gInputManager->groups.Add()->name = TName("Aaa");
    // With a list already built the call returns it as it is, so "Aaa" is missing from it until a
    // cluster load has it built again.
    gInputManager->_SortActionGroups();
    EXPECT_EQ(gInputManager->GetSortedGroupCount(), 3);
}

// A group of a repository below the one whose actions the manager now holds points at records of the
// lower data: after the load each entry is the manager's action of that name (created when missing),
// pointing back to the group, and the display order is built again.
TEST_F(InputTest, AGroupFollowsTheActionsOfTheLatestLoad)
{
    TInputAction* current = gInputManager->CreateAction(TName("TestGroupKept"), 0);
    // Records outside the manager that share names with its actions: one name it already has, one
    // it lacks.
    TInputAction lower[2] = {};
    lower[0].name = TName("TestGroupKept");
    lower[1].name = TName("TestGroupMissing");
    TInputActionGroup* group = gInputManager->groups.Add();
    // Zeroed so that the action list ends in null after the two entries; the cast tells the
    // compiler that clearing a class object is meant.
    memset(static_cast<void*>(group), 0, sizeof(*group));
    group->name = TName("Moving");
    group->aSortedAction[0] = &lower[0];
    group->aSortedAction[1] = &lower[1];
    // Builds the order before the load, so that the last check can tell a rebuilt list from an old
    // one.
    gInputManager->_SortActionGroups();

    gInputManager->OnClusterLoad();
    // Matched by name, not by address: the entry now points at the manager's action and no longer
    // at this test's local array.
    EXPECT_EQ(group->aSortedAction[0], current);
    TInputAction* created = gInputManager->FindAction(TName("TestGroupMissing"));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(group->aSortedAction[1], created);
    EXPECT_EQ(group->aSortedAction[2], nullptr);
    EXPECT_EQ(current->pGroup, group);
    EXPECT_EQ(created->pGroup, group);

    TInputActionGroup* camera = gInputManager->groups.Add();
    memset(static_cast<void*>(camera), 0, sizeof(*camera));
    camera->name = TName("Camera");
    gInputManager->OnClusterLoad();
    gInputManager->_SortActionGroups();
    // Compared with the group count and not a fixed number, as groups added by other tests may
    // still be there.
    EXPECT_EQ(gInputManager->GetSortedGroupCount(), gInputManager->groups.GetCount()) << "the new group is listed";
}
