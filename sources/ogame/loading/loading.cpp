// The loading manager "Loading": `intro.load`, the first update while the intro plays, the progress text
// of later loads and the preloading of shaders and flagged textures after every cluster load.
#include "ogame/loading/loading.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "core/system/fatal.h"
#include "core/system/log.h"
#include "directx/render/dxdevice.h"
#include "directx/render/dxfont.h"
#include "engine/render/device.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/system/command.h"
#include "engine/system/prototype.h"

// TLoadingManager::Load drives the start: it loads the first repository, starts the introLoading
// thread on the second and draws slides until the show ends. Once the thread reports loaded = 1,
// FirstUpdate runs on the main thread between two frames and answers with loaded = 2.
// OnClusterLoad loads shaders and flagged textures and moves the progress text, which is drawn on
// the main thread alone. The state goes from 1 during the intro's loads to 2 before the cluster is
// notified and 3 when loading is done.
const char* const kLoadingText = "LOADING";

namespace
{
TClusterClass<TUIIntro, "TUIIntro"> sUIIntroInfo(nullptr);

// Objects of one source file are constructed in the order of their definitions: sUIIntroInfo
// first, then this registration, then the manager, whose constructor passes sUIIntroInfo on. Keep
// that order.
struct TUIIntroClassMembers
{
    TUIIntroClassMembers()
    {
        sUIIntroInfo.AddMember(kClusterMemberReference, 104, kTextureClassId, kIntroMaxImages, "aTexture");
    }
} sUIIntroClassMembers;

TLoadingManager sLoadingManager;

// The device-usable flag (no device manager: nothing).
void SetDeviceUsable(int usable)
{
    if (gDeviceManager)
        gDeviceManager->SetActive(usable);
}

void Sleep(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The intro on the device manager: the main thread draws through DrawBitmap, other threads post.
class TDeviceIntroScreen : public TIntroScreen
{
public:
    // Without a device manager the size is 0 x 0, which makes TIntro::Step end the show at once.
    void GetSize(int32_t* width, int32_t* height) override
    {
        *width = gDeviceManager ? gDeviceManager->GetWidth() : 0;
        *height = gDeviceManager ? gDeviceManager->GetHeight() : 0;
    }
    bool OnMainThread() override { return gLoadingManager->OnMainThread(); }
    void Show(const TIntroBitmap& picture) override
    {
        // An empty picture is skipped, which leaves the previous frame on the screen.
        if (!gDeviceManager || picture.pixels.empty())
            return;
        gDeviceManager->SetBackBufferTarget(0);
        gDeviceManager->Clear(kClearColor, 0xFF000000u, 1.0f, 0);
        gDeviceManager->DrawBitmap(0, 0, picture.width, picture.height, picture.pixels.data(), 0);
        gDeviceManager->Present();
    }
    void Post(const TIntroBitmap& picture) override
    {
        // The frame goes to the device through PostFrame, without touching the back buffer or
        // Present that Show uses on the main thread.
        gfx::Device* device = gDxDeviceManager ? gDxDeviceManager->GetDevice() : nullptr;
        if (device && !picture.pixels.empty())
            device->PostFrame(picture.pixels.data(), uint32_t(picture.width), uint32_t(picture.height), false);
    }
    // Load keeps the main thread in its own loop during the show, so it calls this once per frame
    // to keep window messages moving.
    void Pump() override
    {
        if (gDeviceManager)
            gDeviceManager->_PumpMessages();
    }
} sDeviceIntroScreen;

// Waits until the resource load thread has nothing queued, delivering what it finished.
void DrainResourceThread()
{
    TResourceThreadLoad* thread = gResourceManager->GetThread();
    for (;;)
    {
        thread->Deliver();
        // Both counts must be 0 after a delivery; anything finished in between gets another round.
        // There is no timeout, so this blocks until the thread has caught up.
        if (thread->GetQueuedCount() == 0 && thread->GetDoneCount() == 0)
            return;
        Sleep(100);
    }
}
}  // namespace

// The initial value is a constant address, so the pointer is set before any constructor runs.
TLoadingManager* gLoadingManager = &sLoadingManager;

TIntroScreen* GetDeviceIntroScreen()
{
    return &sDeviceIntroScreen;
}

// ---------------------------------------------------------------------------
// The progress text

float TLoadingProgress::Fraction(float fraction, int index, int count)
{
    // The first repository fills 0 to 0.3: half loaded gives 0.15. This case wins even when only
    // one repository is expected.
    if (index <= 0)
        return std::clamp(fraction * 0.3f, 0.0f, 0.3f);
    // The last one fills the upper half: a fraction of 0.5 gives 0.75.
    if (index + 1 >= count)
        return std::clamp((fraction + 1.0f) / 2.0f, 0.5f, 1.0f);
    const float part = std::clamp((float(index) + std::clamp(fraction, 0.0f, 1.0f)) / float(count), 0.0f, 1.0f);
    // Those in between share 0.3 to 0.5. With index 1, count 4 and fraction 0.5, part is 0.375 and
    // the result 0.375.
    return std::clamp(0.3f + (0.5f - 0.3f) * part, 0.3f, 0.5f);
}

void TLoadingProgress::DrawText(TFontData* text, float fraction)
{
    static const float kShadow[4] = {32 / 255.0f, 32 / 255.0f, 64 / 255.0f, 1.0f};
    static const float kFace[4] = {96 / 255.0f, 96 / 255.0f, 128 / 255.0f, 1.0f};
    static const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // The inset of 2 pixels leaves room for the outline inside the box, which is 4 pixels larger
    // than the text.
    const float x = float(left + 2), y = float(top + 2);
    const float right = float(left + boxWidth), bottom = float(top + boxHeight);
    // Eight copies shifted by one pixel form a dark outline; the face is drawn over them, and the
    // white part last.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx || dy)
                text->WriteTextRect({x + float(dx), y + float(dy), right + float(dx), bottom + float(dy)}, kShadow,
                                    kLoadingText, kFontAlignLeft);
    text->WriteTextRect({x, y, right, bottom}, kFace, kLoadingText, kFontAlignLeft);
    // The white copy starts at the same point, but its rectangle ends at the progress: 80 pixels
    // of text at 0.25 give 20 white pixels. At 0 the rectangle would be empty and is skipped.
    const float white = x + float(textWidth) * std::clamp(fraction, 0.0f, 1.0f);
    if (white > x)
        text->WriteTextRect({x, y, white, bottom}, kWhite, kLoadingText, kFontAlignLeft);
}

void TLoadingProgress::Start()
{
    // The exchange lets one caller through, whichever thread it is on; further calls do nothing
    // until Stop.
    if (started.exchange(1))
        return;
    laidOut = 0;
    if (gLoadingManager->OnMainThread())
        Refresh();
}

// Does nothing unless the text is started, the caller is the main thread and a device with a size
// exists, so callers need no checks of their own.
void TLoadingProgress::Refresh()
{
    if (!started.load() || !gLoadingManager->OnMainThread() || !gDeviceManager)
        return;
    gfx::Device* device = gDxDeviceManager ? gDxDeviceManager->GetDevice() : nullptr;
    if (!device)
        return;
    const int width = gDeviceManager->GetWidth(), height = gDeviceManager->GetHeight();
    if (width <= 0 || height <= 0)
        return;
    // Font, position and background are made once per Start, so a window size change while the
    // text is shown does not move it.
    if (!laidOut)
    {
        laidOut = 1;
        // Three percent of the height, rounded: 1080 gives 32, a box 36 high and a top edge at
        // 972.
        const int size = std::max(1, int(float(height) * 0.03f + 0.5f));
        delete font;
        font = new TDxFontData(device, "Calibri", size);
        textWidth = std::max(0, font->GetTextWidth(kLoadingText, -1));
        boxWidth = textWidth + 4;
        boxHeight = size + 4;
        left = width / 2 - boxWidth / 2;
        top = height * 9 / 10;
        // The screen behind the text, restored before every frame.
        uint32_t w = 0, h = 0, stride = 0;
        // Has to happen before the first Present below, or the text itself would become part of
        // the background.
        std::vector<uint8_t> screen = gfx::CaptureFront(device, &w, &h, &stride);
        backgroundWidth = int32_t(w);
        backgroundHeight = int32_t(h);
        background.assign(size_t(w) * h, 0xFF000000u);
        // The capture has its rows bottom first with three bytes per pixel, blue first; DrawBitmap
        // gets them top first and opaque. With an empty capture the black fill stays.
        for (uint32_t row = 0; row < h && !screen.empty(); ++row)
        {
            const uint8_t* s = screen.data() + size_t(h - 1 - row) * stride;
            for (uint32_t x = 0; x < w; ++x, s += 3)
                background[size_t(row) * w + x] = 0xFF000000u | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
        }
    }
    const float f = Fraction(gResourceManager->GetLoadProgress(), gResourceManager->GetLoadedCount(),
                             gResourceManager->GetExpectedCount());
    TDeviceManager::Lock();
    gDeviceManager->SetBackBufferTarget(0);
    if (!background.empty())
        gDeviceManager->DrawBitmap(0, 0, backgroundWidth, backgroundHeight, background.data(), 0);
    // If the scene cannot begin, the background is still presented, without text.
    if (gDeviceManager->BeginScene() == 0)
    {
        DrawText(font, f);
        gDeviceManager->EndScene();
    }
    gDeviceManager->Present();
    TDeviceManager::Unlock();
}

// May be called repeatedly, as the font pointer is cleared after the delete. The next Start lays
// everything out again.
void TLoadingProgress::Stop()
{
    started = 0;
    laidOut = 0;
    delete font;
    font = nullptr;
    background.clear();
}

// ---------------------------------------------------------------------------
// The manager

TLoadingManager::TLoadingManager()
    : state(0), screen(&sDeviceIntroScreen), mainThread(std::this_thread::get_id())
{
    gLoadingManager = this;
    AddArray(intros, &sUIIntroInfo);
    gManagerManager->AddManager("Loading", "Loading", &gLoadingManager, this);
}

TLoadingManager::~TLoadingManager()
{
    progress.Stop();
}

void TLoadingManager::BeginManager()
{
    // Replaces the id taken at construction with that of the thread that really begins the
    // managers.
    mainThread = std::this_thread::get_id();
    // A repeated BeginManager finds itself in the list and returns, so neither the cluster nor the
    // resource manager gets a second entry.
    for (int i = 0; i < gCluster->listeners.count; ++i)
        if (gCluster->listeners[i] == static_cast<TClusterMethods*>(this))
            return;
    gCluster->AddMethod(this);
    gResourceManager->AddMethod(this);
}

int TLoadingManager::GetState()
{
    TCriticalSectionLock guard(&stateLock);
    return state;
}

void TLoadingManager::SetState(int value)
{
    TCriticalSectionLock guard(&stateLock);
    state = value;
}

void TLoadingManager::OnRepositoryLoad(const char* name)
{
    // While Load has the device switched off, no text starts over the intro.
    if (gDeviceManager && gDeviceManager->isActive())
        progress.Start();
}

void TLoadingManager::OnClusterLoad()
{
    static const char* kMethod = "TLoadingManager::OnClusterLoad";
    // The lists are gathered before any loading, because the progress needs the total first.
    std::vector<TResource*> shaders, textures;
    for (int i = 0; gShaderManager && i < gShaderManager->GetShaderCount(); ++i)
        if (TShader* shader = gShaderManager->GetShader(i))
            shaders.push_back(shader);
    for (int i = 0; gTextureManager && i < gTextureManager->GetTextureCount(); ++i)
        if (TTexture* texture = gTextureManager->GetTexture(i); texture && (texture->flags & kTexturePreloadFlag))
            textures.push_back(texture);
    const int total = int(shaders.size() + textures.size());
    LogMessage(kMethod, "uploading %d video resources...", total);
    TResourceManager* resources = gResourceManager;
    // Puts Fraction in its last part, so with two or more repositories expected the text runs from
    // 0.5 to 1 during the preload.
    resources->loadedCount = resources->expectedCount - 1;
    resources->GetThread()->threadedReads = 0;
    int done = 0;
    auto preload = [&](const std::vector<TResource*>& list) {
        for (TResource* r : list)
        {
            r->Load();
            ++done;
            // The count runs on over both lists: with 30 shaders and 10 textures, the tenth shader
            // gives 0.25, which Fraction turns into 0.625.
            resources->loadProgress = float(done) / float(total);  // total > 0 here
            progress.Refresh();
        }
    };
    LogMessage(kMethod, "preloading shaders");
    preload(shaders);
    LogMessage(kMethod, "preloading textures");
    preload(textures);
    LogMessage(kMethod, "uploading video resources done");
    // Set to 1 whatever it was before, so a caller that needs 0 has to set it after the cluster
    // notice.
    resources->GetThread()->threadedReads = 1;
    if (progress.IsStarted())
        progress.Stop();
    SetState(3);
}

void TLoadingManager::FirstUpdate()
{
    LogMessage("TCommandintro_load::Execute", "thread loading done - starting 1st update...");
    // Leaving state 1 tells Load that the cluster notice has been sent and must not be repeated
    // after the show.
    SetState(2);
    SetDeviceUsable(1);
    gCluster->NotifyLoad();
    gManagerManager->Update(0.0f);
    TResourceThreadLoad* thread = gResourceManager->GetThread();
    // Set after NotifyLoad, because OnClusterLoad finishes by putting it back to 1.
    thread->threadedReads = 0;
    // Code that checks the device flag, as OnRepositoryLoad does, sees it off during this first
    // render pass.
    SetDeviceUsable(0);
    gManagerManager->Render();
    SetDeviceUsable(1);
    thread->threadedReads = 1;
    // Comes before loaded = 2, which ends the thread's drawing loop: the slides go on until the
    // resources requested by the first update have been delivered.
    DrainResourceThread();
    introLoading.loaded = 2;
    LogMessage("TCommandintro_load::Execute", "thread loading done - 1st update done");
}

int TLoadingManager::Load(const char* first, const char* second)
{
    mainThread = std::this_thread::get_id();
    // The names may be texts of the name pool (the command's parameters), which the first repository's
    // cluster data can replace: the second is copied before anything loads.
    introLoading.second.Set(second);
    SetDeviceUsable(0);
    SetState(1);
    gResourceManager->LoadRepository(first, kRepositoryLoadNoNotice);
    if (intros.GetCount() > 0)
    {
        // Both flags are reset before Start, since the new thread reads them and an earlier run
        // leaves them set.
        introLoading.stop = 0;
        introLoading.loaded = 0;
        // Has to precede Start, because the thread draws from these slides.
        introLoading.Initialize(intros[0]);
        // The thread runs a whole repository load: it takes the platform's default stack.
        introLoading.Start(5, 0);
        int32_t w = 0, h = 0, bpp = 0;
        TIntroImage image;
        // Without a readable file the show simply runs with the slides it has.
        if (_LoadTGA(&w, &h, &bpp, &image.pixels) == 0)
        {
            // The thread is already running and may be composing a frame.
            TCriticalSectionLock guard(&introLoading.intro.lock);
            image.width = w;
            image.height = h;
            image.background = image.pixels.empty() ? 0xFF000000u : image.pixels[0];
            // The file carries no display time, so its picture is shown as long as the first
            // slide.
            if (introLoading.intro.GetImageCount() > 0)
                image.displayTime = introLoading.intro.GetImage(0).displayTime;
            introLoading.intro.AddImage(std::move(image));
        }
        // Ends with the show, even if the second repository is still loading; the wait below
        // covers the rest.
        while (introLoading.DrawFrame())
        {
            screen->Pump();
            float a;
            {
                TCriticalSectionLock guard(&introLoading.intro.lock);
                a = introLoading.intro.alpha;
            }
            Sleep(a >= 1.0f ? 100 : 10);
            // Runs at most once per load, because FirstUpdate moves loaded on to 2.
            if (introLoading.loaded.load() == 1)
                FirstUpdate();
        }
        // The stop flag comes first, so the thread skips or leaves its drawing loop. The wait then
        // guarantees that the second repository is complete before the cluster is notified.
        introLoading.stop = 1;
        introLoading.Release();
        introLoading.TerminateAndWait();
        SetDeviceUsable(1);
        // State 1 means the show ended before FirstUpdate could run, so the notice is sent here,
        // with the progress text in place of the slides.
        if (GetState() == 1)
        {
            progress.Start();
            SetState(2);
            gCluster->NotifyLoad();
        }
    }
    else
    {
        SetDeviceUsable(1);
        // Loads on this thread with flags 0 instead of kRepositoryLoadNoNotice, and there is no
        // NotifyLoad call of its own on this path.
        gResourceManager->LoadRepository(introLoading.second.GetString(), 0);
    }
    SetState(3);
    LogMessage("TCommandintro_load::Execute", "done");
    return 0;
}

// The level repository intro.load brings up in place of its second one (empty: the script's own). The
// environment variable ONDA_RUN_LEVEL gives its starting value, so that a run can start another level.
ONDA_VARIABLE(intro_level, TVariableValue::Name(getenv("ONDA_RUN_LEVEL") ? getenv("ONDA_RUN_LEVEL") : ""),
              kVariableNeverSaved, "Level repository the intro loads in place of the start script's.")
{
}

ONDA_COMMAND(intro_load, "", "", 0)
{
    if (flag || !gCommandManager->CheckParameters(instruction, 2))
        return 0;
    const TVariableValue& level = sVariableintro_level.value;
    // The variable counts only as a non-empty name; otherwise the script's second parameter is
    // used. The first repository always comes from the script.
    const bool replaced = level.type == kValueName && !level.name.IsEmpty() && level.name.GetString()[0];
    gLoadingManager->Load(instruction->GetText(0), replaced ? level.name.GetString() : instruction->GetText(1));
    return 0;
}
