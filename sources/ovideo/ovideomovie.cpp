// Movies on the video player core, their texture and the movie manager "oVideo".
#include "ovideo/ovideomovie.h"

#include <cstring>

#include "core/system/fatal.h"
#include "core/system/log.h"
#include "core/system/memory.h"
#include "engine/render/texture.h"
#include "ovideo/player.h"

namespace
{
// Connects movie objects to the video player core and registers the manager that updates them once
// a frame. Opening a movie takes a player from the core and installs the hooks below, with the
// movie itself as their user data; the core then calls CreateSurface to make the texture and
// FrameReady to fill it. An update first presents the pending frame and steps the decoder only
// when that frame is no longer waiting for its time. The player handle, the open flag and the
// state change together, and ReleasePlayer is the common way back to closed.
const TName kTextureName("videotexture");

ToVideoMovie* MovieOf(void* userData)
{
    return static_cast<ToVideoMovie*>(userData);
}

// The texture at the frame's size, cleared to zero; a texture of another size is released first.
int CreateSurface(int, int width, int height, float, void* userData)
{
    // PlayerOpenFile ignores this hook's result, so a movie that gets no texture still opens and
    // FrameReady passes over its frames.
    ToVideoMovie* movie = MovieOf(userData);
    if (!movie)
        return 1;
    movie->width = width;
    movie->height = height;
    if (movie->texture && (movie->texture->width != width || movie->texture->height != height))
    {
        movie->texture->Unload();
        movie->texture = nullptr;
    }
    if (!movie->texture)
    {
        if (!gTextureManager)
        {
            LogError("ToVideoMovie::Open", "no texture manager for the movie's texture");
            return 1;
        }
        movie->texture = gTextureManager->CreateTexture(kTextureName, width, height, 0, 1, kTexture2D,
                                                       kTextureFormatA8R8G8B8, kTextureDynamic);
    }
    int size = 0, pitch = 0;
    if (void* bits = movie->texture->Lock(&size, &pitch, kTextureLockDiscard, 0))
    {
        // A texture kept from an earlier open of the same size would otherwise show the old movie
        // until the first frame arrives.
        std::memset(bits, 0, size_t(size));
        movie->texture->Unlock(0);
    }
    return 0;
}

void FrameReady(int handle, void* userData)
{
    // Runs inside PlayerPresent or, for a movie without sound, inside the priming step of the
    // open. The frame is still pending then, which ConvertFrame requires.
    ToVideoMovie* movie = MovieOf(userData);
    if (!movie || !movie->texture)
        return;
    int size = 0, pitch = 0;
    void* bits = movie->texture->Lock(&size, &pitch, kTextureLockDiscard, 0);
    if (!bits)
        return;
    ConvertFrame(handle, movie->texture->width, movie->texture->height, bits, pitch);
    movie->texture->Unlock(0);
}

int VideoInit(int, uint32_t)
{
    return 0;
}
void VideoShutdown(int) {}
// The sound devices of this platform belong to no window.
void* VideoWindow(int, int, uint32_t)
{
    return nullptr;
}

const TPlayerVideoHooks kEngineVideo = {VideoInit, VideoShutdown, VideoWindow, CreateSurface, {}, FrameReady};

ToVideoMovieManager sManager;
}  // namespace

ToVideoMovieManager* gVideoMovieManager = &sManager;

// PlayerSetMemoryFunctions refuses a set with a null function, so a realloc hook has to be
// supplied although the core allocates its staging buffer with malloc and free alone.
void* ovMemoryRealloc(void*, size_t)
{
    __Abort("ovMemoryRealloc", "sources/ovideo/ovideomovie", 47, "realloc not supported");
}

// ---------------------------------------------------------------------------
// ToVideoMovie

ToVideoMovie::ToVideoMovie() : handle(-1), state(kMovieClosed), width(0), height(0), texture(nullptr), openFlag(0) {}

ToVideoMovie::~ToVideoMovie()
{
    ReleasePlayer();
}

void ToVideoMovie::ReleasePlayer()
{
    // May be called repeatedly, since the handle is -1 afterwards. The texture is kept, so a later
    // open at the same size reuses it.
    if (handle >= 0)
        PlayerClose(handle);
    handle = -1;
    openFlag = 0;
    state = kMovieClosed;
}

int ToVideoMovie::Open(const char* path, uint32_t flags)
{
    // Returns 1 when no player is free and 2 when the file does not open or gives no first frame.
    ReleasePlayer();
    int allocated = -1;
    if (PlayerAlloc(&allocated) != kPlayerOk)
        return 1;
    handle = allocated;
    PlayerSetDirectSoundDriver(handle);
    PlayerSetMemoryFunctions(handle, nullptr, nullptr, MemoryAlloc, ovMemoryRealloc, MemoryFree);
    PlayerSetVideoDriver(handle, &kEngineVideo);
    // The user data must be set before the file opens, because the open already calls
    // CreateSurface with it. The read chunk is refused once a file is open.
    PlayerSetOption(handle, kPlayerOptionUserData, reinterpret_cast<intptr_t>(this));
    PlayerSetOption(handle, kPlayerOptionReadChunk, kVideoMovieReadChunkKiB);
    if (PlayerOpenFile(handle, path, flags | kPlayerOpenPrime | kPlayerOpenNoDrop) != kPlayerOk)
    {
        // A movie that did not open holds no player.
        ReleasePlayer();
        return 2;
    }
    openFlag = 1;
    state = kMovieOpened;
    return 0;
}

int ToVideoMovie::Play()
{
    if (!openFlag)
        return 1;
    // A paused movie resumes where it was. A stopped or ended one is no longer primed, so
    // PlayerStart plays it from the beginning.
    if (state == kMoviePaused)
        return Pause(0);
    if (PlayerStart(handle) != kPlayerOk)
        return 2;
    state = kMoviePlaying;
    PlayerPresent(handle);
    return 0;
}

int ToVideoMovie::Pause(int flag)
{
    if (!openFlag)
        return 1;
    if (flag)
    {
        if (state != kMoviePlaying)
            return 1;
        state = kMoviePaused;
    }
    else
    {
        if (state != kMoviePaused)
            return 1;
        state = kMoviePlaying;
    }
    return PlayerPause(handle, flag);
}

int ToVideoMovie::Stop()
{
    if (!openFlag)
        return 1;
    state = kMovieStopped;
    return PlayerStop(handle);
}

int ToVideoMovie::Update(float)
{
    if (!openFlag)
        return 1;
    if (state != kMoviePlaying)
        return 2;
    // A frame that is not due must stay pending, so the decoder is left alone. A shown, dropped or
    // absent frame lets PlayerStep fetch the next one.
    if (PlayerPresent(handle) == kPlayerNotDue)
        return 0;
    if (PlayerStep(handle) == kPlayerOk)
        return kMovieUpdateHandled;
    // Any result of PlayerStep but success ends the movie, and later updates return 2 until Play
    // is called.
    state = kMovieEnded;
    return kMovieUpdateEnded;
}

double ToVideoMovie::GetTime()
{
    TPlayerInfo info;
    if (handle < 0 || PlayerGetInfo(handle, &info) != kPlayerOk)
        return 0.0;
    // One minute, 15 seconds and 50 hundredths give 60 + 15 + 0.5 = 75.5.
    return info.hours * 3600.0 + info.minutes * 60.0 + info.seconds + info.hundredths * 0.01;
}

int ToVideoMovie::SetOption(int option, intptr_t value)
{
    if (handle < 0)
        return -1;
    return PlayerSetOption(handle, option, value);
}

// ---------------------------------------------------------------------------
// ToVideoMovieManager

ToVideoMovieManager::ToVideoMovieManager()
{
    // Every frame: a movie decodes at most one frame an update.
    rateClass = 0;
    // Runs while sManager is constructed, so gManagerManager must already be valid during static
    // initialisation.
    gManagerManager->AddManager("oVideo", "Movie", &gMovieManager, static_cast<TMovieManager*>(this));
}

ToVideoMovieManager::~ToVideoMovieManager()
{
    movies.DeleteAndFree();
}

void ToVideoMovieManager::FinalizeManager()
{
    for (int i = 0; i < movies.GetCount(); ++i)
        movies[i]->ReleasePlayer();
    for (ToVideoMovie& movie : builtIn)
        movie.ReleasePlayer();
}

void ToVideoMovieManager::UpdateManager(float step)
{
    for (int i = 0; i < movies.GetCount(); ++i)
        movies[i]->Update(step);
    for (ToVideoMovie& movie : builtIn)
        movie.Update(step);
}

TMovie* ToVideoMovieManager::GetMovie(int index)
{
    return index >= 0 && index < movies.GetCount() ? movies[index] : nullptr;
}

TMovie* ToVideoMovieManager::CreateMovie(TName movieName)
{
    ToVideoMovie* movie = movies.Add();
    if (movie)
        movie->name = movieName;
    return movie;
}

TMovie* ToVideoMovieManager::GetBuiltInMovie(int index)
{
    return index >= 0 && index < kVideoBuiltInMovies ? &builtIn[index] : nullptr;
}

TMovie* ToVideoMovieManager::PlayBuiltInMovie(int index, const char* path, uint32_t flags)
{
    TMovie* movie = GetBuiltInMovie(index);
    if (!movie)
        return nullptr;
    // A failed open leaves openFlag at 0, so Play does nothing. The movie is returned all the
    // same, and the caller learns the outcome from IsOpen.
    movie->Open(path, flags);
    movie->Play();
    return movie;
}
