// Movies of a manifest: written beside the repository as movies/<name>.ogv, played by the video
// player core; the manifests the compiler refuses leave no movie behind.
#include <sys/stat.h>

#include "content_fixture.h"
#include "moviegen/moviegen.h"
#include "ovideo/player.h"

namespace
{
bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}
}  // namespace

TEST_F(ContentTest, MovieEntriesWritePlayableMoviesBesideTheRepository)
{
    Write("m.toml", "[repository]\nid = 47\n"
                    "[[movie]]\nname = \"bars\"\nsize = [160, 96]\nframe_rate = 20\nframes = 10\ncounter = true\n"
                    "[[movie]]\nname = \"tone\"\nframes = 5\nvideo = false\nchannels = 1\nrate = 22050\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    EXPECT_FALSE(Exists(Path("movies/bars.ogv.new")));
    int h = -1;
    ASSERT_EQ(PlayerAlloc(&h), kPlayerOk);
    ASSERT_EQ(PlayerOpenFile(h, Path("movies/bars.ogv").c_str(), kPlayerOpenPrime), kPlayerOk);
    std::vector<uint8_t> picture(160 * 96 * 4);
    ASSERT_EQ(ConvertFrame(h, 160, 96, picture.data(), 160 * 4), kPlayerOk);
    for (int bar = 0; bar < 8; ++bar)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(picture[size_t(40 * 160 + bar * 20 + 10) * 4 + size_t(2 - c)], moviegen::kBars[bar][c], 24);
    moviegen::TMovieRecipe recipe;
    recipe.width = 160;
    recipe.height = 96;
    recipe.counter = true;
    EXPECT_EQ(moviegen::ReadCounter(recipe, picture.data(), 160 * 4), 0);
    ASSERT_EQ(PlayerOpenFile(h, Path("movies/tone.ogv").c_str(), kPlayerOpenPrime), kPlayerOk);
    EXPECT_EQ(ConvertFrame(h, 160, 96, picture.data(), 160 * 4), kPlayerNoFrame);  // sound only
    EXPECT_EQ(PlayerClose(h), kPlayerOk);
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
    };
    for (const TMistake& c : cases)
    {
        SCOPED_TRACE(c.what);
        ExpectFirstError("[repository]\nid = 48\n" + c.text, c.line, c.reason);
        EXPECT_FALSE(Exists(Path("movies/a.ogv")));
    }
    // A good movie beside a broken texture: neither the repository nor the movie appears.
    Write("m.toml", "[repository]\nid = 48\n[[movie]]\nname = \"a\"\nframes = 2\n"
                    "[[texture]]\nname = \"t\"\nsource = \"missing.png\"\n");
    TCompileResult result;
    EXPECT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 1);
    EXPECT_FALSE(Exists(Path("movies/a.ogv")));
    EXPECT_FALSE(Exists(Path("movies/a.ogv.new")));
    EXPECT_FALSE(Exists(Path("m.data")));
}
