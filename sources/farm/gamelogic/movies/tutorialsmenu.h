#pragma once
// The tutorial movies menu: the movies of the current language listed from
// "movies/tutorial.<language>.txt" (pairs of lines: the movie, then the button's title) as up to
// fifteen buttons, headings flush left and items indented; a click plays the movie in the menu's
// movie control. A movie line "$name" makes a heading that plays a movie, "$(group)" a heading
// without one. The movie control's skip key plays the next entry's movie.

#include <cstdint>
#include <string>
#include <vector>

#include "core/system/name.h"
#include "core/system/templates/sarray.h"
#include "farm/gamelogic/menus/menu.h"

enum
{
    kTutorialButtons = 15,
    kTutorialTitleBytes = 63,
    kTutorialTitleLength = 31,
    kTutorialListLimit = 4 * 1024 * 1024,  // larger list files are refused
    kTutorialHeadingTag = 1000,            // tags of headings with a movie start here
    kTutorialGroupTag = -1,                // a heading without a movie
};

struct TTutorialEntry
{
    std::string movie;    // the movie file name; empty for "$(group)"
    int32_t heading;      // 1 for a heading
    std::u16string title;
};

// The line pairs of a list text (at most 15).
std::vector<TTutorialEntry> ParseTutorialList(const char* text, int size);

class TUITutorialsMenu : public TUIMenu<23>
{
public:
    enum
    {
        kForm = 0,
        kBack = 2,
        kMoviePanel = 4,
        kVideo = 5,
        kHint = 6,
        kListPanel = 7,
        kFirstButton = 8,
    };

    TUITutorialsMenu();
    void OnInitialize() override;

    // Reads the list of the current language and fills the buttons.
    void BuildList();
    // A button's entry: plays its movie, or hides the movie for a heading without one.
    void Select(int tag);

    int OnBack(UX::TControl* sender, void* argument);
    int OnButton(UX::TControl* sender, void* argument);
    int OnFormShow(UX::TControl* sender, void* argument);
    int OnFullScreenChanged(UX::TControl* sender, void* argument);
    // The movie control's skip key: the next entry with a movie plays (the last one ends).
    int OnSkip(UX::TControl* sender, void* argument);

public:
    SArray<TName, kTutorialButtons, 0> movieNames;
    int selected = -1;  // the entry whose movie is open
};
