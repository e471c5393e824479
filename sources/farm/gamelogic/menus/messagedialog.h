#pragma once
// The game's one modal dialog: messages with OK, questions with OK and Cancel, and prompts for a
// text or a password. One dialog is on screen at a time; further requests wait in a queue of 64,
// each for its screen (1 the menu screen, 2 the running game), and are shown one per frame, in
// order, when their screen is current (a waiting first request holds back the rest). A caller that
// wants the answer passes an owner and a member operation:
//
//     int TMyMenu::OnAnswer(UX::TControl* sender, TDialogAnswer* answer);  // result 1 OK, 0 Cancel
//     gUIMain.messageDialog.Show(caption, text, this, &TMyMenu::OnAnswer, kDialogText, kDialogScreenMenu);
//
// The handler is called once, for that dialog only.

#include <cstdint>
#include <cstring>

#include "farm/gamelogic/menus/menu.h"
#include "ux/ux.text.h"

// Dialog types.
enum : int32_t
{
    kDialogNone = 0,
    kDialogMessage = 1,  // OK
    kDialogNotice = 2,   // OK
    kDialogQuestion = 3,  // OK, Cancel
    kDialogText = 4,      // OK, Cancel, a text box
    kDialogPassword = 5,  // OK, Cancel, a masked text box
    kDialogTeleport = 7,  // OK, Cancel; OK puts the player on foot at the start position
};

// Screens a request belongs on.
enum : int32_t
{
    kDialogScreenMenu = 1,
    kDialogScreenGame = 2,
};

enum
{
    kDialogQueueSize = 64,
};

// What the result handlers receive: 1 OK or 0 Cancel, and the input box's text (empty without one).
struct TDialogAnswer
{
    int32_t result;
    const char16_t* text;
};

// An owner and its member operation int (Owner::*)(UX::TControl*, TDialogAnswer*), copyable.
class TDialogHandler
{
public:
    template <class Owner>
    static TDialogHandler Make(Owner* owner, int (Owner::*method)(UX::TControl*, TDialogAnswer*))
    {
        using TMethod = int (Owner::*)(UX::TControl*, TDialogAnswer*);
        static_assert(sizeof(TMethod) <= sizeof(TDialogHandler::method));
        TDialogHandler h;
        h.owner = owner;
        std::memcpy(h.method, &method, sizeof(TMethod));
        h.thunk = [](const TDialogHandler& self, UX::TControl* sender, TDialogAnswer* answer) {
            TMethod m;
            std::memcpy(&m, self.method, sizeof(TMethod));
            return (static_cast<Owner*>(self.owner)->*m)(sender, answer);
        };
        return h;
    }
    bool IsSet() const { return owner && thunk; }
    int Call(UX::TControl* sender, TDialogAnswer* answer) const { return IsSet() ? thunk(*this, sender, answer) : 0; }
    bool operator==(const TDialogHandler& other) const
    {
        return owner == other.owner && thunk == other.thunk && std::memcmp(method, other.method, sizeof(method)) == 0;
    }

    void* owner = nullptr;
    int (*thunk)(const TDialogHandler&, UX::TControl*, TDialogAnswer*) = nullptr;
    uint32_t method[2] = {};
};

// A queued request.
struct TDialogMessage
{
    UX::TLocalization caption;
    UX::TLocalization text;
    TDialogHandler handler;
    int32_t type = 0;
    int32_t screen = 0;
    TName okKey;
    uint8_t hasHandler = 0;
};

class TUIMessageDialog : public TUIMenu<6>
{
public:
    enum
    {
        kForm = 0,
        kCaption = 1,
        kText = 2,
        kInput = 3,
        kOK = 4,
        kCancel = 5,
    };

    TUIMessageDialog();
    ~TUIMessageDialog() override;

    void OnInitialize() override;

    // Shows the request now or queues it: queued while a dialog is open or while its screen is not
    // the current one. Empty button keys select "btnOK" and "btnCancel".
    void _Show(const UX::TLocalization& caption, const UX::TLocalization& text, int type, int screen,
               TName okKey = TName(), TName cancelKey = TName());
    // The same with an owner's handler that receives the answer.
    template <class Owner>
    void Show(const UX::TLocalization& caption, const UX::TLocalization& text, Owner* owner,
              int (Owner::*method)(UX::TControl*, TDialogAnswer*), int type, int screen, TName okKey = TName(),
              TName cancelKey = TName())
    {
        ShowWithHandler(caption, text, TDialogHandler::Make(owner, method), type, screen, okKey, cancelKey);
    }
    void ShowWithHandler(const UX::TLocalization& caption, const UX::TLocalization& text, const TDialogHandler& handler,
                         int type, int screen, TName okKey = TName(), TName cancelKey = TName());
    // Drops every queued request.
    void ClearQueue();

    bool IsOpen() const { return open != 0; }
    int GetQueueCount() const { return queueCount; }
    const TDialogMessage& GetQueued(int i) const { return aQueue[i]; }

    // Event handlers (bound by OnInitialize).
    int OnOK(UX::TControl* sender, void* argument);
    int OnCancel(UX::TControl* sender, void* argument);
    int OnFrame(UX::TControl* sender, void* argument);

private:
    bool _MustQueue(int screen) const;
    bool _Enqueue(const UX::TLocalization& caption, const UX::TLocalization& text, const TDialogHandler* handler,
                  int type, int screen);
    void _AddResultHandler(const TDialogHandler& handler);
    void _SwitchType(int type);
    void _Answer(int result);
    void _Close();
    const char16_t* _InputText() const;

public:
    UX::TEventCallbackList resultEvent;
    uint8_t open;
    int32_t currentType;
    int32_t queueCount;
    TDialogMessage aQueue[kDialogQueueSize];
};
