// Subtitles in the SubRip form, the tutorial list, the letterbox, and the movie control and the
// tutorials menu over a recording movie and canvas.

#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

#include "../menus/menu_fixture.h"
#include "movie_fakes.h"
#include "video_player_scope.h"
#include "core/stream/stream.h"
#include "engine/localization/language_file.h"
#include "engine/localization/localization.h"
#include "engine/movie/movie.h"
#include "farm/gamelogic/movies/tutorialsmenu.h"
#include "farm/gamelogic/movies/videoplayer.h"
#include "ux/controls/ux.control.scroller.h"

using namespace menutest;
using moviestest::TRecordingMovie;
using moviestest::TRecordingMovieManager;

namespace
{
TEST(Subtitles, ReadsBlocksOfTheSubRipForm)
{
    // count covers the whole list, while start, end and first describe the first entry only. When
    // count is 0 they are not read.
    struct TCase
    {
        const char* text;
        size_t count;
        float start, end;
        const char16_t* first;
    };
    // Times are turned into seconds: 00:00:01,500 becomes 1.5. A block whose time line cannot be
    // read is still an entry, with both times 0. Bytes above 127 are taken as code page 1252, so
    // \xe9 becomes U+00E9.
    const TCase cases[] = {
        {"1\r\n00:00:01,500 --> 00:00:03,000\r\nHello\r\n\r\n2\r\n00:01:00,000 --> 01:00:00,250\r\nA\r\nB\r\n", 2,
         1.5f, 3.0f, u"Hello"},
        {"1\n00:00:01,000 --> 00:00:02,000\nHello\n", 0, 0, 0, nullptr},  // LF only: one line
        {"1\r\nno times\r\ntext", 1, 0.0f, 0.0f, u"text"},
        {"", 0, 0, 0, nullptr},
        {"1\r\n00:00:01,000 --> 00:00:02,000\r\n\xe9t\xe9\r\n", 1, 1.0f, 2.0f, u"\u00e9t\u00e9"},  // code page 1252
    };
    for (const TCase& c : cases)
    {
        TSubtitleList list;
        list.Parse(c.text, int(strlen(c.text)));
        ASSERT_EQ(list.entries.size(), c.count) << c.text;
        // An empty list has no first entry, so the checks below must be skipped.
        if (!c.count)
            continue;
        EXPECT_FLOAT_EQ(list.entries[0].start, c.start);
        EXPECT_FLOAT_EQ(list.entries[0].end, c.end);
        EXPECT_EQ(list.entries[0].text, c.first);
    }
    TSubtitleList two;
    const char* text = "1\r\n00:00:01,500 --> 00:00:03,000\r\nHello\r\n\r\n2\r\n00:01:00,000 --> 01:00:00,250\r\nA\r\nB\r\n";
    two.Parse(text, int(strlen(text)));
    EXPECT_EQ(two.entries[1].text, u"A\nB") << "two lines joined by LF";
    // 01:00:00,250 is 3600 seconds plus 0.25, which covers the hour field and the milliseconds
    // together.
    EXPECT_FLOAT_EQ(two.entries[1].end, 3600.25f);
}

TEST(Subtitles, LongLinesAddNothingAndTextIsCut)
{
    // The two lines meet different limits. The one of 600 characters is dropped whole, without
    // even a line break left in the text, while the one of 300 is kept and cut to 255.
    std::string text = "1\r\n00:00:01,000 --> 00:00:02,000\r\n" + std::string(600, 'x') + "\r\n" + std::string(300, 'y');
    TSubtitleList list;
    list.Parse(text.data(), int(text.size()));
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0].text, std::u16string(255, u'y'));
}

TEST(Subtitles, FindLooksAtTheFirstEntryNotEnded)
{
    const char* text = "1\r\n00:00:01,000 --> 00:00:02,000\r\nOne\r\n\r\n2\r\n00:00:04,000 --> 00:00:05,000\r\nTwo\r\n";
    TSubtitleList list;
    list.Parse(text, int(strlen(text)));
    struct TCase
    {
        float time;
        const char16_t* text;
    };
    // The start belongs to an entry and the end does not. At 1.0 One is found; at 2.0 One has
    // ended, the first entry not ended is Two, and since that starts at 4.0 the answer is null.
    for (const TCase& c : {TCase{0.5f, nullptr}, TCase{1.0f, u"One"}, TCase{1.5f, u"One"}, TCase{3.0f, nullptr},
                           TCase{2.0f, nullptr}, TCase{4.0f, u"Two"}, TCase{5.0f, nullptr}})
    {
        const char16_t* found = list.Find(c.time);
        if (!c.text)
            EXPECT_EQ(found, nullptr) << c.time;
        else
            EXPECT_EQ(std::u16string(found ? found : u"?"), c.text) << c.time;
    }
    // Out of order: the first entry in file order that has not ended.
    const char* shuffled = "1\r\n00:00:04,000 --> 00:00:05,000\r\nLate\r\n\r\n2\r\n00:00:01,000 --> 00:00:02,000\r\nEarly\r\n";
    // The list is used again: Parse replaces the earlier entries. Otherwise Find(4.5) below would
    // meet Two, which spans the same seconds, before Late.
    list.Parse(shuffled, int(strlen(shuffled)));
    EXPECT_FALSE(list.ordered);
    // At 1.5 Early would fit, but the search stops at Late, the first entry in file order whose
    // end of 5.0 lies ahead. Late starts at 4.0, so nothing is shown and Early is never reached.
    EXPECT_EQ(list.Find(1.5f), nullptr) << "the first not ended is Late, not started yet";
    EXPECT_EQ(std::u16string(list.Find(4.5f)), u"Late");
}

TEST(Subtitles, LargeOrMissingFilesAreRefused)
{
    const auto path = std::filesystem::temp_directory_path() / ("movies_big." + std::to_string(getpid()) + ".srt");
    {
        // The spaces alone fill the limit, so with the text before them the file is certainly over
        // it. The block closes the stream, and so writes everything out, before Load opens the
        // file.
        std::ofstream out(path, std::ios::binary);
        out << "1\r\n00:00:01,000 --> 00:00:02,000\r\nText\r\n";
        out << std::string(kSubtitleFileLimit, ' ');
    }
    TSubtitleList list;
    EXPECT_EQ(list.Load(path.string().c_str()), 1);
    EXPECT_TRUE(list.entries.empty());
    // The text block is 40 bytes long: 3 for the number line, 31 for the times and 6 for the text,
    // line ends included. Cutting the file to 42 leaves the block whole with two spaces after it,
    // so the same file now loads.
    std::filesystem::resize_file(path, 42);
    EXPECT_EQ(list.Load(path.string().c_str()), 0);
    EXPECT_EQ(list.entries.size(), 1u);
    std::filesystem::remove(path);
    // A missing file gives the same result as one that is too large, so a caller cannot tell them
    // apart by the return value.
    EXPECT_EQ(list.Load(path.string().c_str()), 1);
}

TEST(MoviePaths, SubtitleFileOfTheLanguage)
{
    char out[kMoviePathSize];
    EXPECT_TRUE(SubtitlePath("movies/plough.ogv", "en", out));
    EXPECT_STREQ(out, "movies/plough.en.srt");
    EXPECT_TRUE(SubtitlePath("movies/plough", "en", out));
    EXPECT_STREQ(out, "movies/plough") << "no .ogv: the name stays";
    // The extension is replaced, not just followed by more: 121 characters plus the 7 of ".de.srt"
    // make 128, one over the limit, though the movie name itself has only 125.
    EXPECT_FALSE(SubtitlePath((std::string(121, 'a') + ".ogv").c_str(), "de", out)) << "over 127 characters";
}

TEST(MoviePaths, Letterbox)
{
    struct TCase
    {
        float w, h, left, top, width, height;
    };
    // The picture keeps 16:9 and is centred. For 2560 x 1080 the height decides: 1080 * 16 / 9 =
    // 1920 wide, leaving (2560 - 1920) / 2 = 320 at the left. For 1920 x 1200 the width decides:
    // 1080 high, leaving 60 at the top.
    for (const TCase& c : {TCase{2560, 1080, 320, 0, 1920, 1080}, TCase{1920, 1200, 0, 60, 1920, 1080},
                           TCase{1920, 1080, 0, 0, 1920, 1080}})
    {
        float rect[4];
        LetterboxRect(c.w, c.h, rect);
        EXPECT_FLOAT_EQ(rect[0], c.left) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(rect[1], c.top);
        EXPECT_FLOAT_EQ(rect[2], c.width);
        EXPECT_FLOAT_EQ(rect[3], c.height);
    }
}

TEST(TutorialList, PairsHeadingsAndTitles)
{
    // Lines are read in pairs, movie then title. A leading $ marks a heading and is not part of
    // the name, and $(group) is a heading without a movie. The 70 letters check that a title is
    // cut to 31 characters, and the last line has no partner.
    std::string text = "$intro.ogv\r\nIntroduction\r\n$(group)\r\nFields\r\nplough.ogv\r\n" + std::string(70, 'T') +
                       "\r\nsow.ogv\r\n\xe9" + std::string(40, 'e') + "\r\nlonely.ogv";
    const std::vector<TTutorialEntry> list = ParseTutorialList(text.data(), int(text.size()));
    ASSERT_EQ(list.size(), 4u) << "a movie line without a title is no pair";
    EXPECT_EQ(list[0].movie, "intro.ogv");
    EXPECT_EQ(list[0].heading, 1);
    EXPECT_EQ(list[1].movie, "");
    EXPECT_EQ(list[1].heading, 1);
    EXPECT_EQ(list[2].heading, 0);
    EXPECT_EQ(list[2].title.size(), 31u);
    EXPECT_EQ(list[3].title[0], u'\u00e9');
    std::string many;
    for (int i = 0; i < 20; ++i)
        many += "m.ogv\r\nTitle\r\n";
    // Twenty complete pairs go in and fifteen come out: the list stops at its limit and drops the
    // rest.
    EXPECT_EQ(ParseTutorialList(many.data(), int(many.size())).size(), 15u);
}

// The movie control plays through the real video player.
class VideoTest : private TVideoPlayerScope, public MenuTest
{
protected:
    void SetUp() override
    {
        // The menu fixture comes first because the controls below are made under its screen. The
        // recording manager must be in place before any test opens a video, since the player asks
        // gMovieManager for its movie.
        MenuTest::SetUp();
        savedMovies = gMovieManager;
        gMovieManager = &movies;
        video = Make<UX::TVideo>("Video", 100, 100, 640, 360, screen);
        video->btnPlay = Make<UX::TButton>("Play", 0, 0, 64, 64, video);
        video->btnPause = Make<UX::TButton>("Pause", 0, 0, 64, 64, video);
        video->btnFullScreen = Make<UX::TButton>("Full", 600, 320, 40, 40, video);
        video->labSubtitles = Make<UX::TLabel>("Subtitles", 0, 0, 10, 10, video);
        screen->UpdateLayout(1);
        video->Initialize();
        // Named by the process: test processes run side by side and may place the fixture at one address.
        folder = std::filesystem::temp_directory_path() / ("movies_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        SelectLanguage("en");
    }
    void TearDown() override
    {
        gLocalizationManager->SetSection(0, nullptr, 0);
        // The folder goes with everything the test wrote, and the global manager pointer is put
        // back while the recording manager, a member of this fixture, still exists.
        std::filesystem::remove_all(folder);
        gMovieManager = savedMovies;
        MenuTest::TearDown();
    }
    // The current language: a language file of that name and code and no texts, loaded and selected.
    void SelectLanguage(const char* name)
    {
        const std::vector<uint8_t> bytes = languagefile::LanguageFile(1001, name, name, {});
        // The language file is written to the test folder, so SetUp has to create the folder
        // before it selects a language.
        const std::string path = Write("language", std::string(bytes.begin(), bytes.end()));
        // The file system opens once it has a root.
        const TName savedRoot = gFileStreamManager->root;
        const int32_t savedLocked = gFileStreamManager->locked;
        // Setting the root changes both the root and the lock, so both were saved above and are
        // put back as soon as the file has been read.
        gFileStreamManager->SetRoot(folder.string().c_str());
        const int loaded = gLocalizationManager->LoadLanguageFile(path.c_str());
        gFileStreamManager->root = savedRoot;
        gFileStreamManager->locked = savedLocked;
        // Checked only after the root and lock are back, because a failing ASSERT leaves the
        // function at once and would otherwise leave them changed for later tests.
        ASSERT_EQ(loaded, kLanguageLoaded);
        ASSERT_EQ(gLocalizationManager->SetLanguage(name), 0);
    }
    // Fires the event directly with no mouse data, so the handlers reached this way have to work
    // without it.
    static void Click(UX::TControl* c) { c->ClickEvent.Fire(c, nullptr); }
    // A control still fading out does not count as visible, so hiding can be checked right after
    // the call.
    static bool Visible(UX::TControl* c) { return (c->Flags & UX::kVisible) && !(c->Flags & UX::kHiding); }
    // Binary mode keeps the \r\n line ends as given, on which the subtitle and list parsers
    // depend. The name may include a subfolder, but that has to exist already. The stream is
    // closed on return, so the caller can open the file at once.
    std::string Write(const char* name, const std::string& text)
    {
        std::ofstream out(folder / name, std::ios::binary);
        out << text;
        return (folder / name).string();
    }

    TRecordingMovieManager movies;
    TMovieManager* savedMovies = nullptr;
    UX::TVideo* video = nullptr;
    std::filesystem::path folder;
};

TEST_F(VideoTest, OpenLoadsTheSubtitlesAndShowsTheButtons)
{
    const std::string movie = Write("plough.ogv", "");
    // The name follows from the movie and the current language: plough.ogv with "en" gives
    // plough.en.srt.
    Write("plough.en.srt", "1\r\n00:00:01,000 --> 00:00:02,000\r\nPlough\r\n");
    OpenVideo(video, movie.c_str());
    // Opening again must reuse the control's movie object and replace its subtitles: one created
    // movie and one entry, not two of either.
    OpenVideo(video, movie.c_str());
    EXPECT_EQ(movies.created, 1) << "one movie object per control";
    EXPECT_EQ(GetVideoState(video)->subtitles.entries.size(), 1u);
    EXPECT_TRUE(Visible(video->btnPlay));
    EXPECT_FALSE(Visible(video->btnPause));
    EXPECT_TRUE(Visible(video->btnFullScreen));

    Click(video->btnPlay);
    EXPECT_FALSE(Visible(video->btnPlay));
    EXPECT_TRUE(Visible(video->btnPause));
    // A press on the picture toggles: it pauses a playing movie, and the next press plays it
    // again. The recorded calls show which of the two was chosen.
    video->OnPointerDown(nullptr);  // a press on the picture
    EXPECT_EQ(movies.movie.calls.back(), "pause");
    video->OnPointerDown(nullptr);
    EXPECT_EQ(movies.movie.calls.back(), "play");
    video->OnHide();
    EXPECT_EQ(movies.movie.calls.back(), "stop");

    // Open now fails and leaves the movie closed. The subtitles of the previous movie must go and
    // the buttons disappear, so that nothing of plough.ogv remains on a control without a movie.
    movies.movie.opens = false;
    OpenVideo(video, "missing.ogv");
    EXPECT_EQ(GetVideoState(video)->open, 0);
    EXPECT_TRUE(GetVideoState(video)->subtitles.entries.empty());
    EXPECT_FALSE(Visible(video->btnPlay));
    EXPECT_FALSE(Visible(video->btnFullScreen));
}

TEST_F(VideoTest, WindowDrawsThePictureAndTheSubtitleBelow)
{
    const std::string movie = Write("a.ogv", "");
    Write("a.en.srt", "1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n");
    OpenVideo(video, movie.c_str());
    video->RenderContent();
    // An open movie may have no picture yet. Drawing has to accept a null texture and leave the
    // canvas alone.
    EXPECT_EQ(canvas.calls.size(), 0u) << "no texture yet: nothing";
    TDxTexture* texture = Texture("frame", 640, 360);
    movies.movie.texture = texture;
    // 1.5 lies inside the only subtitle, which runs from 1 to 2 seconds.
    movies.movie.time = 1.5;
    video->RenderContent();
    const auto* image = canvas.Find("image");
    ASSERT_NE(image, nullptr);
    // The recorded rectangle holds edges, not a size: index 3 is the bottom, so it is compared
    // with y plus height.
    EXPECT_EQ(image->rect[0], video->FrameRect.x);
    EXPECT_EQ(image->rect[3], video->FrameRect.y + video->FrameRect.height);
    // In a window no background is filled; only full screen, tested below, needs one around the
    // picture.
    EXPECT_EQ(canvas.Find("fill"), nullptr);
}

TEST_F(VideoTest, FullScreenLetterboxesAndEndsWithTheMovie)
{
    OpenVideo(video, Write("b.ogv", "").c_str());
    uxtest::TEventLog changes;
    GetVideoState(video)->fullScreenChanged.Add(&changes, &uxtest::TEventLog::Record);
    // The size of the back buffer is set before the click, because full screen takes its rectangle
    // from it. At 2560 x 1080 the letterbox leaves bars at the sides.
    state.backWidth = 2560;
    state.backHeight = 1080;
    Click(video->btnFullScreen);
    EXPECT_EQ(changes.Count(), 1);
    EXPECT_TRUE(video->Flags & UX::kFixedLayout);
    EXPECT_EQ(video->Layout.Offset.width, 2560.0f);
    // The play button is centred in the new width: (2560 - 64) / 2 = 1248.
    EXPECT_EQ(video->btnPlay->Layout.Offset.x, (2560.0f - 64.0f) / 2);
    movies.movie.texture = Texture("frame", 640, 360);
    movies.movie.Play();
    video->RenderContent();
    const auto* image = canvas.Find("image");
    ASSERT_NE(image, nullptr);
    // The picture is 1920 wide and starts at 320, so its right edge is 320 + 1920 = 2240, while
    // the fill spans all 2560.
    EXPECT_EQ(image->rect[0], 320.0f);
    EXPECT_EQ(image->rect[2], 2240.0f);
    ASSERT_NE(canvas.Find("fill"), nullptr);
    EXPECT_EQ(canvas.Find("fill")->rect[2], 2560.0f);

    // The state is changed behind the control's back and no event tells it. The end is noticed
    // while drawing, so the next RenderContent is what leaves full screen.
    movies.movie.state = kMovieEnded;
    video->RenderContent();
    EXPECT_EQ(GetVideoState(video)->fullScreen, 0) << "an ended movie leaves full screen";
    EXPECT_FALSE(video->Flags & UX::kFixedLayout);
    EXPECT_EQ(video->Layout.Offset.width, 640.0f) << "the rectangle comes back";
    EXPECT_EQ(changes.Count(), 2);
    // The control is already in its window, so this call must not fire the event; the count stays
    // at one for entering and one for leaving.
    SetVideoFullScreen(video, 0);
    EXPECT_EQ(changes.Count(), 2) << "no change, no event";
}

class TutorialsTest : public VideoTest
{
protected:
    void SetUp() override
    {
        VideoTest::SetUp();
        const bool closed = gUXManager->registrationClosed;
        // The menu is built while registration is closed, so that an object living for one test
        // does not join the registered menus. The flag then returns to its earlier value.
        gUXManager->registrationClosed = true;
        menu = std::make_unique<TUITutorialsMenu>();
        gUXManager->registrationClosed = closed;
        auto* form = Make<UX::TForm>("Tutorials", 0, 0, 1920, 1200, screen);
        // The slots stand in for a loaded layout. They have to be filled before OnInitialize,
        // which works on the controls bound here.
        Bind(*menu, TUITutorialsMenu::kForm, form);
        Bind(*menu, TUITutorialsMenu::kBack, Make<UX::TButton>("Back", 0, 1100, 100, 40, form));
        Bind(*menu, TUITutorialsMenu::kMoviePanel, Make("MoviePanel", 800, 100, 700, 500, form));
        Bind(*menu, TUITutorialsMenu::kVideo, video);
        Bind(*menu, TUITutorialsMenu::kHint, Make<UX::TLabel>("Hint", 800, 700, 400, 40, form));
        auto* list = Make<UX::TPanel>("List", 0, 100, 500, 800, form);
        Bind(*menu, TUITutorialsMenu::kListPanel, list);
        for (int i = 0; i < kTutorialButtons; ++i)
            Bind(*menu, TUITutorialsMenu::kFirstButton + i, Make<UX::TButton>("Tutorial", 0, 50.0f * i, 400, 40, list));
        // The form starts hidden, so that Show(0) in a test is a real change and triggers the
        // building of the list.
        form->Hide(1);
        screen->UpdateLayout(1);
        menu->OnInitialize();
        saved = std::filesystem::current_path();
        std::filesystem::create_directories(folder / "movies");
        // The list is looked up by the relative path movies/tutorial.en.txt, so the test folder
        // becomes the working directory. The old one is kept for TearDown.
        std::filesystem::current_path(folder);
    }
    void TearDown() override
    {
        // The order matters: the working directory leaves the folder before the base class deletes
        // it, and the menu goes before the base fixture is torn down, since its slots point to
        // controls made there.
        std::filesystem::current_path(saved);
        menu.reset();
        VideoTest::TearDown();
    }
    UX::TControl* Button(int i) { return menu->Control(TUITutorialsMenu::kFirstButton + i); }

    std::unique_ptr<TUITutorialsMenu> menu;
    std::filesystem::path saved;
};

TEST_F(TutorialsTest, ListBuildsButtonsAndPlaysTheFirst)
{
    Write("movies/tutorial.en.txt", "$intro.ogv\r\nIntroduction\r\n$(group)\r\nFields\r\nplough.ogv\r\nPlough\r\n");
    menu->Form()->Show(0);
    // UserData says what a button plays. A heading with a movie holds 1000 plus its index, a
    // heading without one holds -1, and an ordinary entry holds its plain index.
    EXPECT_EQ(Button(0)->UserData, 1000);
    EXPECT_EQ(Button(1)->UserData, -1);
    EXPECT_EQ(Button(2)->UserData, 2);
    // Ordinary entries are indented under their heading by 20 and lose the same amount of width,
    // 400 - 20 = 380, so their right edges stay in line with the headings.
    EXPECT_EQ(Button(2)->Layout.Offset.x, 20.0f);
    EXPECT_EQ(Button(2)->Layout.Offset.width, 380.0f);
    EXPECT_EQ(Button(0)->Layout.Offset.width, 400.0f);
    EXPECT_FALSE(Visible(Button(3)));
    // Three entries at a step of 50 give 150, so the panel scrolls over the buttons in use and not
    // over all that were bound.
    EXPECT_EQ(menu->Control<UX::TPanel>(TUITutorialsMenu::kListPanel)->contentHeight, 150.0f);
    EXPECT_EQ(movies.movie.calls.front(), "open intro.ogv") << "the first entry plays";

    Click(Button(1));
    EXPECT_FALSE(Visible(video)) << "a heading without a movie hides it";
    EXPECT_FALSE(Visible(menu->Control(TUITutorialsMenu::kMoviePanel)));
    Click(Button(2));
    EXPECT_EQ(movies.movie.calls.back(), "open plough.ogv");
    EXPECT_TRUE(Visible(video));
    // 1000 is taken off first, which leaves index 7. The list has three entries, so the selection
    // is out of range and the video is hidden, as for a heading without a movie.
    menu->Select(1000 + 7);  // an index beyond the list
    EXPECT_FALSE(Visible(video));
}

// The movie control's skip: the next entry with a movie opens and plays where the last one did (over
// the whole screen here), past a heading without one; skipping the last movie ends it.
TEST_F(TutorialsTest, SkipPlaysTheNextMovieAndEndsTheLast)
{
    Write("movies/tutorial.en.txt", "$intro.ogv\r\nIntroduction\r\n$(group)\r\nFields\r\nplough.ogv\r\nPlough\r\n");
    menu->Form()->Show(0);
    ASSERT_EQ(menu->selected, 0);
    // Full screen is entered before the skip, to show that the mode survives the change of movie.
    SetVideoFullScreen(video, 1);
    GetVideoState(video)->skipRequested.Fire(video, nullptr);
    // From entry 0 the search passes entry 1, which has no movie, and stops at 2.
    EXPECT_EQ(menu->selected, 2);
    ASSERT_GE(movies.movie.calls.size(), 2u);
    // The last two calls must be open and then play: the skipped-to movie starts by itself,
    // without a click on the play button.
    EXPECT_EQ(movies.movie.calls[movies.movie.calls.size() - 2], "open plough.ogv");
    EXPECT_EQ(movies.movie.calls.back(), "play");
    EXPECT_EQ(GetVideoState(video)->fullScreen, 1);
    // No entry after 2 has a movie, so this skip stops playback and leaves full screen. The
    // selection stays at 2 and does not wrap round to the first entry.
    GetVideoState(video)->skipRequested.Fire(video, nullptr);
    EXPECT_EQ(movies.movie.calls.back(), "stop");
    EXPECT_EQ(GetVideoState(video)->fullScreen, 0);
    EXPECT_EQ(menu->selected, 2);
}

TEST_F(TutorialsTest, MissingListGivesNoButtons)
{
    // No list file was written. Showing the form must cope with that: every button is hidden and
    // the movie is not asked for anything, not even to open.
    menu->Form()->Show(0);
    for (int i = 0; i < kTutorialButtons; ++i)
        EXPECT_FALSE(Visible(Button(i)));
    EXPECT_TRUE(movies.movie.calls.empty());
}
}  // namespace
