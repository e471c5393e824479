/*
 * Edits, selects, scrolls and draws one line of text held in a fixed array. Update drains the
 * buffered key events through _HandleKey, which changes text, caret and selection, and fires the
 * events afterwards. A pointer drag sets an anchor on press, and Update stretches the selection
 * from it until release. RenderContent chooses the scroll that CharIndexAt later uses to turn a
 * pointer position into a character index. Throughout, textCount includes the terminator, so 0 and
 * 1 both mean empty; the selection runs from selectionStart up to but excluding selectionEnd, and
 * -1 in both means none.
 */
#include "ux/controls/ux.control.textbox.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/system/clipboard.h"
#include "core/system/core.h"
#include "core/system/log.h"
#include "core/system/timer.h"
#include "engine/input/input.h"
#include "engine/localization/localization.h"
#include "engine/system/prototype.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.draw.h"
#include "ux/ux.services.h"

namespace UX
{
namespace
{
// kKeyLastTyped is a limit, not only a key: _HandleKey types no character for events with a higher
// code.
enum
{
    kKeyEscape = 1,
    kKeyBackspace = 14,
    kKeyEnter = 28,
    kKeyA = 30,
    kKeyC = 46,
    kKeyV = 47,
    kKeyLastTyped = 57,
    kKeyPadEnter = 98,
    kKeyHome = 141,
    kKeyLeft = 145,
    kKeyRight = 147,
    kKeyEnd = 149,
    kKeyDelete = 153,
};

// The number pad's keys without the key-down bit type these digits.
constexpr struct
{
    // These codes lie above kKeyLastTyped and would be dropped, so _HandleKey first rewrites a
    // match as key 0 with the digit as its character.
    int key;
    char16_t digit;
} kPadDigits[] = {{71, u'7'}, {72, u'8'}, {73, u'9'}, {75, u'4'}, {76, u'5'},
                  {77, u'6'}, {79, u'1'}, {80, u'2'}, {81, u'3'}, {82, u'0'}};

bool Is(const TInputBind& event, uint32_t modifiers, int key)
{
    return event.IsEqual(TInputBind{modifiers, key, 0});
}
}  // namespace

TTextBox::TTextBox()
    : textCount(0), aText{}, maxLength(kTextBoxDefaultLength), selectionStart(-1), selectionEnd(-1), caret(0),
      dragAnchor(0), selecting(0), password(0), _padding{}, placeholder(), scroll(0), scrollCorrection(0), drawnWidth(0),
      caretInset(2.0f)
{
    ClassName = TName("TTextBox");
    Flags |= kTabStop | kKeepsCapture | kClip;
    ClipStage = 2;
}

// ---------------------------------------------------------------------------
// Editing

void TTextBox::ResetCaret()
{
    selectionStart = selectionEnd = -1;
    caret = int16_t(GetLength());
}

int TTextBox::InsertChar(char16_t character)
{
    // Comes before the length check, so that typing over a selection works even when the text is
    // full.
    DeleteSelection();
    const int length = GetLength();
    if (length >= maxLength || length >= kTextBoxMaxLength)
        return 0;
    const int at = std::clamp<int>(caret, 0, length);
    // Moves only the characters from the caret on; the terminator is written anew. Inserting at 2
    // in "abcd" moves two characters, puts the terminator at 5 and sets textCount to 6. The length
    // is at most 126 here, so index length + 1 stays inside the array.
    memmove(&aText[at + 1], &aText[at], sizeof(char16_t) * size_t(length - at));
    aText[at] = character;
    aText[length + 1] = 0;
    textCount = length + 2;
    caret = int16_t(at + 1);
    return 1;
}

int TTextBox::DeleteSelection()
{
    const int length = GetLength();
    // With no selection the end is -1 and the start becomes 0, so the test below returns 0.
    const int start = std::max<int>(selectionStart, 0), end = std::min<int>(selectionEnd, length);
    selectionStart = selectionEnd = -1;
    if (start >= end)
        return 0;
    // The + 1 takes the terminator along. Removing 2 to 4 from "abcdef" moves "ef" and the
    // terminator, leaves textCount at 5 and brings a caret at 4 back to 2.
    memmove(&aText[start], &aText[end], sizeof(char16_t) * size_t(length - end + 1));
    textCount = length - (end - start) + 1;
    if (start < caret)
        caret = int16_t(std::max(caret - (end - start), 0));
    caret = int16_t(std::min<int>(caret, GetLength()));
    return 1;
}

int TTextBox::DeleteChar(int backwards)
{
    if (HasSelection())
        return DeleteSelection();
    const int length = GetLength();
    int at = std::clamp<int>(caret, 0, length);
    if (backwards)
    {
        if (at == 0)
            return 0;
        --at;
    }
    else if (at >= length)
        return 0;
    // The count covers the characters after the removed one and the terminator. The old length is
    // then the new textCount, as one character fewer plus the terminator.
    memmove(&aText[at], &aText[at + 1], sizeof(char16_t) * size_t(length - at));
    textCount = length;
    caret = int16_t(at);
    return 1;
}

// Moves the caret from one index to another and the selection edge that stood at the old caret with
// it; without a selection, the characters between become selected (at the ends of the text, the
// character at that end). Edges that meet leave no selection.
void TTextBox::_ExtendSelection(int from, int to)
{
    const int length = GetLength();
    caret = int16_t(to);
    if (length == 0)
        return;
    int start, end;
    // In "hello" with the caret at 2, a step right selects 2 to 3 and the next one 2 to 4; steps
    // back to 2 leave nothing selected. At the very end, a step right that cannot move selects the
    // last character, 4 to 5.
    if (!HasSelection())
    {
        start = std::min(from, to);
        end = std::max(from, to);
        if (start == end)
        {
            start = to == 0 ? 0 : length - 1;
            end = start + 1;
        }
    }
    else
    {
        // If neither edge stands at the old caret, as can happen after Ctrl+A, which leaves the
        // caret in place, only the caret moves and the selection stays.
        start = selectionStart;
        end = selectionEnd;
        if (start == from)
            start = to;
        else if (end == from)
            end = to;
        if (start > end)
            std::swap(start, end);
    }
    selectionStart = int16_t(start < end ? start : -1);
    selectionEnd = int16_t(start < end ? end : -1);
}

// Applies one key event to the text, caret and selection. Enter and Escape are only reported
// through the flags, so that Update can fire their events after the whole queue is handled.
// Whatever matches no command is typed, unless Ctrl or Alt is held or the character does not fit
// in one char16_t.
void TTextBox::_HandleKey(const TInputBind& key, bool* enter, bool* escape)
{
    TInputBind event = key;
    for (const auto& pad : kPadDigits)
        if (!(event.modifiers & kInputKeyDown) && event.key == pad.key)
            event = TInputBind{0, 0, uint32_t(pad.digit)};
    const int length = GetLength();
    const int at = std::clamp<int>(caret, 0, length);
    if (Is(event, 0, kKeyLeft) || Is(event, 0, kKeyRight))
    {
        caret = int16_t(std::clamp(at + (event.key == kKeyLeft ? -1 : 1), 0, length));
        selectionStart = selectionEnd = -1;
    }
    else if (Is(event, kInputShift, kKeyLeft))
        _ExtendSelection(at, std::max(at - 1, 0));
    else if (Is(event, kInputShift, kKeyRight))
        _ExtendSelection(at, std::min(at + 1, length));
    else if (Is(event, kInputCtrl, kKeyA))
    {
        selectionStart = int16_t(length > 0 ? 0 : -1);
        selectionEnd = int16_t(length > 0 ? length : -1);
    }
    else if (Is(event, kInputCtrl, kKeyC))
    {
        if (HasSelection())
        {
            char16_t copy[kTextBoxCapacity];
            const int end = std::min<int>(selectionEnd, length);
            // At most 127 characters are copied, which leaves room in the buffer for the
            // terminator.
            const int n = std::clamp(end - selectionStart, 0, int(kTextBoxMaxLength));
            memcpy(copy, &aText[selectionStart], sizeof(char16_t) * size_t(n));
            copy[n] = 0;
            __ClipboardSetTextW(copy);
        }
    }
    else if (Is(event, kInputCtrl, kKeyV))
    {
        // Line breaks and tabs are skipped, so "ab", a line break and "cd" arrive as "abcd". The
        // first inserted character replaces the selection; once the text is full, the rest is
        // refused one by one.
        if (const char16_t* paste = __ClipboardGetTextW())
            for (int i = 0; paste[i]; ++i)
                if (paste[i] >= 32)
                    InsertChar(paste[i]);
    }
    else if (Is(event, 0, kKeyBackspace) || Is(event, 0, kKeyDelete))
        DeleteChar(event.key == kKeyBackspace);
    else if (Is(event, 0, kKeyHome))
    {
        caret = 0;
        selectionStart = selectionEnd = -1;
    }
    else if (Is(event, kInputShift, kKeyHome))
    {
        // Keeps the far edge of an existing selection: 2 to 4 becomes 0 to 4. Without one, the
        // caret is that edge, and a caret at 0 selects nothing.
        const int end = HasSelection() ? selectionEnd : at;
        selectionStart = int16_t(end > 0 ? 0 : -1);
        selectionEnd = int16_t(end > 0 ? end : -1);
        caret = 0;
    }
    else if (Is(event, 0, kKeyEnd))
    {
        caret = int16_t(length);
        selectionStart = selectionEnd = -1;
    }
    else if (Is(event, kInputShift, kKeyEnd))
    {
        // The mirror of Shift+Home: the start stays and the end goes to the length, so in "hello"
        // a caret at 3 selects 3 to 5.
        const int start = HasSelection() ? selectionStart : at;
        selectionStart = int16_t(start < length ? start : -1);
        selectionEnd = int16_t(start < length ? length : -1);
        caret = int16_t(length);
    }
    else if (Is(event, 0, kKeyEnter) || Is(event, 0, kKeyPadEnter))
        *enter = true;
    else if (Is(event, 0, kKeyEscape))
        *escape = true;
    else if (event.key > kKeyLastTyped || (event.modifiers & (kInputCtrl | kInputAlt)))
        return;
    // Control characters (Tab, the terminator) have no place in a line of text.
    else if (event.extra >= 32 && event.extra < 0x10000)
        InsertChar(char16_t(event.extra));
}

void TTextBox::OnActivate()
{
    // Paired with the disable call in OnDeactivate; keep both behind the same test so that they
    // stay balanced.
    if (gInputManager)
        gInputManager->BufferedInputEnable();
    ResetCaret();
}

void TTextBox::OnDeactivate()
{
    if (gInputManager)
        gInputManager->BufferedInputDisable();
    selectionStart = selectionEnd = -1;
}

void TTextBox::Update(TMouse* mouse, float step, int changed)
{
    // Runs before the focus test, so a drag does not depend on the keyboard focus. With the anchor
    // at 5 and the pointer over character 2, the selection is 2 to 5 and the caret 2; back at the
    // anchor there is none.
    if (selecting && mouse)
    {
        caret = int16_t(CharIndexAt(mouse->x));
        const int anchor = int(dragAnchor);
        selectionStart = int16_t(caret == anchor ? -1 : std::min<int>(caret, anchor));
        selectionEnd = int16_t(caret == anchor ? -1 : std::max<int>(caret, anchor));
    }
    // Without the focus the queue is left untouched.
    if (!(Flags & kFocused) || !gInputManager)
        return;
    bool textChanged = false, enter = false, escape = false;
    while (gInputManager->GetBufferedInputCount() > 0)
    {
        const TInputBind event = *gInputManager->GetBufferedInput();
        const int32_t count = textCount;
        // Compared around each event, not around the whole queue, so typing a character and
        // deleting it in the same update still counts as a change. Replacing a selected character
        // with the same one does not.
        char16_t before[kTextBoxCapacity];
        memcpy(before, aText, sizeof(before));
        _HandleKey(event, &enter, &escape);
        textChanged = textChanged || count != textCount || memcmp(before, aText, sizeof(before)) != 0;
    }
    // Each event fires at most once per update, the text change first. If "a", Enter and "b" were
    // queued together, the Enter handler already sees both letters.
    if (textChanged)
        TextChangedEvent.Fire(this, nullptr);
    if (enter)
        EnterEvent.Fire(this, nullptr);
    if (escape)
        EscapeEvent.Fire(this, nullptr);
}

// ---------------------------------------------------------------------------
// Pointer

bool TTextBox::_SelectFont()
{
    return !Current.Font.IsEmpty() && GetCanvas()->SelectFont(Current.Font, Current.FontSize * Current.Scale[1]);
}

void TTextBox::_ShownText(char16_t* shown) const
{
    // One shown character per stored one keeps indexes valid in password mode, where caret and
    // selection are measured on the asterisks. The buffer must hold the length plus a terminator.
    const int length = GetLength();
    for (int i = 0; i < length; ++i)
        shown[i] = password ? u'*' : aText[i];
    shown[length] = 0;
}

float TTextBox::_Width(const char16_t* shown, int count)
{
    return count > 0 ? GetCanvas()->GetTextWidth(shown, count) : 0.0f;
}

int TTextBox::CharIndexAt(float x)
{
    if (x < ContentRect.x || !_SelectFont())
        return 0;
    char16_t shown[kTextBoxCapacity];
    _ShownText(shown);
    const int length = GetLength();
    // Where the text starts on screen once it is scrolled, the same origin RenderContent draws
    // from.
    const float left = ContentRect.x - scroll;
    float before = 0.0f;
    for (int i = 1; i <= length; ++i)
    {
        // Measures the whole beginning of the text each time, as RenderContent does for the caret.
        // With characters 10 wide starting at 100, x = 115 lies past 110 but not past 120, so the
        // result is 1 and the caret goes before the second character.
        const float width = _Width(shown, i);
        if (x > left + before && x <= left + width)
            return i - 1;
        before = width;
    }
    return length;
}

void TTextBox::OnClick(TMouse* mouse)
{
    if (!Current.Font.IsEmpty())
        caret = int16_t(CharIndexAt(mouse->x));
}

void TTextBox::OnPointerUp(TMouse* mouse)
{
    selecting = 0;
    OnRefresh();
}

void TTextBox::OnPointerDown(TMouse* mouse)
{
    // An empty text starts no drag. The anchor is a character index kept in a float, which Update
    // casts back.
    selecting = GetLength() >= 1 ? 1 : 0;
    if (selecting)
        dragAnchor = float(CharIndexAt(mouse->x));
}

// ---------------------------------------------------------------------------
// Drawing

void TTextBox::RenderContent()
{
    TCanvas* canvas = GetCanvas();
    const int length = GetLength();
    const float top = ContentRect.y + caretInset, bottom = ContentRect.y + ContentRect.height - caretInset;
    const bool hasFont = _SelectFont();
    char16_t shown[kTextBoxCapacity];
    _ShownText(shown);
    const int at = std::clamp<int>(caret, 0, length);
    const float beforeCaret = hasFont ? _Width(shown, at) : 0.0f;
    if (length > 0 && hasFont)
    {
        const float width = _Width(shown, length);
        // Leaves 10 pixels free at the right. With a content width of 110, usable is 100: a text
        // 150 wide with the caret at its end scrolls to 50, and moving the caret back to 40 pixels
        // lowers the scroll to 40.
        const float usable = ContentRect.width - 10.0f;
        // The end of the text at the right edge while the caret is at the end; otherwise the text
        // moves only when the caret leaves the visible part.
        if (at == length)
            scroll = std::max(width - usable, 0.0f);
        else if (beforeCaret > scroll + usable)
            scroll = beforeCaret - usable;
        else if (beforeCaret < scroll)
            scroll = beforeCaret;
        const float x = ContentRect.x - scroll;
        if (HasSelection())
        {
            // Drawn before the text, so the characters lie on top of the half-transparent fill.
            const float rect[4] = {x + _Width(shown, selectionStart), top,
                                   x + _Width(shown, std::min<int>(selectionEnd, length)), bottom};
            canvas->Flush();
            canvas->FillRect(rect, TColor{1.0f, 1.0f, 1.0f, 128.0f / 255.0f});
            canvas->DrawRect(rect, TColor{1.0f, 1.0f, 1.0f, 1.0f});
            canvas->Flush();
        }
        // Wide enough for the whole line: the text is clipped, never wrapped.
        drawnWidth = std::max(ContentRect.width + scroll, width + 1.0f);
        // The rectangle starts left of the box by the scroll: for a content width of 110, scroll
        // 50 and text 150 it is 160 wide and ends at the box's right edge. At scroll 0 the same
        // text needs 151.
        DrawText(x, ContentRect.y, drawnWidth, ContentRect.height, Current, shown);
    }
    else if (length == 0 && !placeholder.IsEmpty() && !(Flags & kFocused) && gLocalizationManager)
    {
        // A copy of the disabled look with the current size and scale, so the placeholder differs
        // in style but not in size.
        TTransition attributes = _Style().aTransition[kStateDisabled];
        attributes.FontSize = Current.FontSize;
        attributes.Scale[0] = Current.Scale[0];
        attributes.Scale[1] = Current.Scale[1];
        DrawText(ContentRect, attributes, gLocalizationManager->GetText(placeholder, 1));
    }
    if ((!HasSelection() || length == 0) && (Flags & kFocused))
    {
        const float x = ContentRect.x + beforeCaret - scroll;
        const double seconds = gTimer ? gTimer->GetRealTime() : 0.0;
        // The opacity swings between 0 and 1 about every 0.8 seconds; without a timer it stays at
        // one half.
        const TColor white{1.0f, 1.0f, 1.0f, float((std::sin(8.0 * seconds) + 1.0) / 2.0)};
        canvas->DrawLine(x, top, x, bottom, white);
        canvas->DrawLine(x + 1.0f, top, x + 1.0f, bottom, white);
    }
    canvas->Flush();
}

// ---------------------------------------------------------------------------
// Loaded records

void TTextBox::_Release()
{
    TControl::_Release();
    TextChangedEvent.Clear();
    EnterEvent.Clear();
    EscapeEvent.Clear();
}

void TTextBox::_CheckRecord()
{
    TControl::_CheckRecord();
    // Clears three lists in one go, so TextChangedEvent, EnterEvent and EscapeEvent must stay
    // adjacent and in this order in the class.
    memset(static_cast<void*>(&TextChangedEvent), 0, 3 * sizeof(TEventCallbackList));
    if (maxLength > kTextBoxMaxLength)
    {
        LogError("UX::TTextBox::_CheckRecord", "'%s': a maximum length of %d, at most %d is kept", Name.GetString(),
                 int(maxLength), kTextBoxMaxLength);
        maxLength = kTextBoxMaxLength;
    }
    if (textCount < 0 || textCount > kTextBoxCapacity)
    {
        LogError("UX::TTextBox::_CheckRecord", "'%s': a text count of %d, at most %d is kept", Name.GetString(),
                 textCount, kTextBoxCapacity);
        // At full capacity GetLength gives 127, so the terminator written below still falls inside
        // the array.
        textCount = textCount < 0 ? 0 : kTextBoxCapacity;
    }
    // The text ends at its first terminator and has one.
    int length = GetLength();
    // Shortening the length also ends the loop. A count of 10 with a zero at index 4 gives a
    // length of 4 and a textCount of 5.
    for (int i = 0; i < length; ++i)
        if (aText[i] == 0)
            length = i;
    aText[length] = 0;
    textCount = length > 0 ? length + 1 : textCount > 0 ? 1 : 0;
    // Also turns odd pairs, such as start 3 and end 1, into the plain -1 of no selection.
    if (!HasSelection() || selectionEnd > length)
        selectionStart = selectionEnd = -1;
    caret = int16_t(std::clamp<int>(caret, 0, length));
    selecting = 0;
    // A value that is not finite could not be cast to an index or used as a position.
    for (float* value : {&dragAnchor, &scroll, &scrollCorrection, &drawnWidth, &caretInset})
        if (!std::isfinite(*value))
            *value = 0.0f;
}

namespace
{
// Prototype, class info, registration and manager build on one another, so this order of
// definition must be kept.
TTextBox sTextBoxPrototype;
TClusterClass<TTextBox, "UX::TTextBox"> sTextBoxInfo(&sTextBoxPrototype);
struct TRegistration
{
    TRegistration() { TControl::AddControlMembers(&sTextBoxInfo, "UX::TControl::"); }
} sRegistration;
TControlManagerTemplate<TTextBox> sTextBoxManager("TTextBox", &sTextBoxInfo);
}  // namespace

TClassInfo* TTextBox::GetClassInfo() { return &sTextBoxInfo; }
}  // namespace UX
