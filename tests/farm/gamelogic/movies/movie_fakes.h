#pragma once
// The movie backend of the tests: a movie that records what it is asked and answers a time, a state
// and a texture, and a movie manager that creates it.

#include <string>
#include <vector>

#include "engine/movie/movie.h"
#include "farm/gamelogic/movies/videoplayer.h"

namespace moviestest
{
// A movie that records what it is asked and answers a time, a state and a texture.
class TRecordingMovie : public TMovie
{
public:
    int IsPaused() override { return state == kMoviePaused; }
    int IsPlaying() override { return state == kMoviePlaying; }
    int IsOpen() override { return state != kMovieClosed; }
    int GetState() override { return state; }
    double GetTime() override { return time; }
    int SetOption(int, intptr_t) override { return 0; }
    TTexture* GetTexture() override { return texture; }
    int Open(const char* path, uint32_t) override
    {
        calls.push_back(std::string("open ") + path);
        state = opens ? kMovieOpened : kMovieClosed;
        return opens ? 0 : 2;
    }
    int Play() override
    {
        calls.push_back("play");
        state = kMoviePlaying;
        return 0;
    }
    int Stop() override
    {
        calls.push_back("stop");
        state = kMovieStopped;
        return 0;
    }
    int Pause(int) override
    {
        calls.push_back("pause");
        state = kMoviePaused;
        return 0;
    }
    int Update(float) override { return 0; }

    int state = kMovieClosed;
    double time = 0.0;
    TTexture* texture = nullptr;
    bool opens = true;
    std::vector<std::string> calls;
};

// The movie service of the tests: every created movie is the one recording movie.
class TRecordingMovieManager : public TMovieManager
{
public:
    int GetMovieCount() override { return created > 0 ? 1 : 0; }
    TMovie* GetMovie(int index) override { return index == 0 && created > 0 ? &movie : nullptr; }
    TMovie* CreateMovie(TName) override
    {
        ++created;
        return &movie;
    }
    int GetBuiltInMovieCount() override { return 0; }
    TMovie* GetBuiltInMovie(int) override { return nullptr; }
    TMovie* PlayBuiltInMovie(int, const char*, uint32_t) override { return nullptr; }

    TRecordingMovie movie;
    int created = 0;
};
}  // namespace moviestest
