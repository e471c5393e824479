#pragma once
// What the hired workers use of the game around them, called directly: the administration view (its
// panel, lists, picking and cursor point, and the three inputs that confirm, finish and discard a
// pick), the terrain's height, the message dialog and the game log. The rest (achievements, land,
// money, the crops, the shadows) the workers call where they use it.

#include "core/math/vector.h"
#include "core/system/name.h"

class TAIAgent;
class TAIField;

// The answer handler of a message dialog: answer 1 yes, 0 no; the text box's text with button set
// 4 (null when none).
using TWorkerDialogAnswer = void (*)(int answer, const char16_t* text);

// ---- the administration view
// The worker or field its side panel shows (null when none or another kind).
TAIAgent* __AdminSelectedWorker();
TAIField* __AdminPanelField();
// Whether the view is on with a worker's or field's panel open (the picks of the workers work there).
int __AdminPanelActive();
// The panel's values and the lists written again (while the view is on).
void __AdminRefreshPanel();
void __AdminRefreshLists();
// The view's cursor point on the ground: 0 when the cursor is not over the ground.
int __AdminCursorPoint(TVector* point);
// The three administration inputs as bits 1 (confirm: the left button), 2 (finish: the right button)
// and 4 (discard: the middle button), each in the frame it is pressed.
int __AdminInputs();
// A target pick begins (0) or ends (1): the view's own picking and its window's controls are switched
// off for it and on again after it.
void __AdminTargetMode(int on);

// ---- the ground, the game log and the message dialog
// The ground height under a world position's x/z; 0 where the terrain has none.
int __WorkerGroundHeight(const TVector& position, float* height);
// A player-facing message (localisation keys) in the game log.
void __WorkerLogMessage(TName key, TName second);
// The game's message dialog: text and caption keys, button set, style and the answer handler (null:
// none). With button set 4 the dialog's text box starts with the text, limited to limit characters.
void __WorkerDialog(TName text, TName caption, int buttons, int style, TWorkerDialogAnswer answer,
                    const char16_t* boxText, int limit);
