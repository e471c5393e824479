#pragma once
// The movie service: movies (Ogg files with Theora video and Vorbis sound) that play into a texture
// the interface draws. TMovieManager ("Movie") creates and finds movies; a backend implements both
// classes. Movies are made at run time, never stored.

#include <cstdint>

#include "core/system/name.h"
#include "engine/system/manager.h"
#include "engine/system/resource.h"

class TTexture;

// Movie states.
enum : int32_t
{
    kMovieClosed = 0,
    kMovieOpened = 1,
    kMoviePlaying = 2,
    kMoviePaused = 3,
    kMovieStopped = 4,
    kMovieEnded = 5,
};

// Results of TMovie::Update beside 0 (nothing to do yet), 1 (not open) and 2 (not playing).
enum : int
{
    kMovieUpdateHandled = -1,  // a frame or a block of sound was handled
    kMovieUpdateEnded = -2,
};

// A movie (resource type 17).
class TMovie : public TResource
{
public:
    TMovie() { type = kResourceMovie; }

    virtual int IsPaused() = 0;
    virtual int IsPlaying() = 0;
    virtual int IsOpen() = 0;
    virtual int GetState() = 0;
    // Seconds into the movie.
    virtual double GetTime() = 0;
    // An option of the movie's player; -1 without a player.
    virtual int SetOption(int option, intptr_t value) = 0;
    // Null before the first open.
    virtual TTexture* GetTexture() = 0;
    // 0, 1 (no free player) or 2 (the file did not open or its headers did not decode).
    virtual int Open(const char* path, uint32_t flags) = 0;
    // 0, 1 (not open) or 2 (playback did not start).
    virtual int Play() = 0;
    virtual int Stop() = 0;
    virtual int Pause(int flag) = 0;
    virtual int Update(float dt) = 0;
};

class TMovieManager : public TManager
{
public:
    virtual int GetMovieCount() = 0;
    virtual TMovie* GetMovie(int index) = 0;
    // The first movie of that name, or null.
    virtual TMovie* FindMovie(TName name);
    virtual TMovie* CreateMovie(TName name) = 0;
    virtual int GetBuiltInMovieCount() = 0;
    virtual TMovie* GetBuiltInMovie(int index) = 0;
    // Opens the file in that built-in movie and plays it; the movie.
    virtual TMovie* PlayBuiltInMovie(int index, const char* path, uint32_t flags) = 0;
};

// The movie service (registered in the group "Movie"; null until a backend is constructed).
extern TMovieManager* gMovieManager;
