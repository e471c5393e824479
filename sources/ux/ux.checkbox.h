#pragma once
// The check box: a control with a text and one transition style per state (unchecked, checked)
// that toggles when it is clicked with the left button or receives "$OnClick". The radio button
// and the tab derive from it.

#include <cstdint>

#include "ux/ux.core.h"

namespace UX
{
class TCheckBox : public TControl
{
public:
    TCheckBox();
    ~TCheckBox() override;

    void SetText(const TLocalization& value) override;
    void UpdateStateImages() override;
    void RenderContent() override;
    void OnRefresh() override;
    void OnClick(TMouse* mouse) override;
    void OnClone(TControl* source) override;
    int OnAction(TControl* sender, TName action) override;
    // Stores the state (0 or 1); a change takes the new state's images and style and, unless silent
    // or already notifying, fires CheckEvent (sender the check box, no argument).
    virtual void SetChecked(int value, int silent);
    virtual void Uncheck();

    TTransitionStyle* GetCheckStyle() const { return apStyle[checked ? 1 : 0]; }
    // UpdateStateImages, then pStyle becomes the current state's style.
    void ApplyCheckStyle();
    // Fires CheckEvent (sender the check box, no argument) unless it is firing already.
    void FireCheck();
    // Unchecked with the unchecked style, without events (the radio button's and the tab's Uncheck).
    void UncheckSilently();

    // The record check of a loaded check box (after the control part's).
    void _CheckRecord();
    void _Release();

    // The registration of UX::TCheckBox (class 231).
    static TClassInfo* GetClassInfo();

public:
    uint8_t notifying;
    uint8_t checked;
    uint8_t _pad[2];
    TTransitionStyle* apStyle[2];  // unchecked, checked
    TEventCallbackList CheckEvent;
    TLocalization text;
};
ONDA_STORED_LAYOUT(TCheckBox, 1364, notifying, 1320, checked, 1321, apStyle, 1324, CheckEvent, 1332, text, 1356);
}  // namespace UX
