#pragma once
// The multiplayer chat overlay: the names of the connected players, the last chat lines in a grid
// (each line leaves when its display time runs out) and an input box whose Enter sends its text to
// every player. Reference 15 is the multiplayer window, which the multiplayer menus show while a game
// is hosted.
//
// The session it shows is asked through TChatDialogSession; the multiplayer menus install theirs (the
// multiplayer manager's players, its chat message and the players' colours). Without one there are no
// players and nothing is sent.

#include <cstdint>

#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/menus/gridtext.h"
#include "farm/gamelogic/menus/menu.h"
#include "ux/controls/ux.control.gridview.h"

class TChatDialogSession
{
public:
    virtual ~TChatDialogSession() {}
    // The number of players of the session and player i's name (null when there is no such player).
    virtual int ChatPlayerCount() { return 0; }
    virtual const char16_t* ChatPlayerName(int index) { return nullptr; }
    // Sends a chat line to every player: 0, or 1 without a multiplayer game.
    virtual int SendChat(const char16_t* text) { return 1; }
    // The player colour of a colour index: 1 with the colour, 0 when the table has no such entry.
    virtual int ChatPlayerColour(int index, UX::TColor* colour) { return 0; }
};

// The installed session (null: none, which answers as above).
TChatDialogSession* GetChatDialogSession();
void SetChatDialogSession(TChatDialogSession* session);

enum
{
    kChatDialogLines = 10,
    kChatDialogPlayers = 8,
};

// A chat line as the grid reads it: the player's name at 0, the text at 68 (both count-prefixed
// UTF-16 of at most 32 characters), then the seconds it still shows and its colour index (-1 none).
struct TChatDialogLine
{
    TGridText name;
    TGridText text;
    float time;
    int32_t colour;
};
static_assert(sizeof(TChatDialogLine) == 144);

class TUIChatDialog : public TUIMenu<16>
{
public:
    enum
    {
        kForm = 0,
        kClose = 1,
        kFirstPlayer = 2,
        kInput = 10,
        kGrid = 14,
        kMultiplayerWindow = 15,
    };
    static constexpr const char* kPlayerCell = "lblChatPlayer";

    TUIChatDialog();

    // Binds the handlers and empties the lines (no colour).
    void OnInitialize() override;
    // Once a frame while shown: the player names, and the lines' display times run down.
    void OnFrame(float frameTime);
    // The lines into the grid's rows, with their colours on the first cell.
    void RebuildGrid();

    int OnClose(UX::TControl* sender, void* argument);
    int OnShown(UX::TControl* sender, void* argument);
    int OnUpdate(UX::TControl* sender, void* argument);
    int OnEnter(UX::TControl* sender, void* argument);

    TChatDialogLine aLine[kChatDialogLines];

private:
    void _ColourRows();

    UX::TDataSet dataSet;
    int32_t rowCount;
};
