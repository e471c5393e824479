#pragma once
// The way into a multiplayer game: the multiplayer menu (create, join, leave), the create menu
// (server name, password, map, players, LAN or Internet) and the join menu (the games found on the
// LAN or listed by the master server, joined with a password when they need one).
//
// The password is kept in memory only and both of its boxes mask it. A listed game's map is the
// lowest set bit of its flags from bit 2 on (the create menu sends map i as bit i + 2); a game
// whose bit names none of the three maps shows the unknown map. The join menu lists at most 128
// games and their names cut to 32 characters; its per-frame handler rebuilds the rows only when the
// count of games changes.

#include <cstdint>

#include "core/system/name.h"
#include "network/address.h"
#include "farm/gamelogic/menus/menu.h"
#include "farm/gamelogic/menus/messagedialog.h"
#include "ux/controls/ux.control.gridview.h"

enum
{
    kMultiplayerMaps = 3,
    kServerRows = 128,
    kServerNameLength = 32,
    kPasswordLength = 128,
    // The player settings' server flags: the join list was last in LAN mode, the last server was
    // LAN only.
    kSettingsJoinLan = 0x2,
    kSettingsLanOnly = 0x4,
};

// The maps a multiplayer game starts on: the selector's text key and the level's data file.
struct TMultiplayerMap
{
    const char* textKey;
    const char* dataFile;
};
extern const TMultiplayerMap kMultiplayerMapTable[kMultiplayerMaps];

// The server flags of a created game: bit 0 LAN only, the map as bit (map + 2).
uint32_t MultiplayerServerFlags(int lanOnly, int map);
// The map item of a listed game's flags (bits 30 and 31 ignored), -1 when it names no known map.
int MultiplayerMapOfFlags(uint32_t flags);
// The text key of a listed game's map ("mtUnknown" for none).
TName MultiplayerMapKey(uint32_t flags);

class TUIMultiplayerMenu : public TUIMenu<5>
{
public:
    enum
    {
        kForm = 0,
        kBack = 1,
        kCreate = 2,
        kJoin = 3,
        kLeave = 4,
    };

    TUIMultiplayerMenu() : TUIMenu<5>("TUIMultiplayerMenu"), createMenu(nullptr), joinMenu(nullptr) {}

    void OnInitialize() override;
    void SetTargets(UX::TInstance* create, UX::TInstance* join)
    {
        createMenu = create;
        joinMenu = join;
    }
    // Depth 1 and the form shows (the way back from the menus it opens).
    void ShowAgain();

    int OnBack(UX::TControl* sender, void* argument);
    int OnCreate(UX::TControl* sender, void* argument);
    int OnJoin(UX::TControl* sender, void* argument);
    int OnLeave(UX::TControl* sender, void* argument);
    int OnShown(UX::TControl* sender, void* argument);

private:
    UX::TInstance* createMenu;
    UX::TInstance* joinMenu;
};

class TUIMultiplayerCreateMenu : public TUIMenu<10>
{
public:
    enum
    {
        kForm = 0,
        kBack = 2,
        kCreate = 3,
        kName = 5,
        kPassword = 6,
        kMap = 7,
        kMaxPlayers = 8,
        kKind = 9,
    };

    TUIMultiplayerCreateMenu() : TUIMenu<10>("TUIMultiplayerCreateMenu"), multiplayerMenu(nullptr), chosenMap(0) {}

    void OnInitialize() override;
    void SetMultiplayerMenu(TUIMultiplayerMenu* menu) { multiplayerMenu = menu; }

    // Ends a connection and the host, keeps the settings, hosts the game and starts its map (after
    // the fade when a game ran); a failure, or a map whose level is missing, shows the error dialog and
    // the menu stays.
    void CreateServer();

    int OnBack(UX::TControl* sender, void* argument);
    int OnCreate(UX::TControl* sender, void* argument);
    int OnShown(UX::TControl* sender, void* argument);
    int OnFaded(UX::TControl* sender, void* argument);

private:
    void _Start();
    void OfferMaps();
    void ShowCreateError();

    TUIMultiplayerMenu* multiplayerMenu;
    int32_t chosenMap;
};

// A row of the server grid: the values the cells ask for by their names.
class TServerRow : public UX::TDataRow
{
public:
    void GetValue(int row, const UX::TDataColumn& column, void* output, int type) override;

    int32_t index = 0;
    int32_t nameCount = 0;
    char16_t name[kServerNameLength] = {};
    int32_t players = 0;
    int32_t maxPlayers = 0;
    uint8_t password = 0;
    int32_t ping = 0;
    uint32_t flags = 0;
};

class TUIMultiplayerJoinMenu : public TUIMenu<26>
{
public:
    enum
    {
        kForm = 0,
        kBack = 2,
        kJoin = 6,
        kRefresh = 7,
        kInternet = 8,
        kLan = 9,
        kStatus = 10,
        kGrid = 25,
    };

    TUIMultiplayerJoinMenu();

    void OnInitialize() override;
    void SetMultiplayerMenu(TUIMultiplayerMenu* menu) { multiplayerMenu = menu; }

    // A new search (LAN) or list (Internet), then the rows.
    void Refresh();
    // The rows from the current list.
    void Rebuild();
    // Every frame while shown: the count, the pending connection and the Join button.
    void OnUpdate();
    void JoinClicked();
    int GetSelectedRow() const;

    int OnBack(UX::TControl* sender, void* argument);
    int OnJoin(UX::TControl* sender, void* argument);
    int OnRefresh(UX::TControl* sender, void* argument);
    int OnInternet(UX::TControl* sender, void* argument);
    int OnLan(UX::TControl* sender, void* argument);
    int OnShown(UX::TControl* sender, void* argument);
    int OnFrame(UX::TControl* sender, void* argument);
    int OnRowBound(UX::TControl* sender, UX::TGridView::TRowDataBindArgs* args);
    int Join(UX::TControl* sender, TDialogAnswer* answer);
    int OnFaded(UX::TControl* sender, void* argument);

    uint8_t lanMode;
    uint8_t joinPending;
    int32_t lastCount;
    int32_t rowCount;
    TServerRow aRow[kServerRows];

private:
    void _StopPendingJoin();
    // The status label shows the count (set only when it changes).
    void _ShowCount(int count);
    void _ShowStatusKey(TName key);
    void _Joined();
    int _JoinAddress(const TNetworkAddress& address, int port);
    void _ShowJoinError();

    TUIMultiplayerMenu* multiplayerMenu;
    UX::TDataSet dataSet;
    // What the status label shows: a count (>= 0), or -1 and a key; -2 nothing yet.
    int32_t shownCount;
    TName shownKey;
    TServerRow* apRow[kServerRows];
    char16_t password[kPasswordLength + 1];
};
