#pragma once
// The simple controls: the label and the button (a control with a text; the button takes the
// keyboard focus and clicks on "Space" and "Enter") and the picture box (a control that only shows
// its images).

#include <cstdint>

#include "ux/ux.core.h"
#include "ux/ux.text.h"

namespace UX
{
enum
{
    kClassButton = 230,
    kClassLabel = 235,
    kClassPictureBox = 236,
};

class TLabel : public TControl
{
public:
    TLabel();
    ~TLabel() override;

    // A key stays a key, a literal text is copied.
    void SetText(const TLocalization& value) override;
    // The text in the content rectangle with the current text attributes.
    void RenderContent() override;
    void OnClone(TControl* source) override;

    void _CheckRecord();
    void _Release();
    static TClassInfo* GetClassInfo();

public:
    TLocalization text;
};
ONDA_STORED_LAYOUT(TLabel, 1328, text, 1320);

class TButton : public TLabel
{
public:
    TButton();

    // "$OnClick" on "Space" and on "Enter", while the button holds the keyboard focus.
    void RegisterActions() override;

    static TClassInfo* GetClassInfo();
};
ONDA_STORED_LAYOUT(TButton, 1328, text, 1320);

class TPictureBox : public TControl
{
public:
    TPictureBox();

    static TClassInfo* GetClassInfo();
};
ONDA_STORED_LAYOUT(TPictureBox, 1320);
}  // namespace UX
