#pragma once
// The single-line text input. While it is active the input manager buffers key events for it, and
// while it holds the keyboard focus it takes them: characters, caret movement, selection by keys and
// by dragging the pointer, clipboard copy and paste, Enter and Escape. It draws its text clipped and
// scrolled so that the caret stays in view, the selection, a blinking caret, a placeholder text
// while it is empty, and asterisks in password mode.

#include <cstdint>

#include "ux/ux.core.h"

namespace UX
{
enum
{
    kClassTextBox = 239,
    kTextBoxCapacity = 128,     // characters with the terminator
    kTextBoxMaxLength = 127,
    kTextBoxDefaultLength = 31,
};

class TTextBox : public TControl
{
public:
    TTextBox();

    void OnActivate() override;
    void OnDeactivate() override;
    void Update(TMouse* mouse, float step, int changed) override;
    void RenderContent() override;
    void OnClick(TMouse* mouse) override;
    void OnPointerUp(TMouse* mouse) override;
    void OnPointerDown(TMouse* mouse) override;

    int GetLength() const { return textCount > 1 ? textCount - 1 : 0; }
    const char16_t* GetText() const { return aText; }
    // No selection, the caret after the last character.
    void ResetCaret();
    // The character index under a screen x: 0 left of the box, the length beyond the text.
    int CharIndexAt(float x);
    // 1 when the character went in before the caret (after the selection was removed); 0 when the
    // text is full.
    int InsertChar(char16_t character);
    // Removes the selection, or the character before (backwards) or at the caret; 0 when nothing
    // was there.
    int DeleteChar(int backwards);
    // Removes the selected characters; 1 when there were any.
    int DeleteSelection();
    bool HasSelection() const { return selectionStart >= 0 && selectionStart < selectionEnd; }

    void _CheckRecord();
    void _Release();
    static TClassInfo* GetClassInfo();

private:
    // Selects the font of the current attributes for measuring; false without one.
    bool _SelectFont();
    // The shown text (the characters or one asterisk each) into a buffer of the capacity.
    void _ShownText(char16_t* shown) const;
    // The width of the first count characters of the shown text, in the selected font.
    float _Width(const char16_t* shown, int count);
    void _HandleKey(const TInputBind& event, bool* enter, bool* escape);
    void _ExtendSelection(int from, int to);

public:
    int32_t textCount;
    char16_t aText[kTextBoxCapacity];
    uint16_t maxLength;
    int16_t selectionStart;
    int16_t selectionEnd;
    int16_t caret;
    float dragAnchor;
    uint8_t selecting;
    uint8_t password;
    uint8_t _padding[2];
    TName placeholder;
    TEventCallbackList TextChangedEvent;
    TEventCallbackList EnterEvent;
    TEventCallbackList EscapeEvent;
    float scroll;            // how far the text is moved left, pixels
    float scrollCorrection;  // kept 0: the text rectangle is widened from the scroll every frame
    float drawnWidth;        // the width of the rectangle the text was last drawn in
    float caretInset;
};
ONDA_STORED_LAYOUT(TTextBox, 1688, textCount, 1320, aText, 1324, maxLength, 1580, selectionStart, 1582, selectionEnd,
                   1584, caret, 1586, dragAnchor, 1588, selecting, 1592, password, 1593, placeholder, 1596,
                   TextChangedEvent, 1600, EnterEvent, 1624, EscapeEvent, 1648, scroll, 1672, scrollCorrection, 1676,
                   drawnWidth, 1680, caretInset, 1684);
}  // namespace UX
