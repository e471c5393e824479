// The tutorial movies in the running game: the main menu's Tutorial movies opens the list the content
// build wrote, the yard's movie plays full screen and the picture on the screen is the movie's own
// frames (its colour bars and the frame number its bottom strip carries) and its tone is heard at its own
// level on both sides (the game's sound written by OpenAL Soft's wave writer), at its end the picture
// leaves full screen, the movie control's buttons play, pause and resume it (silent while paused), its
// keys skip to the next movie, pause, play and end it, and Back stops it.
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "directx/render/dxdevice.h"
#include "engine/movie/movie.h"
#include "farm/gamelogic/menus/gamecontrols.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/movies/tutorialsmenu.h"
#include "farm/gamelogic/movies/videoplayer.h"
#include "farm/gamelogic/ui/ui.h"
#include "gfx/gfx.h"
#include "moviegen/moviegen.h"
#include "ovideo/audiodriver.h"
#include "scenario_fixture.h"
#include "scenario_wave.h"
#include "ux/controls/ux.control.button.h"
#include "ux/ux.core.h"

namespace
{
// The yard's movie as the content build makes it (content/ui/tutorials.toml).
moviegen::TMovieRecipe YardMovie()
{
    moviegen::TMovieRecipe recipe;
    recipe.width = 128;
    recipe.height = 64;
    recipe.fpsNumerator = 5;
    recipe.frames = 30;
    recipe.picture = moviegen::Picture::Bars;
    recipe.counter = true;
    // Its sound: a mono tone (content/ui/tutorials.toml).
    recipe.channels = 1;
    recipe.rate = 8000;
    recipe.tone = 440.0f;
    recipe.amplitude = 0.5f;
    return recipe;
}

// The yard's tone in the last second the game has played: its loudest quarter of a second on each
// side lies within the levels. (The movie's sound runs on the real clock, a slow game's frames
// apart, so a second may hold a gap between two blocks of it.)
bool ToneHeard(float low, float high)
{
    const TWaveOutput::TSpan span = TWaveOutput::Last(1.0);
    if (span.wave.samples.empty())
        return false;
    for (int c = 0; c < 2; ++c)
    {
        const float level = span.LoudestTone(c, YardMovie().tone, 0.25);
        if (level < low || level > high)
            return false;
    }
    return true;
}

// The seconds of the movie's sound written to its stream.
double MovieSoundWritten()
{
    for (int i = 0; i < kStreamDriverStreams; ++i)
        if (audio::Stream* stream = StreamDriverStream(i)->stream)
            return double(stream->GetWrittenFrames()) / stream->GetRate();
    return 0.0;
}

std::string DescribeSound()
{
    return TWaveOutput::Last(1.0).Describe(YardMovie().tone, 0.25);
}

UX::TControl* TutorialButton(int i)
{
    return gUI->tutorials.Control(TUITutorialsMenu::kFirstButton + i);
}

UX::TVideo* Video()
{
    return gUI->tutorials.Control<UX::TVideo>(TUITutorialsMenu::kVideo);
}

TMovie* Movie()
{
    UX::TVideo* video = Video();
    return video ? GetVideoState(video)->movie : nullptr;
}

int MovieState()
{
    TMovie* movie = Movie();
    return movie ? movie->GetState() : -1;
}

// The movie's picture as the screen shows it full screen: the last presented frame sampled at the
// middle of each of the movie's pixels in the letterboxed rectangle, as BGRA rows.
struct TScreenPicture
{
    std::vector<uint8_t> bgra;
    int frame = -1;  // the frame number the bottom strip shows
    std::string mismatch;  // the first bar whose colour is not the frame's
};

TScreenPicture ReadScreenPicture()
{
    TScreenPicture picture;
    const moviegen::TMovieRecipe recipe = YardMovie();
    uint32_t w = 0, h = 0, stride = 0;
    const std::vector<uint8_t> dib = gfx::CaptureFront(gDxDeviceManager->GetDevice(), &w, &h, &stride);
    if (dib.empty() || w == 0 || h == 0)
    {
        picture.mismatch = "the screen cannot be read";
        return picture;
    }
    float rect[4];
    LetterboxRect(float(w), float(h), rect);
    picture.bgra.resize(size_t(recipe.width) * recipe.height * 4);
    for (int y = 0; y < recipe.height; ++y)
        for (int x = 0; x < recipe.width; ++x)
        {
            const uint32_t sx = uint32_t(rect[0] + (x + 0.5f) * rect[2] / float(recipe.width));
            const uint32_t sy = uint32_t(rect[1] + (y + 0.5f) * rect[3] / float(recipe.height));
            // A bottom-up DIB of BGR pixels.
            const uint8_t* p = &dib[size_t(h - 1 - std::min(sy, h - 1)) * stride + size_t(std::min(sx, w - 1)) * 3];
            uint8_t* q = &picture.bgra[(size_t(y) * recipe.width + x) * 4];
            q[0] = p[0], q[1] = p[1], q[2] = p[2], q[3] = 255;
        }
    picture.frame = moviegen::ReadCounter(recipe, picture.bgra.data(), recipe.width * 4);
    // The bars: the middle of each, half way down the part above the strip.
    for (int bar = 0; bar < 8 && picture.frame >= 0 && picture.mismatch.empty(); ++bar)
    {
        const int x = bar * recipe.width / 8 + recipe.width / 16, y = (recipe.height - 16) / 2;
        uint8_t expected[3];
        moviegen::Pixel(recipe, picture.frame, x, y, expected);
        const uint8_t* q = &picture.bgra[(size_t(y) * recipe.width + x) * 4];
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(q[2 - c]) - int(expected[c])) > 32)
                picture.mismatch = "bar " + std::to_string(bar) + " shows " + std::to_string(q[2]) + " " +
                                   std::to_string(q[1]) + " " + std::to_string(q[0]) + ", the movie " +
                                   std::to_string(expected[0]) + " " + std::to_string(expected[1]) + " " +
                                   std::to_string(expected[2]);
    }
    return picture;
}

// The movie control's state, for the steps that wait on it.
std::string VideoState()
{
    UX::TVideo* video = Video();
    if (!video)
        return "no movie control";
    const TVideoState* state = GetVideoState(video);
    return std::string(gMovieManager ? "" : "no movie manager, ") + std::to_string(gUI->tutorials.movieNames.GetCount()) +
           " movie names, movie state " + std::to_string(MovieState()) + ", open " + std::to_string(state->open) + ", full screen " +
           std::to_string(state->fullScreen) + ", play button: " + ScenarioTest::WhyNotShown(video->btnPlay) +
           ", pause button: " + ScenarioTest::WhyNotShown(video->btnPause);
}

std::string Describe(const TScreenPicture& p)
{
    return "frame " + std::to_string(p.frame) + (p.mismatch.empty() ? "" : ", " + p.mismatch) + ", movie state " +
           std::to_string(MovieState());
}
}  // namespace

using FurrowdaleScenario = ScenarioTest;

TEST_F(FurrowdaleScenario, TheTutorialMoviesMenuPlaysTheYardsMovieFullScreenWithItsOwnFrames)
{
    TPlayScript s;
    s.Until("the main menu shows after the intro",
            [] { return IsMenuScreenShown() && Shown(gUIMain.mainMenu.Control(TUIMainMenu::kTutorials)); });
    s.ClickHeld("Tutorial movies", [] { return gUIMain.mainMenu.Control(TUIMainMenu::kTutorials); });
    s.Until("the list shows the heading and the two movies", [] {
        return Shown(TutorialButton(0)) && Shown(TutorialButton(1)) && Shown(TutorialButton(2));
    });
    s.Do("the list is the English one the content build wrote", [] {
        const char16_t* titles[3] = {u"Getting started", u"The yard", u"Working the fields"};
        for (int i = 0; i < 3; ++i)
        {
            auto* button = dynamic_cast<UX::TButton*>(TutorialButton(i));
            ASSERT_NE(button, nullptr);
            const char16_t* text = button->text.GetText();
            EXPECT_EQ(std::u16string(text ? text : u""), titles[i]) << i;
        }
        EXPECT_FALSE(TutorialButton(3)->Flags & UX::kVisible) << "no fourth entry";
        EXPECT_EQ(TutorialButton(0)->UserData, kTutorialGroupTag) << "a heading without a movie";
        EXPECT_FALSE(Shown(Video())) << "the heading, selected first, shows no movie";
    });
    s.ClickHeld("The yard", [] { return TutorialButton(1); });
    s.Until("the yard's movie is open with its play button", [] {
        return MovieState() == kMovieOpened && Shown(Video()->btnPlay) && Shown(Video()->btnFullScreen);
    }, 40);
    s.steps.back().explain = VideoState;
    s.Do("its English subtitles are read", [] {
        const TSubtitleList& subtitles = GetVideoState(Video())->subtitles;
        ASSERT_EQ(subtitles.entries.size(), 2u);
        const char16_t* text = subtitles.Find(1.0f);
        EXPECT_EQ(std::u16string(text ? text : u""), u"Welcome to the yard.");
    });
    s.ClickHeld("Play", [] { return Video()->btnPlay; });
    s.Until("the movie plays", [] { return MovieState() == kMoviePlaying && Shown(Video()->btnPause); }, 30);
    s.steps.back().explain = VideoState;
    // Its sound at the movie's own level: the tone's amplitude on each side, as a mono sound track
    // plays on both.
    s.Until("the movie's tone is heard at its level on both sides", [] {
        const float amplitude = YardMovie().amplitude;
        return ToneHeard(amplitude * 0.8f, amplitude * 1.2f);
    }, 30);
    s.steps.back().explain = DescribeSound;
    // Paused while its sound has more to come: the half second written after the pause is silent. The
    // movie control's Space key pauses it and plays it on. (The sound runs on the real clock, the
    // picture a frame a game frame: in a slow game its sound has played far ahead of its picture.)
    struct TPause
    {
        int64_t mark = 0;
        double written = 0.0;  // seconds of the movie's sound given to the device
    };
    auto pause = std::make_shared<TPause>();
    s.Press(SDL_SCANCODE_SPACE);
    s.Until("the movie control's Space pauses it", [pause] {
        if (MovieState() != kMoviePaused || !Shown(Video()->btnPlay))
            return false;
        pause->mark = TWaveOutput::Written();
        pause->written = MovieSoundWritten();
        return true;
    }, 30);
    s.steps.back().explain = VideoState;
    s.Until("the paused movie is silent, its sound not played out", [pause] {
        const TWaveOutput::TSpan span = TWaveOutput::After(pause->mark, 0.5);
        if (span.wave.samples.empty())
            return false;
        const moviegen::TMovieRecipe yard = YardMovie();
        EXPECT_LT(pause->written, double(yard.frames) / yard.fpsNumerator - 0.6) << "its sound was all written at the pause";
        return span.LoudestTone(0, YardMovie().tone, 0.25) < 0.01f && span.LoudestTone(1, YardMovie().tone, 0.25) < 0.01f;
    }, 30);
    s.steps.back().explain = [pause] {
        return TWaveOutput::After(pause->mark, 0.5).Describe(YardMovie().tone, 0.25) + ", written at the pause " +
               std::to_string(pause->written) + " s";
    };
    s.Press(SDL_SCANCODE_SPACE);
    s.Until("Space plays it on", [] { return MovieState() == kMoviePlaying && Shown(Video()->btnPause); }, 20);
    s.steps.back().explain = VideoState;
    s.ClickHeld("Full screen", [] { return Video()->btnFullScreen; });
    s.Until("the movie control covers the screen", [] { return GetVideoState(Video())->fullScreen == 1; }, 30);
    s.steps.back().explain = VideoState;

    // The screen is drawn for the steps that read it.
    s.DrawPicture(true);
    auto seen = std::make_shared<TScreenPicture>();
    s.Until("the screen shows the movie's frames, later than the first", [seen] {
        *seen = ReadScreenPicture();
        return seen->frame > 0 && seen->mismatch.empty();
    }, 60);
    s.steps.back().explain = [seen] { return Describe(*seen); };
    auto later = std::make_shared<TScreenPicture>();
    s.Until("the screen follows the movie to a later frame", [seen, later] {
        *later = ReadScreenPicture();
        return later->frame > seen->frame && later->mismatch.empty();
    }, 60);
    s.steps.back().explain = [later] { return Describe(*later); };
    s.DrawPicture(false);
    // The buttons over the whole screen take the pointer: Pause holds the movie, Play goes on.
    s.ClickHeld("Pause over the whole screen", [] { return Video()->btnPause; });
    s.Until("the movie is paused in full screen", [] {
        return MovieState() == kMoviePaused && GetVideoState(Video())->fullScreen == 1;
    }, 30);
    s.steps.back().explain = VideoState;
    s.ClickHeld("Play over the whole screen", [] { return Video()->btnPlay; });
    s.Until("the movie plays on in full screen", [] { return MovieState() == kMoviePlaying; }, 30);
    s.steps.back().explain = VideoState;
    s.Until("at the movie's end the picture leaves full screen", [] {
        return MovieState() == kMovieEnded && GetVideoState(Video())->fullScreen == 0;
    }, 300);
    s.steps.back().explain = VideoState;

    // In the window: a press on the picture starts it again (the buttons stay as they were at its end),
    // Pause holds its clock, Play goes on from there.
    s.Do("the pointer on the picture, beside its buttons", [] {
        const UX::TRect& r = Video()->FrameRect;
        SendPointerMove(int(r.x + 20.0f), int(r.y + 20.0f));
    });
    s.Wait(1);
    s.Do("left button down on the picture", [] { SendButton(SDL_BUTTON_LEFT, true); });
    s.Wait(1);
    s.Do("left button up on the picture", [] { SendButton(SDL_BUTTON_LEFT, false); });
    s.Until("the movie plays again", [] { return MovieState() == kMoviePlaying && Shown(Video()->btnPause); }, 30);
    s.steps.back().explain = VideoState;
    s.Until("its tone is heard again", [] { return ToneHeard(YardMovie().amplitude * 0.8f, 1.0f); }, 30);
    s.steps.back().explain = DescribeSound;
    s.ClickHeld("Pause", [] { return Video()->btnPause; });
    s.Until("the movie is paused", [] { return MovieState() == kMoviePaused && Shown(Video()->btnPlay); }, 30);
    s.steps.back().explain = VideoState;
    auto pausedAt = std::make_shared<double>();
    s.Do("the paused time is taken", [pausedAt] { *pausedAt = Movie()->GetTime(); });
    s.Wait(10);
    s.Do("the paused movie's clock stands", [pausedAt] {
        EXPECT_EQ(Movie()->GetTime(), *pausedAt);
        EXPECT_EQ(MovieState(), kMoviePaused);
    });
    s.ClickHeld("Play again", [] { return Video()->btnPlay; });
    s.Until("the movie goes on from the paused time", [pausedAt] {
        return MovieState() == kMoviePlaying && Movie()->GetTime() > *pausedAt;
    }, 60);
    s.steps.back().explain = VideoState;

    // The movie control's other keys: Right skips to the list's next movie, which plays; Esc ends it;
    // Space plays it again.
    s.Press(SDL_SCANCODE_RIGHT);
    s.Until("the skip key plays the next movie of the list", [] {
        return gUI->tutorials.selected == 2 && MovieState() == kMoviePlaying && Shown(Video()->btnPause);
    }, 40);
    s.steps.back().explain = VideoState;
    s.Press(SDL_SCANCODE_ESCAPE);
    s.Until("Esc ends it", [] {
        return MovieState() == kMovieStopped && Shown(Video()->btnPlay) && GetVideoState(Video())->fullScreen == 0;
    }, 20);
    s.steps.back().explain = VideoState;
    s.Press(SDL_SCANCODE_SPACE);
    s.Until("Space plays it again", [] { return MovieState() == kMoviePlaying && Shown(Video()->btnPause); }, 20);
    s.steps.back().explain = VideoState;
    s.ClickHeld("Back", [] { return gUI->tutorials.Control(TUITutorialsMenu::kBack); });
    s.Until("Back leaves the movie not playing and shows the main menu", [] {
        return MovieState() != kMoviePlaying && Shown(gUIMain.mainMenu.Control(TUIMainMenu::kTutorials));
    }, 60);
    s.steps.back().explain = VideoState;
    TWaveOutput wave;
    Play(s, "", wave.Variables());
}
