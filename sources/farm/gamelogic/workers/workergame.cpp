// The game around the hired workers: the administration view, the ground, the game log and the
// message dialog.
#include "farm/gamelogic/workers/workergame.h"

#include <algorithm>

#include "core/system/log.h"
#include "engine/input/input.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamestatus.h"
#include "farm/gamelogic/menus/messagedialog.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/workers/aiagent.h"
#include "farm/gamelogic/workers/aifield.h"
#include "ux/controls/ux.control.textbox.h"

namespace
{
// An owner of one answer handler for the message dialog.
class TDialogOwner
{
public:
    // The dialog calls back with only an object and a method, so the owner object is what carries
    // the plain function pointer to the answer. An empty handler or a null answer ends the call
    // without effect.
    int OnAnswer(UX::TControl*, TDialogAnswer* answer)
    {
        if (handler && answer)
            handler(answer->result, answer->text);
        return 0;
    }
    TWorkerDialogAnswer handler = nullptr;
};
TDialogOwner sOwners[8];

TDialogOwner* OwnerOf(TWorkerDialogAnswer handler)
{
    // Slots fill from the front and are not emptied again, so reaching an empty one proves the
    // handler has no slot yet. A handler used twice gets its first slot back: dialogs A, B, A take
    // two slots, not three.
    for (TDialogOwner& o : sOwners)
        if (o.handler == handler || !o.handler)
        {
            o.handler = handler;
            return &o;
        }
    return nullptr;
}

// The game logic manager's pointer buttons, in the order of its inputs: left, right, middle.
bool ButtonPressed(int index)
{
    TInput* input = gGameLogicManager ? static_cast<TInput*>(gGameLogicManager->aInput[index]) : nullptr;
    return input && input->IsPressed();
}
}  // namespace

TAIAgent* __AdminSelectedWorker()
{
    // The panel kind decides whether the pointer counts; whatever the worker field holds under
    // another kind is not handed out.
    return AdminSystem.panelKind == kAdminPanelWorker ? static_cast<TAIAgent*>(AdminSystem.worker) : nullptr;
}

TAIField* __AdminPanelField()
{
    return AdminSystem.panelKind == kAdminPanelField ? static_cast<TAIField*>(AdminSystem.field) : nullptr;
}

int __AdminPanelActive()
{
    // The conditional binds last, so both tests decide the result: an open panel does not count
    // while the view is off.
    return AdminSystem.IsActive() && AdminSystem.panelKind != kAdminPanelNone ? 1 : 0;
}

void __AdminRefreshPanel()
{
    if (AdminSystem.IsActive())
        AdminSystem.RefreshPanel();
}

void __AdminRefreshLists()
{
    if (AdminSystem.IsActive())
        AdminSystem.RefreshLists();
}

// The point is written only on success; after a 0 it keeps its old value. The fourth component 1
// marks a position rather than a direction.
int __AdminCursorPoint(TVector* point)
{
    if (!AdminSystem.IsCursorOnGround())
        return 0;
    *point = TVector(AdminSystem.cursor.x, AdminSystem.cursor.y, AdminSystem.cursor.z, 1.0f);
    return 1;
}

int __AdminInputs()
{
    // Each button has its own bit, so presses in the same frame do not hide each other: left and
    // middle together give 1 | 4 = 5.
    return (ButtonPressed(0) ? 1 : 0) | (ButtonPressed(1) ? 2 : 0) | (ButtonPressed(2) ? 4 : 0);
}

void __AdminTargetMode(int on)
{
    AdminSystem.SetPickingEnabled(on);
    AdminSystem.EnableWindowControls(on);
}

int __WorkerGroundHeight(const TVector& position, float* height)
{
    // Without a terrain manager, or where it finds no height, the function returns before writing,
    // so the caller must test the result before using the height.
    TTerrainSurface surface{0.0f, 0.0f, 0.0f, 0.0f, nullptr};
    if (!gDynamicTerrainManager || !gDynamicTerrainManager->GetHeightAt(position, &surface, 0, 0, 0))
        return 0;
    *height = surface.height;
    return 1;
}

void __WorkerLogMessage(TName key, TName second)
{
    if (gGameLogicManager)
        gGameLogicManager->status.AddLogMessage(key, second, 0, 0);
}

// The game's message dialog. Each answer handler has its own owner, so dialogs that wait in the
// dialog's queue keep their handlers; the text box is filled when the dialog shows at once.
void __WorkerDialog(TName text, TName caption, int buttons, int style, TWorkerDialogAnswer answer,
                    const char16_t* boxText, int limit)
{
    const int type = buttons == 3 ? kDialogQuestion : buttons == 4 ? kDialogText : kDialogMessage;
    const int screen = style == 1 ? kDialogScreenMenu : kDialogScreenGame;
    TUIMessageDialog& dialog = gUIMain.messageDialog;
    const UX::TLocalization captionText = UX::TLocalization::FromKey(caption.GetString() ? caption.GetString() : "");
    const UX::TLocalization bodyText = UX::TLocalization::FromKey(text.GetString() ? text.GetString() : "");
    // Taken before the dialog is asked to show: a changed count afterwards means that the new
    // dialog went into the queue, and the open text box belongs to another one.
    const int queued = dialog.GetQueueCount();
    if (!answer)
        dialog._Show(captionText, bodyText, type, screen);
    else if (TDialogOwner* owner = OwnerOf(answer))
        dialog.Show(captionText, bodyText, owner, &TDialogOwner::OnAnswer, type, screen);
    else
    {
        // Reached when all eight slots hold other handlers. The dialog is not shown, and its
        // handler gets no answer.
        LogError("TAISystem::ShowDialog", "'%s': no room for another answer handler", text.GetString());
        return;
    }
    if (type != kDialogText || !dialog.IsOpen() || dialog.GetQueueCount() != queued)
        return;
    if (auto* input = dialog.Control<UX::TTextBox>(TUIMessageDialog::kInput))
    {
        // The limit is set before the characters go in and is cut to the box's capacity less one
        // before narrowing to 16 bits. Zero or less leaves the box's own limit.
        if (limit > 0)
            input->maxLength = uint16_t(std::min(limit, int(UX::kTextBoxCapacity) - 1));
        for (const char16_t* c = boxText; c && *c; ++c)
            input->InsertChar(*c);
    }
}
