/*
 * Shows chat lines that expire by themselves, the players' names and an input box, all through a
 * session object installed from outside. The array aLine is the shared state: OnFrame runs its
 * timers down and empties expired lines, and the grid reads the same array through dataSet, so a
 * change to it needs RebuildGrid to show. OnInitialize hooks up the handlers, and the form's show
 * and update events drive the rest.
 */
#include "farm/gamelogic/menus/chatdialog.h"

#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "ux/controls/ux.control.textbox.h"
#include "ux/ux.types.h"

namespace
{
TChatDialogSession sNoSession;
// Points at sNoSession while none is installed, so callers can use the session without a null
// check.
TChatDialogSession* sSession = &sNoSession;

UX::TDataDescription ChatColumns()
{
    UX::TDataDescription d{};
    d.count = 2;
    d.columns[0] = GridColumn(TUIChatDialog::kPlayerCell, UX::kValueText32, 0);
    d.columns[1] = GridColumn("lblChatText", UX::kValueText32, 68);
    // The grid steps from line to line by this stride: row 2 starts at byte 288 and its text at
    // 288 + 68 = 356.
    d.stride = sizeof(TChatDialogLine);
    return d;
}

// The control of a cell name in a row control and its descendants.
UX::TControl* FindCell(UX::TControl* control, TName name)
{
    if (!control)
        return nullptr;
    if (control->Name == name)
        return control;
    for (UX::TControl* child = control->lChild.pFirst; child; child = child->pNext)
        if (UX::TControl* found = FindCell(child, name))
            return found;
    return nullptr;
}
}  // namespace

TChatDialogSession* GetChatDialogSession() { return sSession; }
void SetChatDialogSession(TChatDialogSession* session) { sSession = session ? session : &sNoSession; }

TUIChatDialog::TUIChatDialog() : TUIMenu<16>("TUIChatDialog"), aLine{}, rowCount(0)
{
    // The zeroed array would leave colour at 0, which is looked up as a colour index, so none has
    // to be written as -1.
    for (TChatDialogLine& line : aLine)
        line.colour = -1;
}

void TUIChatDialog::OnInitialize()
{
    for (TChatDialogLine& line : aLine)
    {
        line.name.Clear();
        line.text.Clear();
        line.time = 0.0f;
        line.colour = -1;
    }
    BindMenuButton(Control(kClose), this, &TUIChatDialog::OnClose);
    if (UX::TControl* form = Form())
    {
        form->ShowEvent.Add(this, &TUIChatDialog::OnShown);
        form->UpdateEvent.Add(this, &TUIChatDialog::OnUpdate);
    }
    if (auto* input = Control<UX::TTextBox>(kInput))
        input->EnterEvent.Add(this, &TUIChatDialog::OnEnter);
}

int TUIChatDialog::OnClose(UX::TControl*, void*)
{
    if (UX::TControl* form = Form())
        form->Hide(0);
    return 0;
}

int TUIChatDialog::OnShown(UX::TControl*, void*)
{
    RebuildGrid();
    return 0;
}

int TUIChatDialog::OnUpdate(UX::TControl*, void*)
{
    UX::TControl* form = Form();
    if (form && form->IsShown())
        OnFrame(GetMenuServices()->GetFrameTime());
    return 0;
}

int TUIChatDialog::OnEnter(UX::TControl*, void*)
{
    auto* input = Control<UX::TTextBox>(kInput);
    if (!input)
        return 0;
    if (input->GetLength() > 0)
        GetChatDialogSession()->SendChat(input->GetText());
    // The box is reset even when it was empty and nothing was sent. Count, terminator and caret go
    // together, or the caret could stand past the end of the text.
    input->textCount = 0;
    input->aText[0] = 0;
    input->ResetCaret();
    return 0;
}

void TUIChatDialog::OnFrame(float frameTime)
{
    TChatDialogSession* session = GetChatDialogSession();
    const int players = session->ChatPlayerCount();
    for (int i = 0; i < kChatDialogPlayers; ++i)
        if (UX::TControl* label = Control(kFirstPlayer + i))
        {
            // Labels past the last player are blanked, so a player who left disappears on the next
            // frame.
            const char16_t* name = i < players ? session->ChatPlayerName(i) : nullptr;
            label->SetText(name ? UX::TLocalization::FromText(name) : UX::TLocalization());
        }
    bool emptied = false;
    for (TChatDialogLine& line : aLine)
    {
        // Expired lines are skipped, so a line asks for a rebuild once: 0.01 s left and a frame of
        // 0.016 s give -0.006, which clears it.
        if (line.time <= 0.0f)
            continue;
        line.time -= frameTime;
        if (line.time <= 0.0f)
        {
            line.name.Clear();
            line.text.Clear();
            emptied = true;
        }
    }
    if (emptied)
        RebuildGrid();
}

void TUIChatDialog::RebuildGrid()
{
    auto* grid = Control<UX::TGridView>(kGrid);
    if (!grid)
        return;
    rowCount = kChatDialogLines;
    // The data set is given to the grid on its first rebuild (and again to a grid the layout made anew).
    if (grid->pDataSet != &dataSet)
    {
        dataSet.Assign(aLine, rowCount, ChatColumns(), 0);
        grid->SetDataSet(&dataSet);
    }
    dataSet.rowCount = rowCount;
    grid->Invalidate();
    _ColourRows();
}

void TUIChatDialog::_ColourRows()
{
    auto* grid = Control<UX::TGridView>(kGrid);
    TChatDialogSession* session = GetChatDialogSession();
    const TName cell(kPlayerCell);
    for (int i = 0; grid && i < grid->rowControlCount && i < UX::kGridRowControls; ++i)
    {
        const int row = grid->firstRow + i;
        if (row < 0 || row >= kChatDialogLines || aLine[row].colour == -1)
            continue;
        UX::TColor colour{};
        // An index outside the player colour table counts as no colour.
        if (!session->ChatPlayerColour(aLine[row].colour, &colour))
            continue;
        if (UX::TControl* first = FindCell(grid->aDetail[i], cell))
        {
            first->Layout.TextColor = colour;
            first->Current.TextColor = colour;
        }
    }
}
