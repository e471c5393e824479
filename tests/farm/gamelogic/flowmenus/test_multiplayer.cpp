// The multiplayer menus on their built layouts with a recording session and server browser: leaving,
// creating a game (the connection ended first, the flags, the failure dialog), the LAN and Internet
// lists, password prompts and the connection through the master server.

#include <fstream>
#include <iterator>

#include "farm/gamelogic/flowmenus/menutexts.h"
#include "farm/gamelogic/flowmenus/multiplayerservices.h"
#include "farm/gamelogic/menus/gamecontrols.h"
#include "flow_fixture.h"
#include "ux/controls/ux.control.combobox.h"
#include "ux/controls/ux.control.tab.h"

using namespace flowtest;

namespace
{
// Fixture that adds a profile and short ways to the two multiplayer forms. The tests set fields of
// the recording session `multiplayer`, drive the menus through clicks and Frame(), then compare
// `calls`, which lists in order what the menus asked of the session.
class MultiplayerTest : public FlowTest
{
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        AddProfile(u"Hanna");
    }
    static TUIMultiplayerCreateMenu& Create() { return gUI->multiplayerCreateMenu; }
    static TUIMultiplayerJoinMenu& Join() { return gUI->multiplayerJoinMenu; }
    static UX::TGridView* Grid() { return Join().Control<UX::TGridView>(TUIMultiplayerJoinMenu::kGrid); }
    // The create menu's choices are extended selectors that hold the real selector inside. The
    // cast is unchecked, so i must name such a control: kMap, kMaxPlayers or kKind.
    static UX::TSelector* Selector(int i)
    {
        return static_cast<UX::TExtendedSelector*>(Create().Control(i))->pSelector;
    }
    static void SetBox(int i, const char16_t* text) { SetTextBoxText(TextBoxOf(Create().Control(i)), text); }
    // A label without a text gives a null pointer, which a std::u16string must not be built from,
    // so it becomes an empty string here.
    static std::u16string Status()
    {
        const auto* label = Join().Control<UX::TLabel>(TUIMultiplayerJoinMenu::kStatus);
        const char16_t* text = label->text.GetText();
        return text ? text : u"";
    }
    // Runs one update of the join menu by hand. The menu looks at the server lists and at a
    // pending connection there, so a change made to `multiplayer` shows after the next Frame().
    static void Frame() { Join().OnUpdate(); }
    // The level files of the multiplayer maps, all there.
    static void TouchMultiplayerMaps()
    {
        for (const TMultiplayerMap& map : kMultiplayerMapTable)
            Touch(map.dataFile);
    }
};
}  // namespace

TEST_F(MultiplayerTest, LeaveIsOfferedOnlyInAMultiplayerGame)
{
    TUIMultiplayerMenu& menu = gUI->multiplayerMenu;
    Click(gUIMain.mainMenu.Control(TUIMainMenu::kMultiplayer));
    ASSERT_TRUE(Shown(menu.Form()));
    EXPECT_FALSE(Enabled(menu.Control(TUIMultiplayerMenu::kLeave)));

    multiplayer.active = 1;
    RunGame();
    // Showing the form anew lets it see the active session. After the Leave click no Reshow
    // follows, so the click itself has to disable the button.
    Reshow(menu.Form());
    EXPECT_TRUE(Enabled(menu.Control(TUIMultiplayerMenu::kLeave)));
    // The chat window is opened by hand first; otherwise the check that leaving hides it would
    // pass without anything being hidden.
    gUIMain.chatDialog.Control(TUIChatDialog::kMultiplayerWindow)->Show(0);
    Click(menu.Control(TUIMultiplayerMenu::kLeave));
    EXPECT_EQ(calls, (std::vector<std::string>{"disconnect"}));
    EXPECT_EQ(gGame.state, kGameStateMenu) << "the game waits in the menu";
    EXPECT_FALSE(Enabled(menu.Control(TUIMultiplayerMenu::kLeave)));
    EXPECT_FALSE(Shown(gUIMain.chatDialog.Control(TUIChatDialog::kMultiplayerWindow)));

    // Create and Join slide forward; their Back returns.
    Click(menu.Control(TUIMultiplayerMenu::kJoin));
    EXPECT_TRUE(Shown(Join().Form()));
    EXPECT_FALSE(Shown(menu.Form()));
    Click(Join().Control(TUIMultiplayerJoinMenu::kBack));
    EXPECT_TRUE(Shown(menu.Form()));
    Click(menu.Control(TUIMultiplayerMenu::kCreate));
    EXPECT_TRUE(Shown(Create().Form()));
}

TEST_F(MultiplayerTest, CreatingEndsTheConnectionKeepsTheSettingsAndStartsTheMap)
{
    // Set before the form is shown, because the name box takes the stored server name at that
    // moment.
    gPlayerProfileManager->GetSettings()->serverName.Set(u"Old farm");
    TouchMultiplayerMaps();
    Reshow(Create().Form());
    EXPECT_EQ(std::u16string(GetTextBoxText(Create().Control(TUIMultiplayerCreateMenu::kName))), u"Old farm");
    EXPECT_EQ(TextBoxOf(Create().Control(TUIMultiplayerCreateMenu::kPassword))->password, 1) << "masked";
    // Must hold before the cases run, as they select map entries up to index 2.
    ASSERT_EQ(Selector(TUIMultiplayerCreateMenu::kMap)->entries.count, 3);

    struct TCase
    {
        const char* what;
        int active;
        int map;
        int players;  // selector index
        int kind;     // selector index: 0 Internet, 1 LAN
        std::vector<std::string> calls;
        const char* level;
    };
    // The create call is recorded as name, players, flags, password and kind. Map m sets bit m + 2
    // and LAN sets bit 0: map 2 on LAN gives 0x10 + 0x1 = 0x11, map 0 on the Internet gives 0x4.
    // Player index 3 stands for 8 players, index 0 for 2. A host is stopped in both cases, a
    // connection is ended just while one is active, and both come before the create.
    const TCase cases[] = {
        {"a LAN game on the US map while connected", 1, 2, 3, 1,
         {"disconnect", "stop host", "create Meadow 8 0x11 hay lan"}, "data/us2013.data"},
        {"an Internet game on Tuscany", 0, 0, 0, 0, {"stop host", "create Meadow 2 0x4 hay internet"},
         "data/tuscany2013.data"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        calls.clear();
        // Drops the level requested by the former case, so that a level found after the click was
        // requested by this one.
        gResourceManager->RequestRepository(nullptr);
        // With a game still running, the click would start a fade and the new level would not be
        // requested until its end.
        gGame.state = kGameStateNone;  // the former case's game ended
        multiplayer.active = c.active;
        Reshow(Create().Form());
        SetBox(TUIMultiplayerCreateMenu::kName, u"Meadow");
        SetBox(TUIMultiplayerCreateMenu::kPassword, u"hay");
        Selector(TUIMultiplayerCreateMenu::kMap)->SetSelectedIndex(c.map);
        Selector(TUIMultiplayerCreateMenu::kMaxPlayers)->SetSelectedIndex(c.players);
        Selector(TUIMultiplayerCreateMenu::kKind)->SetSelectedIndex(c.kind);
        Click(Create().Control(TUIMultiplayerCreateMenu::kCreate));
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(RequestedLevel(), c.level) << "the map's new game";
        EXPECT_EQ(gGame.request, kGameRequestRestart);
        EXPECT_FALSE(Shown(Create().Form()));
        EXPECT_TRUE(Shown(gUIMain.chatDialog.Control(TUIChatDialog::kMultiplayerWindow))) << "hosting";
        const TFarmPlayerSettings* settings = gPlayerProfileManager->GetSettings();
        EXPECT_EQ(std::u16string(settings->serverName.GetString()), u"Meadow");
        EXPECT_EQ(std::u16string(settings->serverPassword.GetString()), u"hay");
        // The flags are masked because the same field holds other settings too, such as
        // kSettingsJoinLan.
        EXPECT_EQ((settings->serverFlags & kSettingsLanOnly) != 0, c.kind == 1);
    }
    // Left by the last case: selector index 0 is stored as the player count 2, not as the index.
    EXPECT_EQ(gPlayerProfileManager->GetSettings()->maxPlayers, 2);

    // The password stays in memory: the settings file does not hold it.
    std::string file;
    // Collects the bytes of every regular file below the test's root into one string, so the
    // search does not depend on which file holds the settings.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
        {
            std::ifstream in(entry.path(), std::ios::binary);
            file.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    // Without this check, the search below would also pass if no file had been read.
    ASSERT_FALSE(file.empty());
    // The password as UTF-16 in little-endian order, two bytes a character. The length 6 is given
    // because the literal contains zero bytes and would otherwise end after the "h".
    EXPECT_EQ(file.find(std::string("h\0a\0y\0", 6)), std::string::npos);
}

TEST_F(MultiplayerTest, OnlyMapsWhoseLevelExistsAreOfferedAndAMissingLevelStartsNothing)
{
    TouchMultiplayerMaps();
    // Removing the middle map makes entry index and map number differ: entry 1 now stands for map
    // 2. Code that took the index for the map would set the wrong flag and start the wrong level.
    std::filesystem::remove(kMultiplayerMapTable[1].dataFile);
    Reshow(Create().Form());
    UX::TSelector* maps = Selector(TUIMultiplayerCreateMenu::kMap);
    ASSERT_EQ(maps->entries.count, 2);
    EXPECT_EQ(maps->entries.aValue[0], 0);
    EXPECT_EQ(maps->entries.aValue[1], 2) << "an entry keeps its map's bit";
    EXPECT_EQ(maps->entries.aText[1].key, TName(kMultiplayerMapTable[2].textKey));

    // The chosen map's level goes away while the menu shows: the error dialog, no game, the menu stays.
    maps->SetSelectedIndex(1);
    std::filesystem::remove(kMultiplayerMapTable[2].dataFile);
    calls.clear();
    // The selector was filled while the file was still there, so Create has to look for it again,
    // and do so before it ends a connection or stops a host.
    Click(Create().Control(TUIMultiplayerCreateMenu::kCreate));
    ASSERT_TRUE(gUIMain.messageDialog.IsOpen());
    EXPECT_TRUE(Shown(Create().Form()));
    EXPECT_TRUE(calls.empty()) << "the connection and the host are left as they were";
    EXPECT_EQ(RequestedLevel(), "");
    Answer(true);
    TouchMultiplayerMaps();
}

TEST_F(MultiplayerTest, ACreateFailureShowsTheErrorAndARunningGameFadesOutFirst)
{
    // Any game creation now reports a failure; 0, set further down, means success.
    multiplayer.createResult = 1;
    TouchMultiplayerMaps();
    Reshow(Create().Form());
    Click(Create().Control(TUIMultiplayerCreateMenu::kCreate));
    ASSERT_TRUE(gUIMain.messageDialog.IsOpen());
    EXPECT_EQ(gUIMain.messageDialog.currentType, kDialogNotice);
    EXPECT_TRUE(Shown(Create().Form())) << "the menu stays";
    // rfind with position 0 tests for a prefix. The last recorded call is the create itself, so it
    // was tried and nothing was asked of the session after its failure.
    EXPECT_EQ(calls.back().rfind("create", 0), 0u);
    EXPECT_EQ(RequestedLevel(), "") << "no game starts";
    Answer(true);

    multiplayer.createResult = 0;
    RunGame();
    // The menu is still open from the failed attempt. This time the game state changes at once,
    // while the level is requested when the fade has finished.
    Click(Create().Control(TUIMultiplayerCreateMenu::kCreate));
    EXPECT_EQ(gGame.state, kGameStateMenu) << "the running game ends first";
    EXPECT_EQ(RequestedLevel(), "");
    FinishFade();
    EXPECT_EQ(RequestedLevel(), "data/tuscany2013.data");
}

TEST_F(MultiplayerTest, ListedGamesShowTheirMapAndTheListClampsRowsAndNames)
{
    // Bits 2, 3 and 4 stand for maps 0, 1 and 2, and -1 means no map. With several map bits the
    // lowest wins: 0x18 has bits 3 and 4 and gives map 1. Other bits do not disturb the result:
    // 0x5 with the password and refreshed flags still gives map 0 through bit 2.
    const struct
    {
        uint32_t flags;
        int map;
    } cases[] = {
        {0, -1},      {1u << 2, 0}, {1u << 3, 1},           {1u << 4, 2}, {1u << 5, -1},
        {0x18, 1},    {0x3, -1},    {kServerFlagPassword | kServerFlagRefreshed | 0x5, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MultiplayerMapOfFlags(c.flags), c.map) << std::hex << c.flags;
    EXPECT_EQ(MultiplayerServerFlags(1, 2), 0x11u);

    const char16_t* longName = u"A farm whose name is longer than thirty-two characters";
    // More games than the list has rows, each with a 54-character name and the bit of map 1.
    for (int i = 0; i < 130; ++i)
        multiplayer.lan.push_back(TRecordingMultiplayer::Entry(longName, 1u << 3));
    // Ends the first name after 31 characters, so its row must count exactly 31. The other rows
    // check that the count stays within kServerNameLength.
    multiplayer.lan[0].name[31] = 0;
    Reshow(Join().Form());
    EXPECT_EQ(Join().rowCount, kServerRows);
    EXPECT_EQ(Join().aRow[0].nameCount, 31);
    EXPECT_LE(Join().aRow[1].nameCount, kServerNameLength);

    // A bound row shows its number, its map and its players.
    UX::TControl* row = Grid()->aDetail[0];
    ASSERT_NE(row, nullptr);
    // A call without arguments must be ignored; the real binding of row 0 follows.
    Join().OnRowBound(Grid(), nullptr);
    UX::TGridView::TRowDataBindArgs args{0, row};
    Join().OnRowBound(Grid(), &args);
    // The class is checked first because the casts below are unchecked.
    EXPECT_EQ(row->FindControl(TName("lblServerLevel"))->IsClass(TName("TLabel")), true);
    EXPECT_EQ(static_cast<UX::TLabel*>(row->FindControl(TName("lblServerLevel")))->text.key, TName("mtBurgundy"));
    EXPECT_EQ(std::u16string(static_cast<UX::TLabel*>(row->FindControl(TName("lblServerPlayers")))->text.GetText()),
              u"1/4");
    // The first child holds the row's number, which counts from 1 while the row index counts from
    // 0.
    EXPECT_EQ(std::u16string(static_cast<UX::TLabel*>(row->lChild.pFirst)->text.GetText()), u"1");
}

TEST_F(MultiplayerTest, TheLanListRebuildsOnlyWhenItsCountChanges)
{
    multiplayer.lan = {TRecordingMultiplayer::Entry(u"Meadow", 0), TRecordingMultiplayer::Entry(u"Hill", 0)};
    Reshow(Join().Form());
    // Showing the form starts one search of the local network.
    EXPECT_EQ(calls, (std::vector<std::string>{"lan search"}));
    Frame();
    EXPECT_EQ(Join().rowCount, 2);
    EXPECT_EQ(Status(), std::u16string(MenuText("lblNumberOfServers")) + u": 2");
    EXPECT_FALSE(Enabled(Join().Control(TUIMultiplayerJoinMenu::kJoin))) << "nothing selected";

    // Turns "Hill" into "Mill" in the session's list while the count stays 2. The menu's rows are
    // copies, so row 1 keeps its "H" until a third game changes the count and all rows are copied
    // again.
    multiplayer.lan[1].name[0] = u'M';
    Frame();
    EXPECT_EQ(Join().aRow[1].name[0], u'H') << "the same count keeps the rows";

    multiplayer.lan.push_back(TRecordingMultiplayer::Entry(u"Valley", 0));
    Frame();
    EXPECT_EQ(Join().rowCount, 3);
    EXPECT_EQ(Join().aRow[1].name[0], u'M');
    EXPECT_EQ(Status(), std::u16string(MenuText("lblNumberOfServers")) + u": 3");
    Grid()->SetSelectedIndex(2);
    Frame();
    EXPECT_TRUE(Enabled(Join().Control(TUIMultiplayerJoinMenu::kJoin)));
}

TEST_F(MultiplayerTest, APasswordGameAsksAndJoinsWithTheTypedPassword)
{
    multiplayer.lan = {TRecordingMultiplayer::Entry(u"Meadow", kServerFlagPassword)};
    Reshow(Join().Form());
    Frame();
    Grid()->SetSelectedIndex(0);
    // Forgets the search made on showing the form, so that an empty list after Cancel proves no
    // join was made.
    calls.clear();
    Click(Join().Control(TUIMultiplayerJoinMenu::kJoin));
    ASSERT_TRUE(gUIMain.messageDialog.IsOpen());
    EXPECT_EQ(gUIMain.messageDialog.currentType, kDialogPassword);
    Type(u"hay");
    Answer(false);
    EXPECT_TRUE(calls.empty()) << "Cancel joins nothing";

    // The row is still selected after Cancel, so Join asks again at once. The recorded join ends
    // with the password typed into this second prompt.
    Click(Join().Control(TUIMultiplayerJoinMenu::kJoin));
    Type(u"hay");
    Answer(true);
    EXPECT_EQ(calls, (std::vector<std::string>{"join 10.0.0.7:43312 from 43311 hay"}));
    EXPECT_NE(gPlayerProfileManager->GetSettings()->serverFlags & kSettingsJoinLan, 0);
    EXPECT_FALSE(gUIMain.messageDialog.IsOpen());

    // A join that makes no connection says so, and the menu stays to try again.
    multiplayer.joinResult = 2;
    Click(Join().Control(TUIMultiplayerJoinMenu::kJoin));
    Type(u"hay");
    Answer(true);
    EXPECT_EQ(calls.back(), "join 10.0.0.7:43312 from 43311 hay");
    // The message waits for the password prompt to close.
    ASSERT_EQ(gUIMain.messageDialog.GetQueueCount(), 1);
    EXPECT_EQ(gUIMain.messageDialog.GetQueued(0).type, kDialogMessage);
    EXPECT_TRUE(Shown(Join().Form()));
}

TEST_F(MultiplayerTest, AMasterServerJoinConnectsFirstAndAFailureShowsOneDialog)
{
    // An Internet entry carries a ping besides the game itself. Its flags hold just the bit of map
    // 2 and no password flag, so Join connects without a prompt.
    TServerInfo info{};
    info.entry = TRecordingMultiplayer::Entry(u"Far away", 1u << 4);
    info.ping = 80;
    multiplayer.internet = {info};
    Reshow(Join().Form());
    Join().Control<UX::TRadioButton>(TUIMultiplayerJoinMenu::kInternet)->SetChecked(1, 0);
    // The radio button must have switched the menu over, since the row expected below comes from
    // multiplayer.internet.
    ASSERT_EQ(Join().lanMode, 0);
    Frame();
    ASSERT_EQ(Join().rowCount, 1);
    EXPECT_EQ(Join().aRow[0].ping, 80);
    Grid()->SetSelectedIndex(0);
    Frame();
    EXPECT_TRUE(Enabled(Join().Control(TUIMultiplayerJoinMenu::kJoin)));

    // Connected: the join goes to the address the browser found.
    calls.clear();
    Click(Join().Control(TUIMultiplayerJoinMenu::kJoin));
    EXPECT_EQ(calls, (std::vector<std::string>{"connect 0"}));
    Frame();
    EXPECT_EQ(Status(), std::u16string(MenuText("ConnectingToGameServer")));
    // Ends the pending operation with success. The menu learns of it in its next update, which
    // then makes the join.
    multiplayer.running = 0;
    multiplayer.connected = 1;
    TLogCapture log;
    Frame();
    // The text ends in a space because the password comes last and is empty here.
    EXPECT_EQ(calls.back(), "join 1.2.3.4:43400 from 43311 ");
    EXPECT_TRUE(log.Contains("Connection is hot, joining game BEEF @ 1.2.3.4 : 43400"));
    // Cleared with the join, so later updates do not join again.
    EXPECT_EQ(Join().joinPending, 0);

    // Failed: one dialog.
    multiplayer.connected = 0;
    Click(Join().Control(TUIMultiplayerJoinMenu::kJoin));
    // The operation ends again, this time without a connection. The second Frame() would add
    // another dialog to the queue if the failure were reported on every update.
    multiplayer.running = 0;
    Frame();
    Frame();
    EXPECT_TRUE(gUIMain.messageDialog.IsOpen());
    EXPECT_EQ(gUIMain.messageDialog.currentType, kDialogMessage);
    EXPECT_EQ(gUIMain.messageDialog.GetQueueCount(), 0);

    // Back stops a pending connection.
    Answer(true);
    // Starts a connection that is left running, so that Back has something to stop.
    Click(Join().Control(TUIMultiplayerJoinMenu::kJoin));
    Click(Join().Control(TUIMultiplayerJoinMenu::kBack));
    EXPECT_EQ(calls.back(), "stop operation");
}
