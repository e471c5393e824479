#pragma once
// The chat window: a resizable panel with a scrolling log of chat messages (each with its sender's
// name and colour), up to eight player lines and a text box. The console command "log.add 0|1" hides
// and shows it. The log draws only the messages in view, through the pool of line controls the
// layout gives the message display. TChatWindow is a class held by the game's UI object;
// SetChatWindow names the one the command and AddChatMessage use.

#include <cstdint>

#include "core/system/templates/darray.h"
#include "core/system/templates/sarray.h"
#include "farm/gamelogic/menus/menu.h"
#include "ux/ux.core.h"
#include "ux/ux.texture.h"

enum : int
{
    kChatSenders = 10,
    kChatSystemSender = 9,
    kChatPlayerLines = 8,
    kChatTextLength = 255,
};

struct TChatSenderEntry
{
    uint8_t colour[4];
    const char* name;
};
// The sender table: 0 the local player ("Me"), 1-8 the other players, 9 system messages (no name).
extern const TChatSenderEntry kChatSenders_[kChatSenders];
// The entry of a sender number; a number outside 0-9 (from the network) uses entry 9.
const TChatSenderEntry& GetChatSender(int sender);

namespace UX
{
struct TMessageRecord
{
    int32_t sender;
    SArray<char16_t, 256, 0> text;
    float height;
    float y;
    float indent;
};
static_assert(sizeof(TMessageRecord) == 532);

// One visible message line of the pool.
class TMessageInfo : public TControl
{
public:
    TMessageInfo();
    void RenderContent() override;
    void _CheckRecord();
    void _Release() { TControl::_Release(); }
    static TClassInfo* GetClassInfo();

    SArray<char16_t, 256, 0> text;
    int32_t sender;
};
ONDA_STORED_LAYOUT(TMessageInfo, 1840, text, 1320, sender, 1836);

class TPlayerInfo : public TControl
{
public:
    TPlayerInfo();
    void RenderContent() override;
    void _CheckRecord();
    void _Release() { TControl::_Release(); }
    static TClassInfo* GetClassInfo();

    TRect frameRect;
    TRect nameRect;
    TImage Frame;
    TImage Status1;
    TImage Status2;
    int32_t senderEntry;  // 1-8, -1 hidden
    int32_t _reserved[2];
};
ONDA_STORED_LAYOUT(TPlayerInfo, 1472, frameRect, 1320, nameRect, 1336, Frame, 1352, Status1, 1388, Status2, 1424,
                   senderEntry, 1460);

class TPanel;

// The message log: its records and the pool of line controls (its children).
class TMessageDisplay : public TControl
{
public:
    TMessageDisplay();
    ~TMessageDisplay() override;

    // The developer test keys (only while the chat's text box lacks the focus).
    void Update(TMouse* mouse, float step, int changed) override;

    void AddMessage(const char16_t* message, int sender);
    float MeasureMessage(const char16_t* message, int sender);
    void Remeasure();
    void PlaceLines();
    // The panel's scroller to the end of the content.
    void ScrollToEnd();

    void _CheckRecord();
    void _Release();
    static TClassInfo* GetClassInfo();

    float lineSpacing;
    float contentHeight;
    int32_t _reserved;
    int32_t lastSender;
    int32_t linesInUse;
    TPanel* pParentPanel;
    DArray<TMessageRecord, 0> aRecord;
};
ONDA_STORED_LAYOUT(TMessageDisplay, 1356, lineSpacing, 1320, contentHeight, 1324, lastSender, 1332, linesInUse, 1336,
                   pParentPanel, 1340, aRecord, 1344);
}  // namespace UX


class TChatWindow : public TUIMenu<15>
{
public:
    enum
    {
        kForm = 0,
        kDisplay = 1,
        kPlayerList = 2,
        kPanel = 3,
        kTextBox = 4,
        kSeparator = 5,
        kResizeHandle = 6,
        kFirstPlayerLine = 7,
    };

    TChatWindow() : TUIMenu<15>("ChatWindow") {}

    void OnInitialize() override;

    // "log.add": 0 hides, anything else shows and scrolls to the newest message.
    void Command(int value);
    void AddMessage(int sender, const char16_t* text);
    void ShowInput(int show);
    void ShowPlayerList(int show);
    void ShowPlayerLine(int index, int show);
    void AnchorMessagePanel();

    int OnSubmit(UX::TControl* sender, void* argument);
    int OnResizeDown(UX::TControl* sender, void* argument);
    int OnResizeUp(UX::TControl* sender, void* argument);
    int OnResizeUpdate(UX::TControl* sender, void* argument);
    int OnPlayerListArranged(UX::TControl* sender, void* argument);
    int OnPanelScroll(UX::TControl* sender, void* argument);

    UX::TMessageDisplay* Display() const { return Control<UX::TMessageDisplay>(kDisplay); }
    UX::TPlayerInfo* PlayerLine(int i) const { return Control<UX::TPlayerInfo>(kFirstPlayerLine + i); }

    int32_t dragging = 0;
    float dragX = 0.0f, dragY = 0.0f;
    float minimumWidth = 200.0f;
    float minimumHeight = 300.0f;
};

void SetChatWindow(TChatWindow* window);
TChatWindow* GetChatWindow();
void AddChatMessage(int sender, const char16_t* text);
void ShowChatInput(int show);
void ShowChatPlayerList(int show);
void ShowChatPlayerLine(int index, int show);
