// Movies of a manifest: written beside the repository as movies/<name>.ogv, played by the video
// player core; the manifests the compiler refuses leave no movie behind.
#include <sys/stat.h>

#include "content_fixture.h"
#include "farm/gamelogic/movies/subtitles.h"
#include "farm/gamelogic/movies/tutorialsmenu.h"
#include "moviegen/moviegen.h"
#include "ovideo/player.h"

namespace
{
// Compiles small manifests with [[movie]], [[movie.subtitle]] and [[tutorial_movies]] tables and
// judges the result by the files left under movies/. Movies are opened with the player core, and
// subtitles and tutorial lists go through the game's own loaders, so writer and reader must agree
// on format and path. Refused manifests must give the expected first error and leave no output,
// which the file-existence helper checks. Each test compiles before it opens anything, since the
// readers work on the finished files.
bool Exists(const std::string& path)
{
    // The struct keyword is required here: stat also names the function called on the next line,
    // and the plain name would mean that function.
    struct stat info;
    // Anything but success counts as absent, so a path whose directory was never made gives false
    // just like a missing file. A directory would count as existing.
    return stat(path.c_str(), &info) == 0;
}
}  // namespace

TEST_F(ContentTest, MovieEntriesWritePlayableMoviesBesideTheRepository)
{
    // The bars movie is 10 frames at 20 per second, half a second, with a frame counter drawn in.
    // The second one turns video off yet still gives 'frames', which a movie needs even when it is
    // sound only.
    Write("m.toml", "[repository]\nid = 47\n"
                    "[[movie]]\nname = \"bars\"\nsize = [160, 96]\nframe_rate = 20\nframes = 10\ncounter = true\n"
                    "[[movie]]\nname = \"tone\"\nframes = 5\nvideo = false\nchannels = 1\nrate = 22050\n");
    TCompileResult result;
    // The streamed message is evaluated only when the assertion fails, so errors[0] is not touched
    // after a successful compile, when the list may be empty.
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    // The name with .new appended must be gone once the compile succeeds; only the final name may
    // remain.
    EXPECT_FALSE(Exists(Path("movies/bars.ogv.new")));
    int h = -1;
    ASSERT_EQ(PlayerAlloc(&h), kPlayerOk);
    ASSERT_EQ(PlayerOpenFile(h, Path("movies/bars.ogv").c_str(), kPlayerOpenPrime), kPlayerOk);
    std::vector<uint8_t> picture(160 * 96 * 4);
    ASSERT_EQ(ConvertFrame(h, 160, 96, picture.data(), 160 * 4), kPlayerOk);
    // Eight bars share 160 pixels, so each is 20 wide and is sampled at its middle on row 40: bar
    // 3 at x = 70, which is pixel 40 * 160 + 70 = 6470 and byte 25880. The index 2 - c reverses
    // the channel order, because the picture holds the colour bytes in the opposite order to
    // kBars. The tolerance of 24 leaves room for the lossy video coding.
    for (int bar = 0; bar < 8; ++bar)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(picture[size_t(40 * 160 + bar * 20 + 10) * 4 + size_t(2 - c)], moviegen::kBars[bar][c], 24);
    // The recipe has to repeat the manifest's size and counter setting, as ReadCounter works from
    // it and the pixels alone. The picture is the movie's first, so the counter reads 0.
    moviegen::TMovieRecipe recipe;
    recipe.width = 160;
    recipe.height = 96;
    recipe.counter = true;
    EXPECT_EQ(moviegen::ReadCounter(recipe, picture.data(), 160 * 4), 0);
    // The same handle is opened on the second file without a close in between, so the picture of
    // the first movie must not be served again.
    ASSERT_EQ(PlayerOpenFile(h, Path("movies/tone.ogv").c_str(), kPlayerOpenPrime), kPlayerOk);
    EXPECT_EQ(ConvertFrame(h, 160, 96, picture.data(), 160 * 4), kPlayerNoFrame);  // sound only
    EXPECT_EQ(PlayerClose(h), kPlayerOk);
}

TEST_F(ContentTest, SubtitlesAndTutorialListsAreReadBackByTheGame)
{
    Write("m.toml", "[repository]\nid = 49\n"
                    "[[movie]]\nname = \"bars\"\nsize = [16, 16]\nframes = 2\nsound = false\n"
                    "[[movie.subtitle]]\nlanguage = \"english\"\nstart = 0.0\nend = 0.25\ntext = \"Caf\u00e9 bars\"\n"
                    "[[movie.subtitle]]\nlanguage = \"english\"\nstart = 3725.5\nend = 3726.0\ntext = \"one\\ntwo\"\n"
                    "[[movie.subtitle]]\nlanguage = \"deutsch\"\nstart = 0.0\nend = 1.0\ntext = \"Balken\"\n"
                    "[[tutorial_movies]]\nlanguage = \"english\"\n"
                    "[[tutorial_movies.entry]]\ntitle = \"Basics\"\n"
                    "[[tutorial_movies.entry]]\nmovie = \"bars\"\nheading = true\ntitle = \"All bars\"\n"
                    "[[tutorial_movies.entry]]\nmovie = \"bars\"\ntitle = \"Bars \u00e0 la carte\"\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();

    // One movie has a subtitle file per language: the two English entries must share a file in
    // manifest order, and the German one must stand alone in its own.
    TSubtitleList english, german;
    ASSERT_EQ(english.Load(Path("movies/bars.english.srt").c_str()), 0);
    ASSERT_EQ(english.entries.size(), 2u);
    EXPECT_EQ(english.entries[0].text, u"Caf\u00e9 bars");
    EXPECT_FLOAT_EQ(english.entries[1].start, 3725.5f);
    EXPECT_FLOAT_EQ(english.entries[1].end, 3726.0f);
    EXPECT_EQ(english.entries[1].text, u"one\ntwo");
    ASSERT_EQ(german.Load(Path("movies/bars.deutsch.srt").c_str()), 0);
    ASSERT_EQ(german.entries.size(), 1u);
    EXPECT_EQ(german.entries[0].text, u"Balken");

    // Binary mode keeps the line ends as they were written. The extra parentheses around the first
    // iterator stop the line from being read as a function declaration. A file that did not open
    // gives an empty string, which the entry count then catches.
    std::ifstream in(Path("movies/tutorial.english.txt"), std::ios::binary);
    const std::string list((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<TTutorialEntry> entries = ParseTutorialList(list.data(), int(list.size()));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].movie, "");
    // The first entry sets no 'heading' but names no movie either, and is read back as a heading.
    // The second is one because it says so, and the third, with a movie and no 'heading', is not.
    EXPECT_EQ(entries[0].heading, 1);
    EXPECT_EQ(entries[0].title, u"Basics");
    EXPECT_EQ(entries[1].movie, "movies/bars.ogv");
    EXPECT_EQ(entries[1].heading, 1);
    EXPECT_EQ(entries[2].movie, "movies/bars.ogv");
    EXPECT_EQ(entries[2].heading, 0);
    EXPECT_EQ(entries[2].title, u"Bars \u00e0 la carte");
    // German appears only in a subtitle, which must not bring a tutorial list into being.
    EXPECT_FALSE(Exists(Path("movies/tutorial.deutsch.txt")));
}

TEST_F(ContentTest, BrokenMovieEntriesAreRefusedAndWriteNothing)
{
    const TMistake cases[] = {
        {"path in the name", "[[movie]]\nname = \"../escape\"\nframes = 2\n", 3,
         "movie '../escape': the name must be letters, digits, '_', '-' or '.' (not first)"},
        {"no frames", "[[movie]]\nname = \"a\"\n", 3, "movie without 'frames'"},
        {"picture", "[[movie]]\nname = \"a\"\nframes = 2\npicture = \"stripes\"\n", 3,
         "movie: unknown picture 'stripes' (bars, block)"},
        {"size", "[[movie]]\nname = \"a\"\nframes = 2\nsize = [8, 96]\n", 3,
         "movie: 'size' must be two whole numbers from 16 to 4096"},
        {"channels", "[[movie]]\nname = \"a\"\nframes = 2\nchannels = 9\n", 3,
         "movie: 'channels' must lie in 1..8 and 'rate' in 8000..192000"},
        {"nothing", "[[movie]]\nname = \"a\"\nframes = 2\nvideo = false\nsound = false\n", 3,
         "movie: it needs video or sound"},
        {"twice", "[[movie]]\nname = \"a\"\nframes = 2\n[[movie]]\nname = \"a\"\nframes = 2\n", 6,
         "movie: 'a' is named twice"},
        {"unknown field", "[[movie]]\nname = \"a\"\nframes = 2\nlength = 3\n", 6, "movie: unknown field 'length'"},
        {"subtitle times", "[[movie]]\nname = \"a\"\nframes = 2\n[[movie.subtitle]]\nlanguage = \"english\"\nstart = 2.0\nend = 1.0\ntext = \"x\"\n", 6,
         "movie.subtitle: 'start' and 'end' must be seconds with 0 <= start < end < 100 hours"},
        {"subtitle characters", "[[movie]]\nname = \"a\"\nframes = 2\n[[movie.subtitle]]\nlanguage = \"english\"\nstart = 0.0\nend = 1.0\ntext = \"\u4e00\"\n", 6,
         "movie.subtitle: each line of 'text' must be non-empty Windows-1252 text"},
        {"tutorial movie", "[[movie]]\nname = \"a\"\nframes = 2\n[[tutorial_movies]]\nlanguage = \"english\"\n[[tutorial_movies.entry]]\nmovie = \"b\"\ntitle = \"B\"\n", 8,
         "tutorial_movies.entry: no movie 'b' in the manifest"},
        {"tutorial title", "[[movie]]\nname = \"a\"\nframes = 2\n[[tutorial_movies]]\nlanguage = \"english\"\n[[tutorial_movies.entry]]\ntitle = \"" + std::string(32, 'x') + "\"\n", 8,
         "tutorial_movies.entry: 'title' must be Windows-1252 text of at most 31 characters"},
    };
    for (const TMistake& c : cases)
    {
        SCOPED_TRACE(c.what);
        ExpectFirstError("[repository]\nid = 48\n" + c.text, c.line, c.reason);
        EXPECT_FALSE(Exists(Path("movies/a.ogv")));
        EXPECT_FALSE(Exists(Path("movies/a.english.srt")));
        EXPECT_FALSE(Exists(Path("movies/tutorial.english.txt")));
    }
    // A good movie beside a broken texture: neither the repository nor the movie appears.
    Write("m.toml", "[repository]\nid = 48\n[[movie]]\nname = \"a\"\nframes = 2\n"
                    "[[texture]]\nname = \"t\"\nsource = \"missing.png\"\n");
    TCompileResult result;
    // The movie stands before the texture in the manifest and is valid by itself, so this catches
    // a build that puts outputs in place before the whole manifest has passed.
    EXPECT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 1);
    EXPECT_FALSE(Exists(Path("movies/a.ogv")));
    EXPECT_FALSE(Exists(Path("movies/a.ogv.new")));
    EXPECT_FALSE(Exists(Path("m.data")));
}
