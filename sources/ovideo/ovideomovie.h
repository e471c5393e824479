#pragma once
// The movie service on the video player core: each open movie owns one of the core's players,
// decodes in the manager's frame update and shows its frames in a dynamic texture named
// "videotexture" (32-bit BGRA at the frame's size). The manager is "oVideo" in the group "Movie".

#include <cstddef>
#include <cstdint>

#include "core/system/templates/marray.h"
#include "engine/movie/movie.h"

enum : int
{
    kVideoBuiltInMovies = 4,
    kVideoMovieRecordSize = 92,
    kVideoMovieReadChunkKiB = 128,
};

class ToVideoMovie : public TMovie
{
public:
    ToVideoMovie();
    // Closes and frees its player.
    ~ToVideoMovie() override;

    int IsPaused() override { return state == kMoviePaused; }
    int IsPlaying() override { return state == kMoviePlaying; }
    int IsOpen() override { return openFlag; }
    int GetState() override { return state; }
    double GetTime() override;
    int SetOption(int option, intptr_t value) override;
    TTexture* GetTexture() override { return texture; }
    int Open(const char* path, uint32_t flags) override;
    int Play() override;
    int Stop() override;
    int Pause(int flag) override;
    int Update(float dt) override;

    // Closes and frees the player (if any); the movie is closed.
    void ReleasePlayer();

public:
    int32_t handle;     // the player, -1 for none
    int32_t state;
    int32_t width;      // of the texture: the frame's size
    int32_t height;
    TTexture* texture;  // null until the first open makes it
    int32_t openFlag;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ToVideoMovie, handle) == 68);
static_assert(offsetof(ToVideoMovie, state) == 72);
static_assert(offsetof(ToVideoMovie, width) == 76);
static_assert(offsetof(ToVideoMovie, height) == 80);
static_assert(offsetof(ToVideoMovie, texture) == 84);
static_assert(offsetof(ToVideoMovie, openFlag) == 88);
static_assert(sizeof(ToVideoMovie) == kVideoMovieRecordSize);
#pragma GCC diagnostic pop

class ToVideoMovieManager : public TMovieManager
{
public:
    ToVideoMovieManager();
    ~ToVideoMovieManager() override;

    // Closes the players of every movie (the movies themselves live as long as the manager).
    void FinalizeManager() override;
    // Updates every movie, the created ones first, then the built-in ones.
    void UpdateManager(float step) override;

    int GetMovieCount() override { return movies.GetCount(); }
    TMovie* GetMovie(int index) override;
    TMovie* CreateMovie(TName name) override;
    int GetBuiltInMovieCount() override { return kVideoBuiltInMovies; }
    TMovie* GetBuiltInMovie(int index) override;
    TMovie* PlayBuiltInMovie(int index, const char* path, uint32_t flags) override;

public:
    MArray<ToVideoMovie, 1, 1024> movies;
    ToVideoMovie builtIn[kVideoBuiltInMovies];
};

extern ToVideoMovieManager* gVideoMovieManager;

// The memory realloc hook the movies install: never expected to run (the fatal error "realloc not
// supported").
void* ovMemoryRealloc(void* memory, size_t size);
