// The workers' default services.
#include "farm/gamelogic/workers/workerseams.h"

#include <algorithm>

#include "core/system/log.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/gameframe.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamestatus.h"
#include "farm/gamelogic/menus/messagedialog.h"
#include "farm/gamelogic/menus/uimain.h"
#include "ux/controls/ux.control.textbox.h"

namespace
{
// Forwards the workers' requests to the game's own systems through one replaceable object. Callers
// go through gWorkerServices, which starts at this instance. Money, log and clock calls test for
// the game logic manager first and fall back to a neutral result, while dialogs go to the shared
// message dialog with one owner slot per answer handler.
TWorkerServices sDefault;

// An owner of one answer handler for the message dialog.
class TDialogOwner
{
public:
    int OnAnswer(UX::TControl*, TDialogAnswer* answer)
    {
        // The handler is a bare function without a context argument, so it learns only the result
        // and the text.
        if (handler && answer)
            handler(answer->result, answer->text);
        return 0;
    }
    TWorkerDialogAnswer handler = nullptr;
};
TDialogOwner sOwners[8];

TDialogOwner* OwnerOf(TWorkerDialogAnswer handler)
{
    // A match and the first empty slot are handled alike, because storing the same handler again
    // changes nothing. Since used slots stay at the front, an empty one cannot hide a later match.
    // A ninth different handler gets null.
    for (TDialogOwner& o : sOwners)
        if (o.handler == handler || !o.handler)
        {
            o.handler = handler;
            return &o;
        }
    return nullptr;
}
}  // namespace

// Holds a plain address and owns nothing: a replacement must outlive its use here, and whoever
// installs it also has to put the old pointer back.
TWorkerServices* gWorkerServices = &sDefault;

// The dynamic terrain's ground height; without a terrain, the game core's terrain seam.
int TWorkerServices::GetHeightAt(const TVector& position, float* height)
{
    // The height is copied out only after a successful query. With no terrain manager the answer
    // is 0, the same as for a place without ground.
    TTerrainSurface surface{0.0f, 0.0f, 0.0f, 0.0f, nullptr};
    if (!gDynamicTerrainManager || !gDynamicTerrainManager->GetHeightAt(position, &surface, 0, 0, 0))
        return 0;
    *height = surface.height;
    return 1;
}

void TWorkerServices::AwardAchievement(const char* name)
{
    gAchievementSystem.AwardByName(TName(name), 0);
}

float TWorkerServices::GetCounter(const char* name)
{
    // The counter is found by name, so reading back a value needs the same spelling that
    // SetCounter was given.
    return gAchievementSystem.GetCounter(TName(name));
}

void TWorkerServices::SetCounter(const char* name, float value)
{
    gAchievementSystem.SetCounter(TName(name), value, 0);
}

int TWorkerServices::IsOnOwnedLand(const TVector& position)
{
    return GameLandSystem.IsOnOwnedLand(position) ? 1 : 0;
}

float TWorkerServices::GetMoney()
{
    // Before the game logic manager exists the balance reads as 0, so a test for enough money
    // fails for any positive price.
    return gGameLogicManager ? gGameLogicManager->status.money : 0.0f;
}

void TWorkerServices::SpendMoney(float amount, TName reason, TName item)
{
    // Without a manager the expense is dropped and the caller is not told. The balance is not
    // compared with the amount here.
    if (gGameLogicManager)
        gGameLogicManager->status.SpendMoney(amount, reason, item);
}

void TWorkerServices::LogMessage(TName key, TName second)
{
    if (gGameLogicManager)
        gGameLogicManager->status.AddLogMessage(key, second, 0, 0);
}

const char16_t* TWorkerServices::LocaText(TName key)
{
    return __GetNameText(key);
}

float TWorkerServices::DayMinute()
{
    // Without a running game the clock stands at minute 600, which is 600 / 60 = 10 o'clock in the
    // morning.
    return gGameLogicManager ? gGameLogicManager->status.gametime : 600.0f;
}

// The game's message dialog. Each answer handler has its own owner, so dialogs that wait in the
// dialog's queue keep their handlers; the text box is filled when the dialog shows at once.
void TWorkerServices::ShowDialog(TName text, TName caption, int buttons, int style, TWorkerDialogAnswer answer,
                                 const char16_t* boxText, int limit)
{
    // Button set 3 asks a question and 4 adds the text box; any other number becomes a plain
    // message.
    const int type = buttons == 3 ? kDialogQuestion : buttons == 4 ? kDialogText : kDialogMessage;
    const int screen = style == 1 ? kDialogScreenMenu : kDialogScreenGame;
    TUIMessageDialog& dialog = gUIMain.messageDialog;
    const UX::TLocalization captionText = UX::TLocalization::FromKey(caption.GetString() ? caption.GetString() : "");
    const UX::TLocalization bodyText = UX::TLocalization::FromKey(text.GetString() ? text.GetString() : "");
    // Compared again after the call, to tell a dialog that opened at once from one that joined the
    // queue behind another.
    const int queued = dialog.GetQueueCount();
    if (!answer)
        dialog._Show(captionText, bodyText, type, screen);
    else if (TDialogOwner* owner = OwnerOf(answer))
        dialog.Show(captionText, bodyText, owner, &TDialogOwner::OnAnswer, type, screen);
    else
    {
        LogError("TWorkerServices::ShowDialog", "'%s': no room for another answer handler", text.GetString());
        return;
    }
    if (type != kDialogText || !dialog.IsOpen() || dialog.GetQueueCount() != queued)
        return;
    if (auto* input = dialog.Control<UX::TTextBox>(TUIMessageDialog::kInput))
    {
        // Taking the minimum before the cast keeps a large limit from wrapping in 16 bits: 65546
        // would otherwise become 10.
        if (limit > 0)
            input->maxLength = uint16_t(std::min(limit, int(UX::kTextBoxCapacity) - 1));
        for (const char16_t* c = boxText; c && *c; ++c)
            input->InsertChar(*c);
    }
}

void TWorkerServices::AdvanceCropGrowth(int days)
{
    // Needs gGamePlay to be set already; this call does not test it as the money and log calls
    // test their manager.
    gGamePlay->AdvanceCropGrowth(days);
}
