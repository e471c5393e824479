/*
 * Runs one modal dialog as a small state machine. A request is either shown at once or stored in a
 * first-in, first-out array, depending on whether a dialog is open and which screen is current.
 * Showing fills the texts, rearranges the controls when the type changes and marks the dialog
 * open. A button or the Enter key then fires the result event where an answer is due and closes
 * the dialog, and the form's per-frame update takes the next request from the array. The open
 * flag, the current type and the handler list are shared by all these steps.
 */
#include "farm/gamelogic/menus/messagedialog.h"

#include "core/system/log.h"
#include "core/system/memory.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/menus/uimain.h"
#include "ux/controls/ux.control.button.h"
#include "ux/controls/ux.control.composite.h"
#include "ux/controls/ux.control.form.h"
#include "ux/controls/ux.control.textbox.h"

namespace
{
// One handler of the result event.
class TDialogHandlerCall : public UX::TEventCallback::TObjectBase
{
public:
    // Keeps its own copy of the handler, so the one passed in may be a temporary. Execute casts
    // the event argument without a check, so the result event must be fired only with a
    // TDialogAnswer.
    explicit TDialogHandlerCall(const TDialogHandler& h) : handler(h) {}
    bool IsValid() const override { return handler.IsSet(); }
    int Execute(UX::TControl* sender, void* argument) override
    {
        return handler.Call(sender, static_cast<TDialogAnswer*>(argument));
    }
    using TObjectBase::Execute;

    TDialogHandler handler;
};

// The layout of a dialog type: Cancel shown, the OK button's relative x, the input box shown and
// masked, the text label's top.
struct TTypeLayout
{
    bool cancel;
    float okX;
    bool input;
    bool masked;
    float textTop;
};

// Message and notice, like an unlisted type, fall to the default: OK alone at 0.5. With Cancel
// shown OK moves to 0.3, and with the input box shown the text starts at 140 instead of 175.
TTypeLayout LayoutOf(int type)
{
    switch (type)
    {
    case kDialogQuestion:
    case kDialogTeleport:
        return {true, 0.3f, false, false, 175.0f};
    case kDialogText:
        return {true, 0.3f, true, false, 140.0f};
    case kDialogPassword:
        return {true, 0.3f, true, true, 140.0f};
    default:
        return {false, 0.5f, false, false, 175.0f};
    }
}

bool HasInput(int type) { return type == kDialogText || type == kDialogPassword; }

UX::TLocalization KeyText(TName key, const char* fallback)
{
    UX::TLocalization text;
    text.AssignId(key.value ? key : TName(fallback));
    return text;
}
}  // namespace

TUIMessageDialog::TUIMessageDialog()
    : TUIMenu<6>("TUIMessageDialog"), resultEvent(), open(0), currentType(kDialogNone), queueCount(0)
{
}

TUIMessageDialog::~TUIMessageDialog() { resultEvent.Clear(); }

void TUIMessageDialog::OnInitialize()
{
    if (auto* input = Control<UX::TTextBox>(kInput))
        input->EnterEvent.Add(this, &TUIMessageDialog::OnOK);
    if (UX::TControl* ok = Control(kOK))
        ok->ClickEvent.Add(this, &TUIMessageDialog::OnOK);
    if (UX::TControl* cancel = Control(kCancel))
        cancel->ClickEvent.Add(this, &TUIMessageDialog::OnCancel);
    if (UX::TControl* form = Form())
        form->UpdateEvent.Add(this, &TUIMessageDialog::OnFrame);
}

// True while a dialog is open, or when the requested screen is not the current one: a game request
// made while the menu screen is shown has to wait.
bool TUIMessageDialog::_MustQueue(int screen) const
{
    const bool menu = IsMenuScreenShown();
    return open || (screen == kDialogScreenGame && menu) || (screen == kDialogScreenMenu && !menu);
}

bool TUIMessageDialog::_Enqueue(const UX::TLocalization& caption, const UX::TLocalization& text,
                                const TDialogHandler* handler, int type, int screen)
{
    if (queueCount >= kDialogQueueSize)
    {
        LogError("TUIMessageDialog::_Show", "%d requests wait already: dropped the dialog of type %d",
                 kDialogQueueSize, type);
        return false;
    }
    TDialogMessage& entry = aQueue[queueCount++];
    entry.caption = caption;
    entry.text = text;
    // The handler is copied into the entry, and hasHandler records whether there was one, so
    // OnFrame knows whether to attach it later.
    entry.handler = handler ? *handler : TDialogHandler();
    entry.type = type;
    entry.screen = screen;
    entry.okKey = TName();
    entry.hasHandler = handler ? 1 : 0;
    return true;
}

// An equal handler (same owner, thunk and method) is not added again, so it is called once per
// answer.
void TUIMessageDialog::_AddResultHandler(const TDialogHandler& handler)
{
    UX::TEventCallbackList::TList& list = resultEvent.aList[0];
    for (int i = 0; i < list.count; ++i)
        if (auto* call = dynamic_cast<TDialogHandlerCall*>(list.items[i].object))
            if (call->handler == handler)
                return;
    if (list.count >= UX::kEventHandlers)
    {
        LogError("TUIMessageDialog::Show", "the dialog has %d result handlers already: one dropped", UX::kEventHandlers);
        return;
    }
    list.Add().object = New<TDialogHandlerCall>(handler);
}

void TUIMessageDialog::ShowWithHandler(const UX::TLocalization& caption, const UX::TLocalization& text,
                                       const TDialogHandler& handler, int type, int screen, TName okKey,
                                       TName cancelKey)
{
    // Tested before the handler is attached; otherwise a waiting request's handler would receive
    // the answer of the dialog now open.
    if (_MustQueue(screen))
    {
        _Enqueue(caption, text, &handler, type, screen);
        return;
    }
    _AddResultHandler(handler);
    _Show(caption, text, type, screen, okKey, cancelKey);
}

void TUIMessageDialog::_Show(const UX::TLocalization& caption, const UX::TLocalization& text, int type, int screen,
                             TName okKey, TName cancelKey)
{
    if (_MustQueue(screen))
    {
        _Enqueue(caption, text, nullptr, type, screen);
        return;
    }
    UX::TControl* form = Form();
    if (form)
        form->SetAlignedPosition(0.5f, 0.5f);
    if (UX::TControl* label = Control(kCaption))
        label->SetText(caption);
    if (UX::TControl* label = Control(kText))
        label->SetText(text);
    if (UX::TControl* ok = Control(kOK))
        ok->SetText(KeyText(okKey, "btnOK"));
    if (UX::TControl* cancel = Control(kCancel))
        cancel->SetText(KeyText(cancelKey, "btnCancel"));
    // The arrangement depends on the type alone, so it is kept between dialogs of one type. The
    // constructor's kDialogNone makes the first real type differ.
    if (type != currentType)
        _SwitchType(type);
    if (form)
    {
        if (auto* dialog = dynamic_cast<UX::TForm*>(form))
            dialog->options |= UX::kFormModal;
        form->SetAlignedPosition(0.5f, 0.5f);
        form->Show(0);
    }
    open = 1;
}

void TUIMessageDialog::_SwitchType(int type)
{
    const TTypeLayout layout = LayoutOf(type);
    UX::SetShown(Control(kCancel), layout.cancel, 1);
    if (UX::TControl* ok = Control(kOK))
    {
        // Only the horizontal anchor bits are replaced; the others stay. Anchors.left then holds a
        // fraction such as 0.3, not an edge distance.
        ok->Anchors.flags = (ok->Anchors.flags & ~(UX::kEdgeLeft | UX::kEdgeRight)) | UX::kAnchorCenterX;
        ok->Anchors.left = layout.okX;
        ok->UpdateLayout(0);
        // With an input box OK starts disabled; OnFrame enables it once there is text.
        UX::SetEnabled(ok, !HasInput(type));
    }
    auto* input = Control<UX::TTextBox>(kInput);
    UX::SetShown(input, layout.input, 1);
    if (input && layout.input)
        input->password = layout.masked ? 1 : 0;
    if (UX::TControl* label = Control(kText))
    {
        label->SetAnchorTop(layout.textTop);
        label->Show(0);
        label->UpdateLayout(0);
    }
    currentType = type;
}

const char16_t* TUIMessageDialog::_InputText() const
{
    auto* input = Control<UX::TTextBox>(kInput);
    return input && input->GetLength() > 0 ? input->GetText() : u"";
}

// The answer lives on this stack frame, so a handler must not keep the pointer after it returns.
// The event fires before _Close, which empties the input box and removes the handlers.
void TUIMessageDialog::_Answer(int result)
{
    TDialogAnswer answer{result, _InputText()};
    resultEvent.Fire(Form(), &answer);
}

void TUIMessageDialog::_Close()
{
    resultEvent.Clear();
    if (auto* input = Control<UX::TTextBox>(kInput))
    {
        input->textCount = 0;
        input->aText[0] = 0;
        input->ResetCaret();
    }
    if (UX::TControl* form = Form())
        form->Hide(1);
    // Still set while handlers run, so a dialog requested from inside a handler is queued and its
    // handler is not wiped by the Clear above.
    open = 0;
}

int TUIMessageDialog::OnOK(UX::TControl*, void*)
{
    if (!open)
        return 0;
    // Enter in the text box arrives here without the OK button, so the button's disabled state
    // alone would not stop an empty input.
    if (HasInput(currentType) && !*_InputText())
        return 0;
    // The teleport: the body is dropped and the player is put on foot at the start.
    if (currentType != kDialogTeleport)
        _Answer(1);
    else if (gGameLogicManager)
    {
        gGameLogicManager->RemovePlayer();
        gGameLogicManager->ExitVehicle(1);
    }
    _Close();
    return 0;
}

int TUIMessageDialog::OnCancel(UX::TControl*, void*)
{
    if (!open)
        return 0;
    _Answer(0);
    _Close();
    return 0;
}

int TUIMessageDialog::OnFrame(UX::TControl*, void*)
{
    if (open)
    {
        if (HasInput(currentType))
            UX::SetEnabled(Control(kOK), *_InputText() != 0);
        return 0;
    }
    if (queueCount == 0)
        return 0;
    const TDialogMessage& head = aQueue[0];
    const bool menu = IsMenuScreenShown();
    // Only the first entry is tested, which keeps the order of requests even if a later one would
    // fit the current screen.
    if (!((head.screen == kDialogScreenGame && !menu) || (head.screen == kDialogScreenMenu && menu)))
        return 0;
    // Copied first, because head refers to slot 0, which the shift overwrites. With three waiting,
    // slots 1 and 2 move to 0 and 1, slot 2 is reset and the count becomes 2.
    TDialogMessage entry = head;
    for (int i = 1; i < queueCount; ++i)
        aQueue[i - 1] = aQueue[i];
    aQueue[--queueCount] = TDialogMessage();
    if (entry.hasHandler)
    {
        resultEvent.Clear();
        _AddResultHandler(entry.handler);
    }
    _Show(entry.caption, entry.text, entry.type, entry.screen);
    return 0;
}

// Affects waiting requests only; an open dialog stays up with its handlers.
void TUIMessageDialog::ClearQueue()
{
    for (int i = 0; i < queueCount; ++i)
        aQueue[i] = TDialogMessage();
    queueCount = 0;
}
