/*
 * Builds the menu's buttons from a list file each time the form is shown, and opens the movie of
 * the chosen entry in the video control. An entry's position is shared by its button and its slot
 * in movieNames; the button's UserData carries it as a tag, which Select decodes for clicks, for
 * the first entry after a build and for skipping. Opening, drawing and full screen are left to the
 * video player functions, whose events are bound in OnInitialize.
 */
#include "farm/gamelogic/movies/tutorialsmenu.h"

#include <cstdio>

#include "core/system/format.h"
#include "core/system/text.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/menus/uimain.h"
#include "engine/movie/movie.h"
#include "farm/gamelogic/movies/videoplayer.h"
#include "ux/controls/ux.control.button.h"
#include "ux/controls/ux.control.composite.h"
#include "ux/controls/ux.control.scroller.h"

namespace
{
const char kGroupLine[] = "$(group)";

// The lines of a text (ending at CR LF or at the end).
std::vector<std::string> Lines(const char* text, int size)
{
    std::vector<std::string> lines;
    int position = 0;
    // Empty lines are kept, because the list is read in pairs and a dropped one would shift every
    // pair after it. A CR LF at the very end adds no further line.
    while (position < size && text[position])
    {
        int end = position;
        while (end < size && text[end] && !(text[end] == '\r' && end + 1 < size && text[end + 1] == '\n'))
            ++end;
        lines.emplace_back(text + position, size_t(end - position));
        if (end >= size || !text[end])
            break;
        position = end + 2;
    }
    return lines;
}

// Appends the file to data and returns false when it cannot be opened or passes the limit; data
// may then hold a part of it, so the caller must not parse it.
bool ReadList(const char* path, std::string* data)
{
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    char buffer[65536];
    size_t n;
    bool fits = true;
    while (fits && (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
    {
        data->append(buffer, n);
        fits = data->size() <= size_t(kTutorialListLimit);
    }
    std::fclose(file);
    return fits;
}
}  // namespace

std::vector<TTutorialEntry> ParseTutorialList(const char* text, int size)
{
    std::vector<TTutorialEntry> entries;
    const std::vector<std::string> lines = Lines(text, size);
    // A last line without a partner is dropped. The cap matches both the buttons and the capacity
    // of movieNames.
    for (size_t i = 0; i + 1 < lines.size() && entries.size() < size_t(kTutorialButtons); i += 2)
    {
        TTutorialEntry entry{lines[i], 0, {}};
        // Tested before the general '$' case, which would otherwise take the line as a heading
        // with a movie named "(group)".
        if (entry.movie == kGroupLine)
        {
            entry.movie.clear();
            entry.heading = 1;
        }
        else if (!entry.movie.empty() && entry.movie[0] == '$')
        {
            // "$plough.ogv" becomes the heading movie "plough.ogv"; a lone "$" leaves the name
            // empty and so acts as a group heading.
            entry.movie.erase(0, 1);
            entry.heading = 1;
        }
        // Cut in bytes before the conversion; the buffer then limits the title to 31 characters
        // and the terminator.
        const std::string title = lines[i + 1].substr(0, kTutorialTitleBytes);
        char16_t wide[kTutorialTitleLength + 1];
        __Cp1252ToUtf16(wide, kTutorialTitleLength + 1, title.c_str(), int(title.size()));
        entry.title = wide;
        entries.push_back(entry);
    }
    return entries;
}

TUITutorialsMenu::TUITutorialsMenu() : TUIMenu<23>("TUITutorialsMenu") {}

void TUITutorialsMenu::OnInitialize()
{
    BindMenuButton(Control(kBack), this, &TUITutorialsMenu::OnBack);
    for (int i = 0; i < kTutorialButtons; ++i)
        BindMenuButton(Control(kFirstButton + i), this, &TUITutorialsMenu::OnButton);
    if (UX::TControl* form = Form())
        form->ShowEvent.Add(this, &TUITutorialsMenu::OnFormShow);
    if (auto* video = Control<UX::TVideo>(kVideo))
    {
        GetVideoState(video)->fullScreenChanged.Add(this, &TUITutorialsMenu::OnFullScreenChanged);
        GetVideoState(video)->skipRequested.Add(this, &TUITutorialsMenu::OnSkip);
    }
}

int TUITutorialsMenu::OnBack(UX::TControl*, void*)
{
    BackToMainMenu(this);
    return 0;
}

int TUITutorialsMenu::OnFormShow(UX::TControl*, void*)
{
    BuildList();
    return 0;
}

// Fires on entering and on leaving full screen alike; the hint is hidden in both cases.
int TUITutorialsMenu::OnFullScreenChanged(UX::TControl*, void*)
{
    if (UX::TControl* hint = Control(kHint))
        hint->Hide(0);
    return 0;
}

int TUITutorialsMenu::OnSkip(UX::TControl*, void*)
{
    auto* video = Control<UX::TVideo>(kVideo);
    if (!video)
        return 0;
    // Entries without a movie are passed over. With nothing selected (-1) the search starts at 0,
    // fails i >= 1 at once and falls through to EndVideo.
    for (int i = selected + 1; i >= 1 && i < movieNames.GetCount(); ++i)
        if (!movieNames[i].IsEmpty())
        {
            // The next movie plays where this one did, in the window or over the whole screen.
            UX::TControl* button = Control(kFirstButton + i);
            // The tag from the button and the bare index lead Select to the same entry, so a
            // missing button does no harm.
            Select(button ? button->UserData : i);
            // Select only opens the movie, so it is started here; the buttons are refreshed again
            // because the playing state has changed since OpenVideo did so.
            if (TMovie* movie = GetVideoState(video)->open ? GetVideoState(video)->movie : nullptr)
                movie->Play();
            RefreshVideoButtons(video);
            return 0;
        }
    // Nothing after it: skipping the last movie ends it.
    EndVideo(video);
    return 0;
}

void TUITutorialsMenu::BuildList()
{
    char path[256];
    FormatStringN(path, sizeof(path), "movies/tutorial.%s.txt", CurrentLanguageName());
    std::string data;
    const std::vector<TTutorialEntry> entries =
        ReadList(path, &data) ? ParseTutorialList(data.data(), int(data.size())) : std::vector<TTutorialEntry>();
    movieNames.SetCount(0);
    selected = -1;
    float width = -1.0f;
    int count = 0;
    for (const TTutorialEntry& entry : entries)
    {
        // Added even for headings without a movie and before the button check, so that movieNames
        // stays in step with the button numbers.
        movieNames.Add(entry.movie.empty() ? TName() : TName(entry.movie.c_str()));
        UX::TControl* button = Control(kFirstButton + count);
        const int index = count++;
        if (!button)
            continue;
        button->SetText(UX::TLocalization::FromText(entry.title.c_str()));
        button->Show(0);
        // At index 3 an item gets tag 3, a heading with a movie 1003 and a group heading -1;
        // Select turns 1003 back into 3.
        button->UserData = entry.heading ? (entry.movie.empty() ? kTutorialGroupTag : index + kTutorialHeadingTag) : index;
        if (width < 0.0f)
            width = button->Layout.Offset.width;
        // Items start 20 further right and are 20 narrower, so their right edge meets that of the
        // headings.
        const float x = entry.heading ? 0.0f : 20.0f;
        button->SetBounds(x, button->Layout.Offset.y, entry.heading ? width : width - 20.0f, button->Layout.Offset.height,
                          1);
    }
    if (auto* panel = dynamic_cast<UX::TPanel*>(Control(kListPanel)))
        panel->SetContentHeight(50.0f * float(count));
    // Hides buttons left over from a longer list built earlier.
    for (int i = count; i < kTutorialButtons; ++i)
        if (UX::TControl* button = Control(kFirstButton + i))
            button->Hide(0);
    if (count > 0)
        if (UX::TControl* first = Control(kFirstButton))
            Select(first->UserData);
    if (auto* video = Control<UX::TVideo>(kVideo))
        RefreshVideoButtons(video);
}

void TUITutorialsMenu::Select(int tag)
{
    auto* video = Control<UX::TVideo>(kVideo);
    const int index = tag >= kTutorialHeadingTag ? tag - kTutorialHeadingTag : tag;
    // Nothing to play: the movie area is hidden, while selected keeps its value, so a later skip
    // still counts from the last opened entry.
    if (tag == kTutorialGroupTag || index < 0 || index >= movieNames.GetCount() || movieNames[index].IsEmpty())
    {
        for (int ref : {kMoviePanel, kHint, kVideo})
            UX::SetShown(Control(ref), false, 0);
        return;
    }
    selected = index;
    if (video)
        OpenVideo(video, movieNames[index].GetString());
    UX::SetShown(Control(kMoviePanel), true, 0);
    UX::SetShown(Control(kHint), false, 0);
    UX::SetShown(video, true, 0);
}

int TUITutorialsMenu::OnButton(UX::TControl* sender, void*)
{
    if (sender)
        Select(sender->UserData);
    return 0;
}
