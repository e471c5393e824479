/*
 * Runs the multiplayer menus: one starts or leaves a session, one creates a server and starts its
 * map, one lists servers and joins them. All of them work on the shared multiplayer services and
 * keep their choices in the player settings. Creating goes from CreateServer to _Start, by way of
 * the fader when a game is running. In the join menu OnUpdate runs every frame: it rebuilds the
 * rows when the services' count changes, and it finishes an internet join that Join only began. A
 * LAN join needs no such wait and goes straight to _JoinAddress.
 */
#include "farm/gamelogic/flowmenus/multiplayermenus.h"

#include <cstring>

#include "core/system/file.h"
#include "core/system/format.h"
#include "core/system/log.h"
#include "farm/gamelogic/flowmenus/flowservices.h"
#include "farm/gamelogic/flowmenus/menutexts.h"
#include "farm/gamelogic/flowmenus/multiplayerservices.h"
#include "farm/gamelogic/menus/gamecontrols.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/playerprofile.h"
#include "farm/gamelogic/gamelogic.h"
#include "ux/controls/ux.control.combobox.h"
#include "ux/controls/ux.control.composite.h"
#include "ux/controls/ux.control.tab.h"

// The order matters: a map's index here is its value in the map selector and decides its bit in
// the server flags, so both sides of a connection need the same order.
const TMultiplayerMap kMultiplayerMapTable[kMultiplayerMaps] = {
    {"mtTuscany", "data/tuscany2013.data"},
    {"mtBurgundy", "data/alpine2013.data"},
    {"mtUsa", "data/us2013.data"},
};

namespace
{
constexpr uint32_t kFlagLanOnly = 0x1;
// Map i has bit i + 2 of the server flags: the first map 0x4, the second 0x8, the third 0x10.
constexpr int kFirstMapBit = 2;

TFarmPlayerSettings* Settings()
{
    return gPlayerProfileManager ? gPlayerProfileManager->GetSettings() : nullptr;
}

void SaveSettings()
{
    if (gPlayerProfileManager)
        gPlayerProfileManager->_SaveSettings();
}

UX::TSelector* SelectorOf(UX::TControl* control)
{
    if (!control)
        return nullptr;
    // The class name decides which cast is valid; an extended selector hands out the selector
    // inside it.
    if (control->ClassName == TName("TSelector"))
        return static_cast<UX::TSelector*>(control);
    if (control->ClassName == TName("TExtendedSelector"))
        return static_cast<UX::TExtendedSelector*>(control)->pSelector;
    return nullptr;
}

// The value of a selector's selected item (0 without one).
int SelectedValue(UX::TControl* control)
{
    const UX::TSelector* selector = SelectorOf(control);
    // This also covers the 0xFF that OfferMaps puts into the selection and a list without entries.
    // A result of 0 can therefore mean no selection as well as the value 0, and callers that care
    // must check further.
    if (!selector || selector->selected >= selector->entries.count)
        return 0;
    return selector->entries.aValue[selector->selected];
}

// The chat dialog's multiplayer window.
UX::TControl* MultiplayerWindow() { return gUIMain.chatDialog.Control(TUIChatDialog::kMultiplayerWindow); }

// A second-level menu's way back: its form hides, the multiplayer menu shows at depth 1.
void BackToMultiplayerMenu(UX::TControl* form, TUIMultiplayerMenu* menu)
{
    if (form)
        form->Hide(0);
    if (menu)
        menu->ShowAgain();
    else
        gUIMain.mainMenu.SetMenuDepth(1);
}

// "a.b.c.d" of an address.
void AddressText(char (&text)[24], const TNetworkAddress& address)
{
    FormatStringN(text, int(sizeof(text)), "%d.%d.%d.%d", int(address.address >> 24), int((address.address >> 16) & 0xFF),
                  int((address.address >> 8) & 0xFF), int(address.address & 0xFF));
}
}  // namespace

// The map must be a valid table index. LAN only with map 2 gives 0x1 | 0x10 = 0x11;
// MultiplayerMapOfFlags gets the map back.
uint32_t MultiplayerServerFlags(int lanOnly, int map) { return (lanOnly ? kFlagLanOnly : 0u) | (1u << (map + kFirstMapBit)); }

int MultiplayerMapOfFlags(uint32_t flags)
{
    // The shift drops the two bits below the map bits: a masked 0x11 becomes 4, whose lowest set
    // bit is number 2, so map 2.
    const uint32_t bits = (flags & kServerFlagValueMask) >> kFirstMapBit;
    // Zero must be sorted out first, since __builtin_ctz has no defined result for it.
    if (!bits)
        return -1;
    const int map = __builtin_ctz(bits);
    // A bit beyond the table, such as one for a map this game does not know, gives -1. If several
    // map bits are set, the lowest one counts.
    return map < kMultiplayerMaps ? map : -1;
}

TName MultiplayerMapKey(uint32_t flags)
{
    const int map = MultiplayerMapOfFlags(flags);
    // Flags without a known map still give a key, so a server row has a text to show for its
    // level.
    return TName(map >= 0 ? kMultiplayerMapTable[map].textKey : "mtUnknown");
}

// ---------------------------------------------------------------------------
// The multiplayer menu

void TUIMultiplayerMenu::OnInitialize()
{
    BindMenuButton(Control(kBack), this, &TUIMultiplayerMenu::OnBack);
    BindMenuButton(Control(kCreate), this, &TUIMultiplayerMenu::OnCreate);
    BindMenuButton(Control(kJoin), this, &TUIMultiplayerMenu::OnJoin);
    BindMenuButton(Control(kLeave), this, &TUIMultiplayerMenu::OnLeave);
    if (UX::TControl* form = Form())
        form->ShowEvent.Add(this, &TUIMultiplayerMenu::OnShown);
}

void TUIMultiplayerMenu::ShowAgain()
{
    // The depth goes back to 1 here because the menus reached from this one lie a level deeper and
    // return through this method.
    gUIMain.mainMenu.SetMenuDepth(1);
    if (UX::TControl* form = Form())
        form->Show(0);
}

int TUIMultiplayerMenu::OnBack(UX::TControl*, void*)
{
    BackToMainMenu(this);
    return 0;
}

int TUIMultiplayerMenu::OnCreate(UX::TControl* sender, void*)
{
    // Without a target form this menu stays on screen; it slides out only when there is something
    // to show in its place.
    if (UX::TControl* form = GetTargetForm(createMenu, sender, "TUIMultiplayerMenu::OnCreate"))
    {
        SlideMenuOutForward(this);
        form->Show(0);
    }
    return 0;
}

int TUIMultiplayerMenu::OnJoin(UX::TControl* sender, void*)
{
    if (UX::TControl* form = GetTargetForm(joinMenu, sender, "TUIMultiplayerMenu::OnJoin"))
    {
        SlideMenuOutForward(this);
        form->Show(0);
    }
    return 0;
}

int TUIMultiplayerMenu::OnLeave(UX::TControl*, void*)
{
    // Only an active session is ended, but the button and the chat dialog's window are reset in
    // either case.
    if (GetMultiplayerServices()->IsActive())
        EndMultiplayerGame();
    UX::SetEnabled(Control(kLeave), false);
    if (UX::TControl* window = MultiplayerWindow())
        window->Hide(0);
    return 0;
}

int TUIMultiplayerMenu::OnShown(UX::TControl*, void*)
{
    // Sessions begin in the create and join menus, so the state of Leave is read anew each time
    // this menu shows.
    UX::SetEnabled(Control(kLeave), GetMultiplayerServices()->IsActive() != 0);
    return 0;
}

// ---------------------------------------------------------------------------
// The create menu

void TUIMultiplayerCreateMenu::OnInitialize()
{
    BindMenuButton(Control(kBack), this, &TUIMultiplayerCreateMenu::OnBack);
    BindMenuButton(Control(kCreate), this, &TUIMultiplayerCreateMenu::OnCreate);
    if (UX::TControl* form = Form())
        form->ShowEvent.Add(this, &TUIMultiplayerCreateMenu::OnShown);
    if (UX::TTextBox* box = TextBoxOf(Control(kPassword)))
        box->password = 1;
    OfferMaps();
}

void TUIMultiplayerCreateMenu::OfferMaps()
{
    // Only the maps whose level the data holds are offered; an entry's value is the map's place in the
    // table, which gives the server's map bit. The map chosen before stays chosen while it is offered.
    UX::TSelector* maps = SelectorOf(Control(kMap));
    if (!maps)
        return;
    // The old choice has to be read before the loop below overwrites the entries it is looked up
    // in.
    const int chosen = SelectedValue(Control(kMap));
    int count = 0, selected = 0;
    for (int i = 0; i < kMultiplayerMaps; ++i)
        if (__FileExists(kMultiplayerMapTable[i].dataFile))
        {
            // The selection is a position in the shortened list, not a table index: without the
            // second map's file, map 2 stands at position 1. If the chosen map is no longer
            // offered, the first entry is selected.
            if (i == chosen)
                selected = count;
            maps->entries.aValue[count] = i;
            maps->entries.aText[count].AssignId(TName(kMultiplayerMapTable[i].textKey));
            ++count;
        }
    maps->entries.count = count;
    maps->entries.textCount = count;
    // The entries may have changed under the same index: the selector shows its entry anew.
    maps->selected = 0xFF;
    maps->SetSelectedIndex(selected);
}

int TUIMultiplayerCreateMenu::OnShown(UX::TControl*, void*)
{
    // The offer is renewed with each showing, so it follows the data files present at that time.
    OfferMaps();
    const TFarmPlayerSettings* settings = Settings();
    SetTextBoxText(TextBoxOf(Control(kName)), settings ? settings->serverName.GetString() : u"");
    SetTextBoxText(TextBoxOf(Control(kPassword)), settings ? settings->serverPassword.GetString() : u"");
    return 0;
}

int TUIMultiplayerCreateMenu::OnBack(UX::TControl*, void*)
{
    BackToMultiplayerMenu(Form(), multiplayerMenu);
    return 0;
}

int TUIMultiplayerCreateMenu::OnCreate(UX::TControl*, void*)
{
    CreateServer();
    return 0;
}

void TUIMultiplayerCreateMenu::CreateServer()
{
    // Kept in a member, because _Start may run only after the fade and needs the map then.
    chosenMap = SelectedValue(Control(kMap));
    // SelectedValue gives 0 for an empty list too, so the file test is what catches the case that
    // no map is offered.
    if (chosenMap < 0 || chosenMap >= kMultiplayerMaps || !__FileExists(kMultiplayerMapTable[chosenMap].dataFile))
    {
        // The map's level is gone (or none is offered): nothing starts and the menu stays.
        ShowCreateError();
        return;
    }
    TMultiplayerServices* multiplayer = GetMultiplayerServices();
    // An earlier session and host are ended before the new server is created on the same services.
    if (multiplayer->IsActive())
        multiplayer->Disconnect();
    multiplayer->StopHost();

    const char16_t* name = GetTextBoxText(Control(kName));
    const char16_t* password = GetTextBoxText(Control(kPassword));
    const int maxPlayers = SelectedValue(Control(kMaxPlayers));
    const int lanOnly = SelectedValue(Control(kKind)) != 0;
    if (TFarmPlayerSettings* settings = Settings())
    {
        // The entries are saved before the server is tried, so they are there again after a failed
        // attempt.
        settings->serverName.Set(name);
        settings->serverPassword.Set(password);
        settings->maxPlayers = uint8_t(maxPlayers);
        // Only the LAN bit changes; the other settings bits, such as the join menu's own, are
        // kept.
        settings->serverFlags = lanOnly ? (settings->serverFlags | kSettingsLanOnly) : (settings->serverFlags & ~kSettingsLanOnly);
        SaveSettings();
    }
    const uint32_t flags = MultiplayerServerFlags(lanOnly, chosenMap);
    // Anything but 0 is a failure: the error shows and a running game has not been touched yet.
    if (multiplayer->CreateServer(name, maxPlayers, flags, password, !lanOnly) != 0)
    {
        ShowCreateError();
        return;
    }
    // With no game on screen the map starts at once; otherwise the old game is left first and the
    // start waits until the screen is covered.
    if (!IsGameRunning())
    {
        _Start();
        return;
    }
    gGameLogicManager->ExitToMenu();
    FadeOutThen(this, &TUIMultiplayerCreateMenu::OnFaded);
}

void TUIMultiplayerCreateMenu::ShowCreateError()
{
    UX::TLocalization caption, text;
    caption.AssignId(TName("locCreateServerErrorCaption"));
    text.AssignId(TName("locCreateServerErrorText"));
    gUIMain.messageDialog._Show(caption, text, kDialogNotice, kDialogScreenMenu);
}

int TUIMultiplayerCreateMenu::OnFaded(UX::TControl*, void*)
{
    // The handler has to be removed, or the next fade of any owner would start this map again.
    ClearFaderHandlers();
    _Start();
    return 0;
}

void TUIMultiplayerCreateMenu::_Start()
{
    if (UX::TControl* form = Form())
        form->Hide(0);
    gUIMain.mainMenu.SetMenuDepth(0);
    if (UX::TControl* window = MultiplayerWindow())
        window->Show(0);
    // The table is indexed without a check here: CreateServer has tested chosenMap on every way
    // that leads to this call.
    gGameLogicManager->NewGame(kMultiplayerMapTable[chosenMap].dataFile);
}

// ---------------------------------------------------------------------------
// The join menu

void TServerRow::GetValue(int, const UX::TDataColumn& column, void* output, int type)
{
    auto* value = static_cast<UX::TDataValue*>(output);
    const TName cell = column.name;
    // The name is the one text column. For the others just integers and images are answered; any
    // other type or an unknown column leaves the output untouched.
    if (cell == TName("lblServerName") && type == UX::kValueText32)
    {
        // The text travels as a count and characters, without a terminator, just as Rebuild stores
        // it in the row.
        value->text.count = uint16_t(nameCount);
        memcpy(value->text.text, name, sizeof(char16_t) * size_t(nameCount));
    }
    else if (type != UX::kValueInt && type != UX::kValueImage)
        return;
    else if (cell == TName("lblServerNumber"))
        value->integer = index;
    else if (cell == TName("lblServerPlayers"))
        value->integer = players;
    else if (cell == TName("lblServerPlayersMax"))
        value->integer = maxPlayers;
    else if (cell == TName("lblServerPing"))
        value->integer = ping;
    else if (cell == TName("picServerPassword"))
        value->pointer = gUIMain.GetImage(TName(password ? "ui.menu.multiplayer.locked" : "ui.menu.multiplayer.unlocked"));
}

TUIMultiplayerJoinMenu::TUIMultiplayerJoinMenu()
    : TUIMenu<26>("TUIMultiplayerJoinMenu"), lanMode(1), joinPending(0), lastCount(0), rowCount(0), aRow(),
      multiplayerMenu(nullptr), dataSet(), shownCount(-1), shownKey(), apRow(), password()
{
    // The data set is given these pointers, not the rows. They point into this object, so a copied
    // or moved menu would still refer to the old rows.
    for (int i = 0; i < kServerRows; ++i)
        apRow[i] = &aRow[i];
}

void TUIMultiplayerJoinMenu::OnInitialize()
{
    BindMenuButton(Control(kBack), this, &TUIMultiplayerJoinMenu::OnBack);
    BindMenuButton(Control(kJoin), this, &TUIMultiplayerJoinMenu::OnJoin);
    BindMenuButton(Control(kRefresh), this, &TUIMultiplayerJoinMenu::OnRefresh);
    if (auto* internet = Control<UX::TCheckBox>(kInternet))
        internet->CheckEvent.Add(this, &TUIMultiplayerJoinMenu::OnInternet);
    if (auto* lan = Control<UX::TCheckBox>(kLan))
        lan->CheckEvent.Add(this, &TUIMultiplayerJoinMenu::OnLan);
    if (auto* grid = Control<UX::TGridView>(kGrid))
        grid->RowDataBoundEvent.Add(this, &TUIMultiplayerJoinMenu::OnRowBound);
    if (UX::TControl* form = Form())
    {
        form->ShowEvent.Add(this, &TUIMultiplayerJoinMenu::OnShown);
        form->UpdateEvent.Add(this, &TUIMultiplayerJoinMenu::OnFrame);
    }
}

int TUIMultiplayerJoinMenu::GetSelectedRow() const
{
    const auto* grid = Control<UX::TGridView>(kGrid);
    return grid ? grid->selectedRow : -1;
}

void TUIMultiplayerJoinMenu::_StopPendingJoin()
{
    // The operation is stopped only when it is a join: a running refresh of the server list is
    // left alone.
    if (!joinPending)
        return;
    GetMultiplayerServices()->StopOperation();
    joinPending = 0;
}

void TUIMultiplayerJoinMenu::Refresh()
{
    TMultiplayerServices* services = GetMultiplayerServices();
    if (lanMode)
    {
        _StopPendingJoin();
        services->LanSearch();
    }
    else
        services->RefreshServerList();
    // Lists at once what the services already have; games that arrive later are picked up by
    // OnUpdate through the changed count.
    Rebuild();
}

void TUIMultiplayerJoinMenu::Rebuild()
{
    TMultiplayerServices* services = GetMultiplayerServices();
    // Two counts are needed: listed is what the services report, count is the rows filled, which
    // is smaller when an entry cannot be read or the rows run out.
    const int listed = lanMode ? services->LanCount() : services->ServerCount();
    int count = 0;
    for (int i = 0; i < listed && count < kServerRows; ++i)
    {
        TServerEntry entry;
        int32_t ping = 0;
        if (lanMode)
        {
            if (services->LanEntry(i, &entry) != 0)
                continue;
        }
        else
        {
            TServerInfo info;
            if (services->GetServer(i, &info) != 0)
                continue;
            entry = info.entry;
            ping = info.ping;
        }
        TServerRow& row = aRow[count++];
        // The services' index is kept because it can differ from the row: if entry 1 of 3 cannot
        // be read, rows 0 and 1 hold indexes 0 and 2.
        row.index = i;
        row.nameCount = 0;
        while (row.nameCount < kServerNameLength && entry.name[row.nameCount])
        {
            row.name[row.nameCount] = entry.name[row.nameCount];
            ++row.nameCount;
        }
        row.players = entry.players;
        row.maxPlayers = entry.maxPlayers;
        row.password = (entry.flags & kServerFlagPassword) ? 1 : 0;
        row.ping = ping;
        row.flags = entry.flags;
    }
    rowCount = count;
    // OnUpdate compares this with the services' count. Storing the number of rows instead would
    // rebuild the list every frame as soon as one entry could not be read.
    lastCount = listed;
    auto* grid = Control<UX::TGridView>(kGrid);
    if (!grid)
        return;
    // The data set is given once to each grid the layout makes, on its first fill with games.
    if (grid->pDataSet != &dataSet && count > 0)
    {
        UX::TDataDescription d{};
        d.count = 6;
        d.columns[0] = {TName("lblServerNumber"), UX::kValueInt, -1, 0};
        d.columns[1] = {TName("lblServerName"), UX::kValueText32, -1, 0};
        d.columns[2] = {TName("lblServerPlayers"), UX::kValueInt, -1, 0};
        d.columns[3] = {TName("lblServerPlayersMax"), UX::kValueInt, -1, 0};
        d.columns[4] = {TName("picServerPassword"), UX::kValueImage, -1, 0};
        d.columns[5] = {TName("lblServerPing"), UX::kValueInt, -1, 0};
        // The rows are reached through pointers, so the stride is a pointer's size; the columns
        // carry the names TServerRow::GetValue answers to.
        d.stride = sizeof(TServerRow*);
        dataSet.Assign(apRow, count, d, 1);
        grid->SetDataSet(&dataSet);
    }
    dataSet.rowCount = count;
    grid->Invalidate();
}

void TUIMultiplayerJoinMenu::_ShowCount(int count)
{
    // shownCount and shownKey record what the status label shows: 0 or more is a count, -1 the key
    // in shownKey, and -2 (set by OnShown) matches neither. This keeps the per-frame calls from
    // setting the same text again and again.
    if (shownCount == count)
        return;
    shownCount = count;
    shownKey = TName();
    char16_t text[96];
    FormatStringNW(text, 96, u"%s: %d", MenuText("lblNumberOfServers"), count);
    SetControlText(Control(kStatus), text);
}

void TUIMultiplayerJoinMenu::_ShowStatusKey(TName key)
{
    if (shownCount == -1 && shownKey == key)
        return;
    // The -1 tells _ShowCount that a key is on display, so the count is written again even if its
    // number has not changed.
    shownCount = -1;
    shownKey = key;
    SetControlKey(Control(kStatus), key);
}

void TUIMultiplayerJoinMenu::OnUpdate()
{
    static const char* const kMethod = "TUIMultiplayerJoinMenu::frmMultiplayer_OnUpdate";
    TMultiplayerServices* services = GetMultiplayerServices();
    const int selected = GetSelectedRow();
    bool canJoin = false;
    if (lanMode)
    {
        const int count = services->LanCount();
        // The count is the one sign of a change that is looked at, which keeps the per-frame cost
        // low.
        if (count != lastCount)
            Rebuild();
        _ShowCount(count);
        canJoin = count != 0 && selected >= 0 && selected < count;
    }
    else if (joinPending)
    {
        // While the connection is being made each frame ends here, before the Join button is
        // touched.
        if (services->IsOperationRunning())
        {
            _ShowStatusKey(TName("ConnectingToGameServer"));
            return;
        }
        // Cleared before the outcome is looked at, so that a finished attempt is handled once,
        // whether it gave an address or an error.
        joinPending = 0;
        TNetworkAddress address{};
        uint32_t gameKey = 0;
        if (services->GetConnectAddress(&address, &gameKey) == 0)
        {
            char text[24];
            AddressText(text, address);
            LogMessage(kMethod, "Connection is hot, joining game %X @ %s : %d", gameKey, text, int(address.port));
            _JoinAddress(address, address.port);
        }
        else
            _ShowJoinError();
    }
    else if (services->IsOperationRunning())
        _ShowStatusKey(TName());
    else
    {
        const int count = services->ServerCount();
        if (count != lastCount)
            Rebuild();
        _ShowCount(count);
        // The range test must come before aRow is read. The services are asked with the row's
        // stored index, not the row number.
        canJoin = count > 0 && selected >= 0 && selected < rowCount && services->IsServerReady(aRow[selected].index);
    }
    UX::SetEnabled(Control(kJoin), canJoin);
}

int TUIMultiplayerJoinMenu::_JoinAddress(const TNetworkAddress& address, int port)
{
    char text[24];
    AddressText(text, address);
    TMultiplayerServices* services = GetMultiplayerServices();
    // Both ways of joining end here. The password comes from the member because an internet join
    // arrives frames after the dialog was answered.
    if (services->JoinServer(text, port, services->GetClientPort(), password) != 0)
    {
        // The menu stays open with the reason; the log has the details.
        _ShowJoinError();
        return 1;
    }
    _Joined();
    return 0;
}

void TUIMultiplayerJoinMenu::_ShowJoinError()
{
    UX::TLocalization caption, text;
    caption.AssignId(TName("locUnableToConnectCaption"));
    text.AssignId(TName("locUnableToConnectText"));
    gUIMain.messageDialog._Show(caption, text, kDialogMessage, kDialogScreenMenu);
}

void TUIMultiplayerJoinMenu::_Joined()
{
    // Without a running game there is nothing to leave or to cover.
    if (!IsGameRunning())
        return;
    gGameLogicManager->ExitToMenu();
    // Nothing has to be started after this fade; OnFaded just takes its handler off the fader
    // again.
    FadeOutThen(this, &TUIMultiplayerJoinMenu::OnFaded);
}

int TUIMultiplayerJoinMenu::OnFaded(UX::TControl*, void*)
{
    ClearFaderHandlers();
    return 0;
}

void TUIMultiplayerJoinMenu::JoinClicked()
{
    const int selected = GetSelectedRow();
    // The selection can be -1 or point past the rows after a rebuild with fewer servers.
    if (selected < 0 || selected >= rowCount)
        return;
    if (aRow[selected].password)
    {
        ShowMenuDialog(this, &TUIMultiplayerJoinMenu::Join, "locPasswordPromptCaption", "locPasswordPromptText",
                       kDialogPassword);
        return;
    }
    // A server without a password takes the same path with a ready-made confirmation. Its empty
    // text also clears a password left from an earlier join.
    TDialogAnswer answer{1, u""};
    Join(nullptr, &answer);
}

int TUIMultiplayerJoinMenu::Join(UX::TControl*, TDialogAnswer* answer)
{
    if (!answer || answer->result != 1)
        return 0;
    int n = 0;
    // The text is cut to kPasswordLength characters; a null text gives an empty password.
    for (; answer->text && answer->text[n] && n < kPasswordLength; ++n)
        password[n] = answer->text[n];
    password[n] = 0;
    if (TFarmPlayerSettings* settings = Settings())
    {
        settings->serverFlags = lanMode ? (settings->serverFlags | kSettingsJoinLan) : (settings->serverFlags & ~kSettingsJoinLan);
        SaveSettings();
    }
    // Read again after the dialog, since OnUpdate may have rebuilt the list while the question was
    // open.
    const int selected = GetSelectedRow();
    if (selected < 0 || selected >= rowCount)
        return 0;
    TMultiplayerServices* services = GetMultiplayerServices();
    const int index = aRow[selected].index;
    if (lanMode)
    {
        TServerEntry entry;
        // The entry is fetched again by its index, and nothing is joined if it is gone. A LAN join
        // uses the services' server port, an internet join the port that comes with the connected
        // address.
        if (services->LanEntry(index, &entry) == 0)
            _JoinAddress(entry.first, services->GetServerPort());
        return 0;
    }
    // The list may have shrunk since the row was built, so the index is tested first. Once the
    // connection attempt has begun, OnUpdate waits for its end and joins.
    if (index < services->ServerCount() && services->ConnectToServer(index) == 0)
        joinPending = 1;
    return 0;
}

int TUIMultiplayerJoinMenu::OnBack(UX::TControl*, void*)
{
    // A join still under way is given up with the menu, so it is not left pending for the next
    // visit.
    _StopPendingJoin();
    BackToMultiplayerMenu(Form(), multiplayerMenu);
    return 0;
}

int TUIMultiplayerJoinMenu::OnJoin(UX::TControl*, void*)
{
    JoinClicked();
    return 0;
}

int TUIMultiplayerJoinMenu::OnRefresh(UX::TControl*, void*)
{
    Refresh();
    return 0;
}

int TUIMultiplayerJoinMenu::OnShown(UX::TControl*, void*)
{
    // The status label may be a new one (the layout loads with every level): it is set again.
    shownCount = -2;
    // Searches anew at each showing, in the mode that was last chosen.
    Refresh();
    return 0;
}

int TUIMultiplayerJoinMenu::OnInternet(UX::TControl* sender, void*)
{
    // The event is acted on only when this box became checked; the mode changes through the
    // handler of the box that is now on.
    if (!sender || !static_cast<UX::TCheckBox*>(sender)->checked)
        return 0;
    GetMultiplayerServices()->RefreshServerList();
    lanMode = 0;
    return 0;
}

int TUIMultiplayerJoinMenu::OnLan(UX::TControl* sender, void*)
{
    if (!sender || !static_cast<UX::TCheckBox*>(sender)->checked)
        return 0;
    // In LAN mode OnUpdate does not look at joinPending, so an internet join has to be stopped
    // before the switch.
    _StopPendingJoin();
    GetMultiplayerServices()->LanSearch();
    lanMode = 1;
    return 0;
}

int TUIMultiplayerJoinMenu::OnFrame(UX::TControl*, void*)
{
    OnUpdate();
    return 0;
}

int TUIMultiplayerJoinMenu::OnRowBound(UX::TControl*, UX::TGridView::TRowDataBindArgs* args)
{
    // The grid's row is tested against the rows filled, since aRow beyond rowCount holds old or
    // empty entries.
    if (!args || !args->control || args->row < 0 || args->row >= rowCount)
        return 0;
    const TServerRow& row = aRow[args->row];
    SetRowNumber(args->control, args->row, u"%d");
    // The level is not among the data set's columns: its text is found from the map bit in the
    // row's flags.
    SetControlKey(args->control->FindControl(TName("lblServerLevel")), MultiplayerMapKey(row.flags));
    char16_t players[24];
    // Both numbers go into one label, for example "3/8" for three of eight players.
    FormatStringNW(players, 24, u"%d/%d", row.players, row.maxPlayers);
    SetControlText(args->control->FindControl(TName("lblServerPlayers")), players);
    return 0;
}
