#pragma once
// What the hired workers use of the rest of the game, behind one seam: the terrain's height, the
// achievement system, the administration view, land ownership, money and the game log, and the
// message dialog. The defaults reach the game core's own systems where they exist (achievements,
// land, money and log, the dynamic terrain's heights, the game's message dialog); the
// administration view answers "not active" unless farm_workers_admin puts the view behind it.
// Tests install recording fakes in gWorkerServices.

#include <cstdint>

#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "core/system/name.h"

class TAIAgent;
class TAIField;

// The answer handler of a message dialog: answer 1 yes, 0 no; the text box's text with button set
// 4 (null when none).
using TWorkerDialogAnswer = void (*)(int answer, const char16_t* text);

class TWorkerServices
{
public:
    virtual ~TWorkerServices() {}
    // ---- terrain: the ground height under a world position's x/z; 0 where the terrain has none.
    virtual int GetHeightAt(const TVector& position, float* height);
    // ---- achievements
    virtual void AwardAchievement(const char* name);
    virtual float GetCounter(const char* name);
    virtual void SetCounter(const char* name, float value);
    // ---- administration view (answered by the view where the program has one)
    virtual int AdminIsActive() { return 0; }
    virtual int AdminIsWorkerPanelActive() { return 0; }
    virtual void AdminSetTargetMode(int on) {}
    virtual void AdminShowTargetHints(int on) {}
    virtual void AdminRefreshLists() {}
    virtual void AdminRefreshPanel() {}
    virtual void AdminShowWorkerPanel(TAIAgent* agent) {}
    virtual void AdminShowFieldPanel(TAIField* field) {}
    // The field the side panel shows (null when none) and clearing it.
    virtual TAIField* AdminPanelField() { return nullptr; }
    virtual void AdminClearPanel() {}
    virtual void AdminShowWindow(int show) {}
    virtual void AdminDeactivate() {}
    // The worker selected in the administration window (null when none).
    virtual TAIAgent* AdminSelectedWorker() { return nullptr; }
    // The cursor's ground point (0 when the cursor is not over the ground).
    virtual int AdminCursorPoint(TVector* point) { return 0; }
    // The three administration inputs as bits 1, 2, 4 while they are pressed.
    virtual int AdminInputs() { return 0; }
    // ---- land, money and the game log
    virtual int IsOnOwnedLand(const TVector& position);
    virtual float GetMoney();
    virtual void SpendMoney(float amount, TName reason, TName item);
    // A player-facing message (localisation keys) in the game log.
    virtual void LogMessage(TName key, TName second);
    // The text of a localisation key in the current language (the key's own name without one).
    virtual const char16_t* LocaText(TName key);
    // ---- the day clock: the minute of the day.
    virtual float DayMinute();
    // ---- message dialog: text and caption keys, button set, style and the answer handler (null:
    // none). With button set 4 the dialog's text box starts with the text, limited to limit characters.
    virtual void ShowDialog(TName text, TName caption, int buttons, int style, TWorkerDialogAnswer answer,
                            const char16_t* boxText, int limit);
    // ---- the shadow caches (after a field leaves the scene).
    virtual void InvalidateShadows() {}
    // Every game vehicle finds the field and land plot it stands on again.
    virtual void RecomputeVehicleFields() {}
    // The crop manager's growth by a number of days.
    virtual void AdvanceCropGrowth(int days);
};
extern TWorkerServices* gWorkerServices;
