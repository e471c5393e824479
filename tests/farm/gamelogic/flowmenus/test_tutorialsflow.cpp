// The tutorial movies menu on its built layout: opened from the main menu, its list read from the
// current language's list file, the first movie opened in the movie control, a heading without a
// movie hiding it, and the list's scroll bar following its entries.

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "../movies/movie_fakes.h"
#include "flow_fixture.h"
#include "ux/controls/ux.control.scroller.h"

using moviestest::TRecordingMovieManager;
using namespace flowtest;

namespace
{
class TutorialsFlowTest : public FlowTest
{
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        savedMovies = gMovieManager;
        gMovieManager = &movies;
        saved = std::filesystem::current_path();
        folder = root + "-movies";
        std::filesystem::create_directories(folder + "/movies");
        std::filesystem::current_path(folder);
    }
    void TearDown() override
    {
        std::filesystem::current_path(saved);
        std::filesystem::remove_all(folder);
        gMovieManager = savedMovies;
        FlowTest::TearDown();
    }
    // The list of the current language (the game's: "english").
    static void WriteList(const std::string& text)
    {
        ASSERT_STREQ(CurrentLanguageName(), "english");
        std::ofstream("movies/tutorial.english.txt", std::ios::binary) << text;
    }
    static UX::TControl* Entry(int i) { return gUI->tutorials.Control(TUITutorialsMenu::kFirstButton + i); }

    TRecordingMovieManager movies;
    TMovieManager* savedMovies = nullptr;
    std::filesystem::path saved;
    std::string folder;
};
}  // namespace

TEST_F(TutorialsFlowTest, ListsTheMoviesAndPlaysTheChosenOne)
{
    WriteList("$intro.ogv\r\nIntroduction\r\n$(group)\r\nFields\r\nplough.ogv\r\nPloughing\r\nsow.ogv\r\nSowing\r\n");
    Click(gUIMain.mainMenu.Control(TUIMainMenu::kTutorials));
    TUITutorialsMenu& menu = gUI->tutorials;
    ASSERT_TRUE(Shown(menu.Form()));
    EXPECT_EQ(std::u16string(static_cast<UX::TButton*>(Entry(2))->text.GetText()), u"Ploughing");
    EXPECT_FALSE(Shown(Entry(4)));
    EXPECT_FLOAT_EQ(Entry(0)->Layout.Offset.x, 0.0f) << "a heading";
    EXPECT_FLOAT_EQ(Entry(2)->Layout.Offset.x, 20.0f) << "an item";
    EXPECT_EQ(movies.movie.calls, std::vector<std::string>{"open intro.ogv"}) << "the first entry plays";
    auto* video = menu.Control<UX::TVideo>(TUITutorialsMenu::kVideo);
    EXPECT_TRUE(Shown(video));
    EXPECT_TRUE(Shown(video->btnPlay)) << "opened, not yet playing";
    EXPECT_FALSE(Shown(video->btnPause));

    // Four entries of 50 units; the list's scroll bar follows.
    auto* list = menu.Control<UX::TPanel>(TUITutorialsMenu::kListPanel);
    EXPECT_FLOAT_EQ(list->contentHeight, 200.0f);
    EXPECT_EQ(Named<UX::TVScroller>("TVScroller", "pnlTutorialsScroll")->total, 200);

    Click(Entry(1));
    EXPECT_FALSE(Shown(video)) << "a heading without a movie";
    EXPECT_FALSE(Shown(menu.Control(TUITutorialsMenu::kMoviePanel)));
    Click(Entry(3));
    EXPECT_EQ(movies.movie.calls.back(), "open sow.ogv");
    EXPECT_TRUE(Shown(video));
    Click(video->btnPlay);
    EXPECT_TRUE(Shown(video->btnPause));

    Click(Button("btnTutorialsBack"));
    EXPECT_FALSE(Shown(menu.Form()));
    EXPECT_TRUE(Shown(gUIMain.mainMenu.Panel()));
}
