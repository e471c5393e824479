#pragma once
// The tutorial window: the layout "TutorialWindow" bound to the tutorial manager. Its frame holds the
// tutorial's picture, the title, the stage text, the step display ("2/7"), a progress bar, a highlight
// over the frame that the blink drives, and the "next" button with its label; the button advances the
// stage or starts the next tutorial. The window is centred horizontally at its layout's top.

#include "farm/gamelogic/menus/menu.h"
#include "farm/gamelogic/tutorial/tutorial.h"

class TUITutorialWindow : public TUIMenu<10>
{
public:
    enum
    {
        kForm = 0,
        kPicture = 1,
        kTitle = 2,
        kText = 3,
        kStep = 4,
        kProgressFrame = 5,
        kProgress = 6,
        kHighlight = 7,
        kNext = 8,
        kNextLabel = 9,
    };

    TUITutorialWindow() : TUIMenu<10>("TutorialWindow") {}

    // Becomes the tutorial manager's window and binds the "next" button.
    void OnInitialize() override;

    // The picture of tutorial `number`: the layout image of the user id "Image_tutorial%02d" (none
    // hides the picture).
    void ShowPicture(int number);
    void ShowFrame(int show);
    // The window's title and stage text keys, and the step display ("2/7").
    void SetTitle(TName key);
    void SetText(TName key);
    void SetStep(const char* text);
    // The "next" button and its label (the key is not used when hidden).
    void ShowNext(int show, TName labelKey);
    void ShowProgress(int show);
    // 0..1 of the bar's width (shown as 0..100).
    void SetProgress(float fraction);
    // The highlight over the frame (the blink's value; the frame is activated).
    void SetHighlight(float value);

    int OnNext(UX::TControl* sender, void* argument);

    float progress = 0.0f;
    float highlight = 0.0f;

private:
    void _Show(int control, int show);
    void _SetKey(int control, TName key);
};
