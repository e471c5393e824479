#pragma once
// The loading sequence of the game's start: `intro.load` loads a small first repository, then the big
// second one on a "LoadingProgress" thread while the intro slide show plays; later repository loads show
// the "LOADING" progress text. After every cluster load the shaders and the flagged textures are made
// resident.
//
// Drawing: the slide show is composited in CPU memory. On the main thread (the only one that holds the
// render context) a frame reaches the back buffer through the device manager's DrawBitmap and is
// presented; the intro thread hands its frames to the main thread through the render layer's posted-frame
// mailbox, which the main thread presents whenever it pumps window messages.

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/cluster/cluster.h"
#include "core/system/sync.h"
#include "core/system/templates/marray.h"
#include "core/system/templates/sstring.h"
#include "core/system/thread.h"
#include "engine/system/manager.h"
#include "engine/system/resourcemanager.h"

class TTexture;
class TFontData;

enum
{
    kIntroMaxImages = 16,
    kUIIntroClassId = 108,
    // Intro images larger than this many pixels are refused (the file is outside input): 4096 x 4096
    // pixels are 64 MB, which a 32-bit process holds beside the file it reads them from.
    kIntroMaxImagePixels = 4096 * 4096,
    // Resource flag of the textures preloaded after every cluster load.
    kTexturePreloadFlag = 0x40000,
};

// The intro's stored description (one comes with the first repository).
class TUIIntro
{
public:
    uint32_t reserved0[3];
    int32_t crossFade;
    int32_t referenceWidth;  // pixels
    uint32_t reserved1[2];
    float fadeIn;   // seconds
    float fadeOut;  // seconds
    float displayTime[kIntroMaxImages];
    int32_t imageCount;
    TTexture* aTexture[kIntroMaxImages];
};
ONDA_STORED_LAYOUT(TUIIntro, 168, crossFade, 12, referenceWidth, 16, fadeIn, 28, fadeOut, 32, displayTime, 36,
                   imageCount, 100, aTexture, 104);

// An image of the show: 32-bit BGRA pixels, rows top first.
struct TIntroImage
{
    float displayTime = 0.0f;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t background = 0;  // the first pixel's colour
    std::vector<uint32_t> pixels;
};

// A 32-bit BGRA picture in memory, rows top first.
struct TIntroBitmap
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    void Resize(int32_t w, int32_t h);
    void Fill(uint32_t color);
};

// The slide-show state.
class TIntro
{
public:
    TIntro();
    // 1 when the description has no image; otherwise copies its settings and reads each texture's pixels
    // (a texture whose pixels cannot be read is logged and skipped).
    int Initialize(const TUIIntro* intro);
    // Appends an image ("count too big" beyond 16 images).
    void AddImage(TIntroImage image);
    // One frame into the output picture; 0 once the show has ended.
    int Step(TIntroBitmap* output, float elapsed);
    // The rectangle (x, y, width, height) an image of w x h takes on a device of W x H for the reference width.
    static void Letterbox(int32_t w, int32_t h, int32_t referenceWidth, int32_t W, int32_t H, float rect[4]);
    int GetImageCount() const { return int(images.size()); }
    const TIntroImage& GetImage(int i) const { return images[size_t(i)]; }

public:
    int32_t active;
    int32_t crossFade;
    int32_t referenceWidth;
    int32_t current;
    float time;  // -1: not started
    float fadeIn;
    float fadeOut;
    std::vector<TIntroImage> images;
    float alpha;
    TCriticalSection lock;

private:
    void _Compose(TIntroBitmap* output, int index, float blend);
    std::vector<TIntroBitmap> scaled;  // each image on its background at the picture's size
};

// Reads the intro image file "data/intro.distributer.data" (an uncompressed true-colour TGA): 0, 1 (cannot
// open, or a header shorter than 18 bytes), 2 (pixels cut short, or a picture too large to hold). Rows come
// back top first as BGRA words with an opaque alpha for 24-bit files. Other pixel sizes are fatal.
int _LoadTGA(int32_t* width, int32_t* height, int32_t* bytesPerPixel, std::vector<uint32_t>* pixels);
// The same over the file's bytes.
int __ParseTGA(const uint8_t* data, size_t size, int32_t* width, int32_t* height, int32_t* bytesPerPixel,
               std::vector<uint32_t>* pixels);

// Where the intro's frames go: straight to the back buffer on the main thread, into the mailbox elsewhere.
class TIntroScreen
{
public:
    virtual ~TIntroScreen() = default;
    virtual void GetSize(int32_t* width, int32_t* height) = 0;
    virtual bool OnMainThread() = 0;
    // Main thread: clear the back buffer, copy the picture to it, present.
    virtual void Show(const TIntroBitmap& picture) = 0;
    // Any thread: hand the picture to the main thread.
    virtual void Post(const TIntroBitmap& picture) = 0;
    // Main thread: window messages (and presents a posted picture).
    virtual void Pump() = 0;
};

// The device manager's screen (the default).
TIntroScreen* GetDeviceIntroScreen();

// The thread that loads the second repository and draws the show meanwhile.
class TIntroLoading : public TThread
{
public:
    TIntroLoading();
    int OnThread() override;
    // Forgets the stored size and makes the pictures again; initialises the show from the first intro
    // description the first time. 1 when the show has no image.
    int Initialize(const TUIIntro* intro);
    // One frame of the show: 0 once it has ended.
    int DrawFrame();
    void Release();

public:
    SString<128> second;
    int32_t width;
    int32_t height;
    TIntroBitmap output;
    int64_t lastFrame;  // microseconds of a steady clock; 0: none yet
    TIntro intro;
    int32_t initialized;
    std::atomic<int32_t> loaded;  // 1: the second repository is loaded; 2: the first update is done
    std::atomic<int32_t> stop;
};

// The progress text of later loads.
class TLoadingProgress
{
public:
    // The part of the text shown white for the resource manager's progress values.
    static float Fraction(float fraction, int index, int count);
    // Lays the text out and draws it (at once on the main thread, else at the next Refresh); nothing
    // when it shows already.
    void Start();
    // Main thread: draws the text again with the current progress.
    void Refresh();
    void Stop();
    bool IsStarted() const { return started != 0; }
    // Draws the outlined text with its white part through a font (the frame's back buffer is bound).
    void DrawText(TFontData* font, float fraction);

public:
    std::atomic<int32_t> started{0};
    int32_t laidOut = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t boxWidth = 0;
    int32_t boxHeight = 0;
    int32_t textWidth = 0;
    TFontData* font = nullptr;
    std::vector<uint32_t> background;  // the screen behind the text, 32-bit rows top first
    int32_t backgroundWidth = 0;
    int32_t backgroundHeight = 0;
};

extern const char* const kLoadingText;

class TLoadingManager : public TManager, public TClusterMethods, public TResourceMethods
{
public:
    TLoadingManager();
    ~TLoadingManager() override;

    void BeginManager() override;

    // TClusterMethods
    void OnClusterLoad() override;
    // TResourceMethods
    void OnRepositoryLoad(const char* name) override;

    // intro.load
    int Load(const char* first, const char* second);
    int GetState();
    void SetState(int state);
    // The first update after the second repository arrived (the intro loop runs it on the main thread).
    void FirstUpdate();
    bool OnMainThread() const { return std::this_thread::get_id() == mainThread; }

public:
    MArray<TUIIntro, 1, 1> intros;
    TIntroLoading introLoading;
    TLoadingProgress progress;
    TCriticalSection stateLock;
    int32_t state;
    TIntroScreen* screen;
    std::thread::id mainThread;
};

extern TLoadingManager* gLoadingManager;
