// The movie manager "oVideo" and its movies on a headless device: states and results, the texture
// "videotexture" read back from the device, the clock through the manager's frame update, and the
// player each movie holds.
#include <gtest/gtest.h>

#include "core/system/core_test_util.h"
#include "directx/render/texture_fixture.h"
#include "engine/movie/movie.h"
#include "moviegen/moviegen.h"
#include "ovideo/ovideomovie.h"
#include "ovideo/player.h"
#include "player_fixture.h"

// Static members of the fixture need exactly one definition in the linked program, so these three
// lines may stand in just one of the sources linked together.
gfx::HeadlessConfig DeviceTest::config;
gfx::HeadlessBackend* DeviceTest::fake = nullptr;
uint32_t DeviceTest::failCreations = 0;

namespace
{
class MovieTest : public TextureTest
{
protected:
    // The stepped clock goes in before a movie is opened, so playback time moves when a test calls
    // Advance and not with real time. It starts at 100 rather than 0: a movie that took the
    // timer's value for its own time, instead of the difference from its start, would fail the
    // time checks.
    void SetUp() override
    {
        TextureTest::SetUp();
        gDxUseExtended = 0;
        TSteppedClock::Now() = 100.0;
        PlayerSetDefaultTimerFunctions(TSteppedClock::Hooks());
        m = gVideoMovieManager;
    }
    void TearDown() override
    {
        // The movies go before the textures they hold.
        m->FinalizeManager();
        m->movies.DeleteAndFree();
        // The default timer functions belong to no handle and would outlast this test, so they are
        // taken back once the movies that read them are gone.
        PlayerSetDefaultTimerFunctions(nullptr);
        TextureTest::TearDown();
    }

    // gtest's ASSERT macros need a function returning void, so a failed generation is reported
    // with EXPECT and the path is still returned.
    std::string Make(const moviegen::TMovieRecipe& recipe, const char* name)
    {
        moviegen::TMovie movie;
        EXPECT_EQ(moviegen::Write(recipe, &movie), "");
        const std::string path = Path(name);
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(movie.bytes.data(), 1, movie.bytes.size(), file);
        std::fclose(file);
        return path;
    }
    // Two seconds of video at whatever rate is asked: 25 fps gives 50 frames, the default 20 gives
    // 40. The width of 160 splits into eight bars of 20 pixels, and both sides are multiples of
    // 16, so the picture fills Theora's frame.
    static moviegen::TMovieRecipe Bars(int fps = 20)
    {
        moviegen::TMovieRecipe recipe = SmallMovie();
        recipe.width = 160;
        recipe.height = 96;
        recipe.fpsNumerator = fps;
        recipe.frames = 2 * fps;
        return recipe;
    }
    // Frame updates of the manager over `seconds` in ticks of 1/64 s (exact in binary).
    void Updates(double seconds)
    {
        // Adding 0.5 rounds to the nearest tick: 0.25 s makes 16 ticks, 1.5 s makes 96. The clock
        // moves before the manager runs, so each update sees the time it stands for.
        for (int i = 0; i < int(seconds * 64 + 0.5); ++i)
        {
            TSteppedClock::Advance(1.0 / 64);
            m->UpdateManager(1.0f / 64);
        }
    }
    // The texture's pixel (B, G, R, A) read back from the device.
    static std::vector<uint8_t> PixelOf(TTexture* t, int x, int y)
    {
        const std::vector<uint8_t> level = ReadLevel(t, 0);
        // The pitch comes from the size of the level, so rows with padding are addressed correctly
        // too. Without padding, 61440 bytes over 96 rows give 640, which is 160 pixels of 4 bytes.
        const size_t pitch = level.size() / size_t(t->height);
        return std::vector<uint8_t>(level.begin() + long(size_t(y) * pitch + size_t(x) * 4),
                                    level.begin() + long(size_t(y) * pitch + size_t(x) * 4 + 4));
    }

    ToVideoMovieManager* m = nullptr;
};
}  // namespace

TEST_F(MovieTest, ManagerIsTheMovieServiceUpdatedEveryFrame)
{
    EXPECT_EQ(gMovieManager, static_cast<TMovieManager*>(gVideoMovieManager));
    TManagerManager* global = saved;
    EXPECT_EQ(global->FindManager(TName("oVideo")), static_cast<TManager*>(gVideoMovieManager));
    EXPECT_EQ(gVideoMovieManager->implementationName, TName("Movie"));
    EXPECT_EQ(m->GetBuiltInMovieCount(), 4);
    // The valid indexes are 0 to 3; one past the end answers null.
    EXPECT_EQ(m->GetBuiltInMovie(4), nullptr);

    // Scheduled at 60 frames a second, a 25 fps movie shows every frame on time.
    registry->AddUpdateManager(m, 0);
    moviegen::TMovieRecipe recipe = Bars(25);
    TMovie* movie = m->CreateMovie(TName("$movie.ux"));
    ASSERT_EQ(movie->Open(Make(recipe, "m.ogv").c_str(), 0), 0);
    ASSERT_EQ(movie->Play(), 0);
    // Sixty updates of 1/60 s make one second. A frame lasts 40 ms and an update comes about every
    // 16.7 ms, so each frame gets at least two updates in its time and none has a reason to be
    // late.
    for (int i = 0; i < 60; ++i)
    {
        TSteppedClock::Advance(1.0 / 60);
        registry->Update(1.0f / 60);
    }
    TPlayerInfo info;
    ASSERT_EQ(PlayerGetInfo(static_cast<ToVideoMovie*>(movie)->handle, &info), kPlayerOk);
    EXPECT_EQ(info.framesLate, 0);
    // The time is that of the shown frame and may trail the clock by up to one frame, 0.04 s.
    EXPECT_NEAR(movie->GetTime(), 1.0, 0.05);
}

// Walks one movie through its states, each step starting from the state the one before left. Play,
// Stop and Pause answer 0 when done and 1 when the state forbids them; Update answers 2 when the
// movie is open but not advancing.
TEST_F(MovieTest, StatesResultsAndTheBarsInTheTexture)
{
    TMovie* movie = m->CreateMovie(TName("$movie.ux"));
    EXPECT_EQ(movie->GetType(), kResourceMovie);
    EXPECT_EQ(movie->GetState(), kMovieClosed);
    EXPECT_EQ(movie->GetTexture(), nullptr);
    // A closed movie refuses everything.
    EXPECT_EQ(movie->Play(), 1);
    EXPECT_EQ(movie->Stop(), 1);
    EXPECT_EQ(movie->Pause(1), 1);
    EXPECT_EQ(movie->Update(0.1f), 1);
    // SetOption differs from the calls above: -1 on a closed movie, and on an open one the
    // player's own result, such as the refusal of the read chunk below.
    EXPECT_EQ(movie->SetOption(kPlayerOptionVolume, 50), -1);

    ASSERT_EQ(movie->Open(Make(Bars(), "bars.ogv").c_str(), 0), 0);
    EXPECT_EQ(movie->GetState(), kMovieOpened);
    EXPECT_EQ(movie->IsOpen(), 1);
    EXPECT_EQ(movie->SetOption(kPlayerOptionVolume, 50), 0);
    EXPECT_EQ(movie->SetOption(kPlayerOptionReadChunk, 64), kPlayerRefusedOpen);
    TTexture* texture = movie->GetTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->name, TName("videotexture"));
    EXPECT_EQ(texture->width, 160);
    EXPECT_EQ(texture->height, 96);
    EXPECT_TRUE(texture->flags & kTextureDynamic);
    const std::vector<uint8_t> cleared = ReadLevel(texture, 0);
    // An empty read-back would pass the next check, since it holds as many zeros as bytes.
    ASSERT_FALSE(cleared.empty());
    EXPECT_EQ(std::count(cleared.begin(), cleared.end(), 0), long(cleared.size()));
    EXPECT_EQ(movie->Update(0.1f), 2);  // not playing yet

    ASSERT_EQ(movie->Play(), 0);
    EXPECT_EQ(movie->GetState(), kMoviePlaying);
    EXPECT_EQ(movie->IsPlaying(), 1);
    Updates(0.25);
    for (int bar = 0; bar < 8; ++bar)
    {
        // Samples the middle of each bar, away from the edges where lossy coding mixes neighbours:
        // bar 3 is read at x = 70.
        const std::vector<uint8_t> p = PixelOf(texture, bar * 20 + 10, 40);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(p[size_t(2 - c)], moviegen::kBars[bar][c], 24) << "bar " << bar << " channel " << c;
        EXPECT_EQ(p[3], 255);
    }

    // Paused: the clock stands and playback goes on where it stopped.
    ASSERT_EQ(movie->Pause(1), 0);
    EXPECT_EQ(movie->GetState(), kMoviePaused);
    EXPECT_EQ(movie->IsPaused(), 1);
    const double at = movie->GetTime();
    // These 64 ticks of 1/32 s make two seconds, as long as the whole movie, so a clock that ran
    // on during the pause would show.
    for (int i = 0; i < 64; ++i)
    {
        TSteppedClock::Advance(1.0 / 32);
        EXPECT_EQ(movie->Update(1.0f / 32), 2);
    }
    EXPECT_EQ(movie->GetTime(), at);
    EXPECT_EQ(movie->Pause(1), 1);
    ASSERT_EQ(movie->Pause(0), 0);
    EXPECT_EQ(movie->Pause(0), 1);  // only a paused movie resumes
    Updates(0.25);
    // One frame of 0.05 s may be missing or extra, as the time moves in whole frames.
    EXPECT_NEAR(movie->GetTime(), at + 0.25, 0.051);

    ASSERT_EQ(movie->Stop(), 0);
    EXPECT_EQ(movie->GetState(), kMovieStopped);
    EXPECT_EQ(movie->Pause(1), 1);
    EXPECT_EQ(movie->Pause(0), 1);
    EXPECT_EQ(movie->Update(0.1f), 2);
    // Play after a stop starts again from the beginning, and runs to the end.
    ASSERT_EQ(movie->Play(), 0);
    // Frame 0 carries the time (0 + 1) / 20 = 0.05 s; a larger value would mean that playback went
    // on from where it was stopped.
    EXPECT_LE(movie->GetTime(), 0.05);
    int result = 0;
    // The limit of 256 ticks is four seconds, twice the movie's length, so a movie that fails to
    // end fails the test instead of hanging it.
    for (int i = 0; i < 64 * 4 && result != kMovieUpdateEnded; ++i)
    {
        TSteppedClock::Advance(1.0 / 64);
        result = movie->Update(1.0f / 64);
        ASSERT_TRUE(result == 0 || result == kMovieUpdateHandled || result == kMovieUpdateEnded) << result;
    }
    EXPECT_EQ(result, kMovieUpdateEnded);
    EXPECT_EQ(movie->GetState(), kMovieEnded);
    EXPECT_EQ(movie->Update(0.1f), 2);
    ASSERT_EQ(movie->Play(), 0);
    EXPECT_EQ(movie->GetState(), kMoviePlaying);
}

TEST_F(MovieTest, TimeIsTheShownFramesTime)
{
    TMovie* movie = m->CreateMovie(TName("clock"));
    ASSERT_EQ(movie->Open(Make(Bars(20), "clock.ogv").c_str(), 0), 0);
    ASSERT_EQ(movie->Play(), 0);
    Updates(1.5);
    // Frame 29 carries the time (29 + 1) / 20 = 1.5 s and falls due on the last of the 96 ticks.
    // The check can be exact because ticks of 1/64 s add up without rounding; a sum slightly short
    // of 1.5 would leave frame 28 and 1.45 s.
    EXPECT_DOUBLE_EQ(movie->GetTime(), 1.5);
}

TEST_F(MovieTest, FindMovieAndSixteenPlayers)
{
    TMovie* first = m->CreateMovie(TName("first"));
    EXPECT_EQ(m->FindMovie(TName("first")), first);
    EXPECT_EQ(m->FindMovie(TName("unknown")), nullptr);
    const std::string path = Make(Bars(), "bars.ogv");
    std::vector<TMovie*> movies = {first};
    for (int i = 1; i < 17; ++i)
        movies.push_back(m->CreateMovie(TName(("movie" + std::to_string(i)).c_str())));
    EXPECT_EQ(m->GetMovieCount(), 17);
    EXPECT_EQ(m->GetMovie(16), movies[16]);
    // Creating a movie takes no player, so seventeen can exist. Open takes one, and the first
    // sixteen movies use them up: the last gets 1, while a file that cannot be played gives 2.
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(movies[size_t(i)]->Open(path.c_str(), 0), 0) << i;
    EXPECT_EQ(movies[16]->Open(path.c_str(), 0), 1);
    EXPECT_EQ(movies[16]->GetState(), kMovieClosed);
    EXPECT_EQ(movies[16]->IsOpen(), 0);
    // A bad file gives its player back: the seventeenth then opens.
    EXPECT_EQ(movies[0]->Open(Path("missing.ogv").c_str(), 0), 2);
    EXPECT_EQ(movies[0]->GetState(), kMovieClosed);
    EXPECT_EQ(movies[0]->IsOpen(), 0);
    // The movie that was open before is closed even though the new file failed, so there is
    // nothing left to play and no handle is held.
    EXPECT_EQ(static_cast<ToVideoMovie*>(movies[0])->handle, -1);
    EXPECT_EQ(movies[16]->Open(path.c_str(), 0), 0);
    std::vector<uint8_t> garbage(3000, 0x4F);
    FILE* file = std::fopen(Path("garbage.ogv").c_str(), "wb");
    std::fwrite(garbage.data(), 1, garbage.size(), file);
    std::fclose(file);
    // This file exists but holds no Ogg page, and gives the same result as a missing one.
    EXPECT_EQ(movies[1]->Open(Path("garbage.ogv").c_str(), 0), 2);
    EXPECT_EQ(movies[1]->GetState(), kMovieClosed);
}

TEST_F(MovieTest, BuiltInMoviesAreUpdatedAfterTheCreatedOnes)
{
    const std::string path = Make(Bars(), "bars.ogv");
    TMovie* created = m->CreateMovie(TName("created"));
    ASSERT_EQ(created->Open(path.c_str(), 0), 0);
    ASSERT_EQ(created->Play(), 0);
    for (int i = 0; i < 4; ++i)
    {
        TMovie* builtIn = m->PlayBuiltInMovie(i, path.c_str(), 0);
        ASSERT_EQ(builtIn, m->GetBuiltInMovie(i));
        EXPECT_EQ(builtIn->GetState(), kMoviePlaying);
    }
    Updates(0.5);
    EXPECT_NEAR(created->GetTime(), 0.5, 0.051);
    for (int i = 0; i < 4; ++i)
    {
        TMovie* builtIn = m->GetBuiltInMovie(i);
        EXPECT_NEAR(builtIn->GetTime(), 0.5, 0.051) << i;
        // The same file at the same time must show the same frame, so one byte is compared
        // exactly, without the tolerance that comparison with the source colours needs.
        EXPECT_EQ(PixelOf(builtIn->GetTexture(), 10, 40)[0], PixelOf(created->GetTexture(), 10, 40)[0]) << i;
    }
}

TEST_F(MovieTest, TextureFollowsTheFrameSizeAndSoundOnlyHasNone)
{
    TMovie* movie = m->CreateMovie(TName("sizes"));
    ASSERT_EQ(movie->Open(Make(Bars(), "bars.ogv").c_str(), 0), 0);
    TTexture* bars = movie->GetTexture();
    ASSERT_EQ(movie->Open(Make(Bars(10), "same.ogv").c_str(), 0), 0);
    EXPECT_EQ(movie->GetTexture(), bars);  // the same size keeps it
    moviegen::TMovieRecipe small = SmallMovie();
    ASSERT_EQ(movie->Open(Make(small, "small.ogv").c_str(), 0), 0);
    TTexture* other = movie->GetTexture();
    ASSERT_NE(other, bars);
    EXPECT_EQ(other->width, 128);
    EXPECT_EQ(other->height, 64);
    // The replaced texture object can still be asked for its state; what it has lost is its device
    // texture.
    EXPECT_EQ(bars->texture, nullptr);  // released
    EXPECT_EQ(bars->GetState(), kResourceUnloaded);

    TMovie* sound = m->CreateMovie(TName("sound"));
    ASSERT_EQ(sound->Open(Make(SmallMovie(false, true), "sound.ogv").c_str(), 0), 0);
    ASSERT_EQ(sound->Play(), 0);
    Updates(0.5);
    EXPECT_EQ(sound->GetState(), kMoviePlaying);
    EXPECT_EQ(sound->GetTexture(), nullptr);
}

TEST_F(MovieTest, DestroyingAMovieClosesItsPlayer)
{
    ToVideoMovie* movie = New<ToVideoMovie>();
    EXPECT_EQ(movie->handle, -1);
    ASSERT_EQ(movie->Open(Make(Bars(), "bars.ogv").c_str(), 0), 0);
    const int handle = movie->handle;
    ASSERT_GE(handle, 0);
    // Starting through the player's own interface proves that the handle is live before the movie
    // goes.
    EXPECT_EQ(PlayerStart(handle), kPlayerOk);
    Delete(movie);
    // kPlayerNotOpen here would mean that the player was closed but its handle still taken.
    EXPECT_EQ(PlayerStart(handle), kPlayerBadArgument);  // the handle is free again
}

TEST(MovieDeathTest, ReallocIsNotSupported)
{
    // The statement runs in a child process, so its abort does not end the test run. The message
    // is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(
        {
            PrepareDeathChild();
            ovMemoryRealloc(nullptr, 16);
        },
        "sources/ovideo/ovideomovie\\(47\\) : abort in ovMemoryRealloc: realloc not supported");
}
