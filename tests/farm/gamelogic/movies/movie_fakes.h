#pragma once
// The movie of the tests: records what it is asked and answers a time, a state and a texture; and
// movie services that hand it out.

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

class TRecordingMovieServices : public TMovieServices
{
public:
    TMovie* CreateMovie() override
    {
        ++created;
        return &movie;
    }
    const char* GetLanguageName() override { return language.c_str(); }
    void GetScreenSize(float* w, float* h) override
    {
        *w = width;
        *h = height;
    }
    TRecordingMovie movie;
    int created = 0;
    std::string language = "en";
    float width = 1920, height = 1200;
};
}  // namespace moviestest
