// Test world of the player core: movies made by the generator into a scratch folder, a clock the test
// steps, and video and sound hooks that record what the player hands them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/system/platform_test_util.h"
#include "moviegen/moviegen.h"
#include "ovideo/player.h"

// The clock every player reads while a test runs (seconds; a start away from 0).
struct TSteppedClock
{
    static double& Now()
    {
        static double now = 100.0;
        return now;
    }
    static double Read() { return Now(); }
    static void Advance(double seconds) { Now() += seconds; }
    static const TPlayerTimerHooks* Hooks()
    {
        static const TPlayerTimerHooks hooks = {nullptr, nullptr, &Read};
        return &hooks;
    }
};

// What the hooks of one player saw.
struct TRecording
{
    struct TFrame
    {
        double clock;  // the player's clock when the frame was handed over
        int counter;   // the frame number its picture shows
    };
    std::vector<TFrame> frames;
    int surfaces = 0;
    int surfaceWidth = 0, surfaceHeight = 0;
    std::vector<std::string> audio;  // driver calls in order ("device", "create", "write", "play", ...)
    std::vector<int> writes;         // bytes of each write
    std::vector<double> writeClocks; // the player's clock at each write
    int handle = -1;
    moviegen::TMovieRecipe recipe;
    std::vector<uint8_t> picture;    // the last converted frame (BGRA, frame width x height)

    static TRecording*& Current()
    {
        static TRecording* current = nullptr;
        return current;
    }
};

inline double PlayerClock(int handle)
{
    double t = 0;
    PlayerGetClock(handle, &t);
    return t;
}

namespace recording
{
inline int CreateSurface(int, int width, int height, float, void*)
{
    TRecording* r = TRecording::Current();
    ++r->surfaces;
    r->surfaceWidth = width;
    r->surfaceHeight = height;
    return 0;
}
inline void FrameReady(int handle, void*)
{
    TRecording* r = TRecording::Current();
    const int width = r->surfaceWidth, height = r->surfaceHeight;
    r->picture.assign(size_t(width) * size_t(height) * 4, 0);
    EXPECT_EQ(ConvertFrame(handle, width, height, r->picture.data(), width * 4), kPlayerOk);
    r->frames.push_back({PlayerClock(handle), moviegen::ReadCounter(r->recipe, r->picture.data(), width * 4)});
}
inline int SetDevice(void*, void*)
{
    TRecording::Current()->audio.push_back("device");
    return 0;
}
inline void Shutdown()
{
    TRecording::Current()->audio.push_back("shutdown");
}
inline int CreateStream(int, int, int)
{
    TRecording::Current()->audio.push_back("create");
    return 3;
}
inline void DestroyStream(int)
{
    TRecording::Current()->audio.push_back("destroy");
}
inline int Play(int)
{
    TRecording::Current()->audio.push_back("play");
    return 0;
}
inline int Stop(int, int rewind)
{
    TRecording::Current()->audio.push_back(rewind ? "rewind" : "stop");
    return 0;
}
inline int Pause(int, int flag)
{
    TRecording::Current()->audio.push_back(flag ? "pause" : "resume");
    return 0;
}
inline int Volume(int, int)
{
    TRecording::Current()->audio.push_back("volume");
    return 0;
}
inline int Write(int, const void*, int bytes)
{
    TRecording* r = TRecording::Current();
    r->audio.push_back("write");
    r->writes.push_back(bytes);
    r->writeClocks.push_back(PlayerClock(r->handle));
    return 0;
}
}  // namespace recording

inline const TPlayerVideoHooks* RecordingVideo()
{
    static const TPlayerVideoHooks hooks = {nullptr, nullptr, nullptr, recording::CreateSurface, {}, recording::FrameReady};
    return &hooks;
}

inline const TPlayerAudioHooks* RecordingAudio()
{
    static const TPlayerAudioHooks hooks = {recording::SetDevice, recording::Shutdown, recording::CreateStream,
                                            recording::DestroyStream, recording::Play, recording::Stop,
                                            recording::Pause, recording::Volume, recording::Write};
    return &hooks;
}

// Movie recipes of the tests: small pictures with the frame counter, a short tone.
inline moviegen::TMovieRecipe SmallMovie(bool video = true, bool sound = true)
{
    moviegen::TMovieRecipe recipe;
    recipe.video = video;
    recipe.sound = sound;
    recipe.width = 128;
    recipe.height = 64;
    recipe.fpsNumerator = 10;
    recipe.frames = 20;
    recipe.counter = true;
    recipe.channels = 2;
    recipe.rate = 22050;
    return recipe;
}

class PlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = new TScratchFolder();
        TSteppedClock::Now() = 100.0;
        PlayerSetDefaultTimerFunctions(TSteppedClock::Hooks());
        TRecording::Current() = &recorded;
    }
    void TearDown() override
    {
        for (int h : handles)
            PlayerClose(h);
        PlayerSetDefaultTimerFunctions(nullptr);
        TRecording::Current() = nullptr;
        delete folder;
    }

    // Writes the movie into the scratch folder; its path.
    std::string Make(const moviegen::TMovieRecipe& recipe, const char* name = "movie.ogv", moviegen::TMovie* out = nullptr)
    {
        moviegen::TMovie movie;
        EXPECT_EQ(moviegen::Write(recipe, &movie), "");
        if (out)
            *out = movie;
        return Save(name, movie.bytes);
    }
    std::string Save(const char* name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = folder->path + "/" + name;
        FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (file)
        {
            if (!bytes.empty())
                std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
        return path;
    }
    // A player with the recording hooks (and the recording sound driver unless told otherwise).
    int Alloc(bool sound = true)
    {
        int h = -1;
        EXPECT_EQ(PlayerAlloc(&h), kPlayerOk);
        handles.push_back(h);
        recorded.handle = h;
        EXPECT_EQ(PlayerSetVideoDriver(h, RecordingVideo()), kPlayerOk);
        if (sound)
        {
            EXPECT_EQ(PlayerSetAudioDriver(h, RecordingAudio()), kPlayerOk);
        }
        return h;
    }
    // Opens the movie made from the recipe in a new recording player.
    int Open(const moviegen::TMovieRecipe& recipe, uint32_t flags = kPlayerOpenPrime)
    {
        recorded.recipe = recipe;
        const std::string path = Make(recipe);
        const int h = Alloc();
        EXPECT_EQ(PlayerOpenFile(h, path.c_str(), flags), kPlayerOk);
        return h;
    }
    // Steps the clock and the player as a frame update does (present, then step); the last step's result.
    int Run(int h, double seconds, double tick = 0.01)
    {
        int result = kPlayerOk;
        for (double t = 0; t < seconds - 1e-9 && result == kPlayerOk; t += tick)
        {
            TSteppedClock::Advance(tick);
            if (PlayerPresent(h) != kPlayerNotDue)
                result = PlayerStep(h);
        }
        return result;
    }

    TScratchFolder* folder = nullptr;
    TRecording recorded;
    std::vector<int> handles;
};
