// The developer console: output and history rings, the toggle and its slide, drawing, text input.

#include "engine/console/console.h"

#include <cmath>
#include <cstring>

#include "core/system/clipboard.h"
#include "core/system/core.h"
#include "core/system/fatal.h"
#include "core/system/format.h"
#include "core/system/log.h"
#include "core/system/timer.h"
#include "engine/console/overlaycanvas.h"
#include "engine/render/texture.h"
#include "engine/render/device.h"
#include "engine/render/rendermanager.h"
#include "engine/render/rendertarget.h"
#include "engine/render/viewport.h"

const char* const kEngineVersion = "2.0.1";

namespace
{
TConsoleManager sConsoleManager;

void DefaultDeviceSize(int* width, int* height)
{
    *width = gDeviceManager ? gDeviceManager->GetWidth() : 0;
    *height = gDeviceManager ? gDeviceManager->GetHeight() : 0;
}

// The viewports of the viewport manager; the main viewport is the first of its current set.
int DefaultViewportCount()
{
    return gViewportManager ? gViewportManager->GetViewportCount() : 0;
}

TViewport* MainViewport()
{
    return gViewportManager ? gViewportManager->GetMainViewport() : nullptr;
}

int DefaultHasMainViewport()
{
    return MainViewport() ? 1 : 0;
}

void DefaultSetMainViewportCamera(TCamera* camera)
{
    if (TViewport* viewport = MainViewport())
        viewport->SetCamera(camera);
}

// The render manager's side of the overlay: its scene target, clear flags and pipeline record.
bool RenderReady()
{
    // gRenderDeviceReady is a function pointer, so it is tested for null before it is called.
    return gRenderManager && gDeviceManager && gRenderDeviceReady && gRenderDeviceReady();
}

void DefaultKeepSceneTarget()
{
    if (RenderReady())
        gRenderManager->SwapRenderTarget(kBindKeep | kBindDepth, 0, 1.0f);
}

void DefaultSetFrameClearFlags(uint32_t flags)
{
    if (gRenderManager)
        gRenderManager->frameClearFlags = flags;
}

void DefaultSetPipelineRecording(int on)
{
    if (gRenderManager)
        gRenderManager->recording = on;
}

int DefaultGetPipelineRecording()
{
    return gRenderManager ? gRenderManager->recording : 0;
}

void DefaultReleasePipelineView()
{
    if (gRenderManager && gRenderManager->pipelineTexture)
    {
        // The pointer is cleared after the release, so a second call does nothing.
        gRenderManager->pipelineTexture->Release();
        gRenderManager->pipelineTexture = nullptr;
    }
}

// True for as long as the key is held, while KeyPressed below asks for the press itself. An input
// that is not declared counts as up in both.
bool KeyDown(const char* name)
{
    TInput* key = gInputManager ? gInputManager->FindInput(TName(name)) : nullptr;
    return key && key->IsDown();
}

bool KeyPressed(const char* name)
{
    TInput* key = gInputManager ? gInputManager->FindInput(TName(name)) : nullptr;
    return key && key->IsPressed();
}

// Down gives 1 and Up gives -1, so pressing both in one frame moves nothing. Scrolling needs only
// the render manager, drawing also a ready device.
void DefaultDrawPipelineView()
{
    // While right Ctrl is held, Up and Down move the recorded steps by a row a press.
    if (gRenderManager && KeyDown("RCtrl"))
        gRenderManager->ScrollPipelineView((KeyPressed("Down") ? 1 : 0) - (KeyPressed("Up") ? 1 : 0));
    if (RenderReady())
        gRenderManager->DrawPipelineView();
}

void DefaultPhaseTimes(float times[5])
{
    // Cleared first, so the caller reads zeros when there is no device manager.
    for (int i = 0; i < 5; ++i)
        times[i] = 0.0f;
    if (gDeviceManager)
        gDeviceManager->GetPhaseTimes(times);
}

// Copies a text cut to size - 1 characters.
void CopyCut(char* destination, int size, const char* text)
{
    // One byte is kept for the terminator: with size 4, "abcdef" becomes "abc". Null text counts
    // as empty. The size must be at least 1, and the text must not overlap the destination because
    // of the memcpy.
    const size_t n = strnlen(text ? text : "", size_t(size - 1));
    memcpy(destination, text ? text : "", n);
    destination[n] = 0;
}

// The console colour table, r, g, b in 0..255, selected by "^A".."^I".
constexpr uint8_t kConsoleColors[9][3] = {
    {239, 224, 224}, {224, 80, 32}, {239, 224, 224}, {240, 160, 64}, {239, 224, 224},
    {64, 224, 160},  {160, 160, 96}, {144, 144, 224}, {64, 144, 224},
};
// Indices into kConsoleColors. Output, plain input and the selected row use different entries that
// hold the same colour, so each can be changed alone.
enum
{
    kColorOutput = 0,
    kColorInputCompleting = 1,
    kColorInput = 2,
    kColorCandidate = 3,
    kColorSelected = 4,
    kColorDescription = 5,
};
}  // namespace

TConsoleManager* gConsoleManager = &sConsoleManager;

TLink<TOverlayMethods> gOverlay("TOverlayMethods");

// The overlay reaches the device, viewports and render manager through this table, and an entry
// can be replaced. The defaults cope with missing managers by answering zero or doing nothing.
TOverlayLink gOverlayLink = {.getDeviceSize = &DefaultDeviceSize,
                              .getViewportCount = &DefaultViewportCount,
                              .hasMainViewport = &DefaultHasMainViewport,
                              .setMainViewportCamera = &DefaultSetMainViewportCamera,
                              .keepSceneTarget = &DefaultKeepSceneTarget,
                              .setFrameClearFlags = &DefaultSetFrameClearFlags,
                              .setPipelineRecording = &DefaultSetPipelineRecording,
                              .getPipelineRecording = &DefaultGetPipelineRecording,
                              .releasePipelineView = &DefaultReleasePipelineView,
                              .drawPipelineView = &DefaultDrawPipelineView,
                              .getPhaseTimes = &DefaultPhaseTimes};

int32_t TConsoleManager::sEcho = 0;
TTexture* TConsoleManager::sTextureConsole = nullptr;
TTexture* TConsoleManager::sTextureCursor = nullptr;
// One bit for each texture already reported missing: 1 for the panel, 2 for the cursor.
int32_t TConsoleManager::sMissingReported = 0;

// The outputs are zeroed first, so a null table entry yields a size of 0 by 0.
void __GetOverlayDeviceSize(int* width, int* height)
{
    *width = *height = 0;
    if (gOverlayLink.getDeviceSize)
        gOverlayLink.getDeviceSize(width, height);
}

// The slot at write is always kept free, so N slots hold N - 1 lines. With N = 4 and an empty
// ring, three adds give count 3 and write 3; the fourth wraps write to 0, meets oldest, moves
// oldest to 1 and leaves count at 3.
template <int N, int S>
void TConsoleRing<N, S>::Add(const char* line)
{
    CopyCut(text[write], S, line);
    write = (write + 1) % N;
    if (write == oldest)
        oldest = (oldest + 1) % N;
    else
        ++count;
}
// The body of Add is in this source file, so the two sizes in use are instantiated here for code
// that only sees the header.
template struct TConsoleRing<kConsoleOutputSlots, kConsoleOutputText>;
template struct TConsoleRing<kConsoleHistorySlots, kConsoleInputText>;

// ---------------------------------------------------------------------------
// Commands and the variable

ONDA_VARIABLE(console_show, TVariableValue::Int(0), kVariableNeverSaved, "Show console.")
{
    const int on = value.GetInt();
    // A value that is not already a plain integer is stored again as one, and this pass ends
    // without calling SetShown.
    if (value.type != kValueInt || value.scalar.i != on)
    {
        SetInt(on);
        return;
    }
    gConsoleManager->SetShown(on);
}

ONDA_COMMAND(console_echo, "console input echo", "Displays the next pressed key in console.", 0)
{
    if (flag)
        return 0;
    // Arms a single echo: ProcessInput reports the next buffered key and clears the flag.
    TConsoleManager::sEcho = 1;
    return 0;
}

ONDA_COMMAND(version, "display ondarine version", "Display the ondarine engine version and build information.", 0)
{
    if (flag)
        return 0;
    if (!gCommandManager->CheckParameters(instruction, 0))
        return 0;
    gCommandManager->Print("version %s", kEngineVersion);
    return 0;
}

// ---------------------------------------------------------------------------
// The manager

TConsoleManager::TConsoleManager()
    : shown(0), toggle(nullptr), scroll(0), output(), history(), input(), firstRow(0), selectedRow(0),
      historyPosition(-1), candidates(), descriptions(), slide(0.0f), reserved(0)
{
    // The toggle reads the frame's key press and the slide steps by the frame time: once a frame.
    rateClass = 0;
    gManagerManager->AddManager("Console", "", &gConsoleManager, this);
    // As the listener, the console receives printed command output in OnCommandOutput.
    gCommandManager->SetListener(this);
}

TConsoleManager::~TConsoleManager()
{
    // Another listener may have been installed since, and that one must stay.
    if (gCommandManager && gCommandManager->GetListener() == this)
        gCommandManager->SetListener(nullptr);
    candidates.Empty();
    descriptions.Empty();
}

int TConsoleManager::InitializeManager()
{
    return 0;
}

void TConsoleManager::BeginManager()
{
    // Resets the view and selection only; the output and history rings and the input text are
    // kept.
    shown = 0;
    slide = 0.0f;
    scroll = 0;
    firstRow = selectedRow = 0;
    historyPosition = -1;
    gInputManager->RegisterInputFocus(this, 2);
    toggle = gInputManager->FindInput(TName("Tilde"));
    // A missing toggle key is fatal at start.
    if (!toggle)
        ONDA_ABORT("TConsoleManager::BeginManager", "'Tilde': undeclared input");
    gCluster->AddMethod(static_cast<TClusterMethods*>(this));
    if (gResourceManager)
        gResourceManager->AddMethod(static_cast<TResourceMethods*>(this));
    // These lines reach the output ring through the command manager. "^H" picks the eighth entry
    // of the colour table, 144, 144, 224.
    gCommandManager->Print("^Hversion %s", kEngineVersion);
    gCommandManager->Print("quick start:");
    gCommandManager->Print("   console is toggled by pressing ^H~^. key");
    gCommandManager->Print("   type ^Gcommand.list^. for the list of all commands");
    gCommandManager->Print("   type ^Gvariable.list^. for the list of all variables");
    gCommandManager->Print("   type ^Ghelp command^. for the command help");
    gCommandManager->Print("   type ^Gresource.open file^. and choose file to load");
    gCommandManager->Print("   type ^Gset device.size 800 600^. to set window size");
    gCommandManager->Print("   type ^Gaction.bind action input^. to bind action input");
}

void TConsoleManager::SetShown(int on)
{
    shown = on;
}

float TConsoleManager::GetVisibility() const
{
    // The factor is 2.5 times pi, so the slide's range of 0 to 0.2 covers a quarter sine wave: 0
    // gives 0, 0.1 gives about 0.71 and 0.2 gives 1. A negative slide is a delay during which
    // nothing is visible.
    return slide < 0.0f ? 0.0f : sinf(slide * 7.853982f);
}

void TConsoleManager::UpdateManager(float)
{
    // The step comes from the timer, not from the argument; without a timer the slide stands
    // still.
    const float step = gTimer ? gTimer->GetFrameTime() : 0.0f;
    if (toggle && toggle->IsPressed())
    {
        const int on = !shown;
        // Variable and field are set together so that they cannot disagree. The slide restarts
        // from the end it leaves, even when the key is pressed halfway through a slide.
        sVariableconsole_show.SetInt(on);
        shown = on;
        slide = on ? 0.0f : 0.2f;
    }
    if (shown)
    {
        // Both directions are clamped. With a frame time of 0.05 the console opens in four frames,
        // and from the -0.2 that OnClusterLoad sets it takes eight.
        if (slide < 0.2f)
            slide = slide + step > 0.2f ? 0.2f : slide + step;
    }
    else if (slide > 0.0f)
        slide = slide - step < 0.0f ? 0.0f : slide - step;
}

void TConsoleManager::_ResolveTextures()
{
    // A texture that no repository carries is drawn as a plain rectangle, with one error line.
    const struct
    {
        TTexture** slot;
        const char* userId;
        int32_t bit;
    } textures[2] = {{&sTextureConsole, "Texture_console", 1}, {&sTextureCursor, "Texture_cursor", 2}};
    for (const auto& t : textures)
    {
        // A texture found once is kept in its slot, so the lookup is repeated only while the slot
        // is empty.
        if (*t.slot)
            continue;
        // The texture of the repository that declared the id, whatever loaded after it.
        TTexture* texture = static_cast<TTexture*>(gCluster->FindUserIdObject(TName(t.userId), TTexture::kClusterClass));
        if (!texture)
        {
            if (!(sMissingReported & t.bit))
            {
                // The second lookup ignores the class, which tells an id that belongs to another
                // kind of object from one that does not exist.
                if (gCluster->FindUserIdObject(TName(t.userId)))
                    LogError("TConsoleManager::RenderManager", "the cluster object with user id '%s' is no texture",
                             t.userId);
                else
                    LogError("TConsoleManager::RenderManager", "unable to find cluster object with user id '%s'",
                             t.userId);
            }
            // Silences later reports only. The lookup goes on each time the console is drawn, so a
            // texture loaded later is still picked up.
            sMissingReported |= t.bit;
            continue;
        }
        *t.slot = texture;
        // The slot outlives this frame, so its address is registered with the cluster that owns
        // the texture.
        gCluster->AddCachedPointer(reinterpret_cast<void**>(t.slot));
    }
}

void TConsoleManager::RenderManager()
{
    // A closing console is still drawn until its slide is back at 0.
    if (!shown && slide == 0.0f)
        return;
    // The toggle key's character never reaches the input line.
    if (toggle && toggle->IsDown())
        gInputManager->ringWrite = gInputManager->ringRead = gInputManager->ringCount = 0;
    TOverlayCanvas* canvas = gOverlayCanvas;
    if (!canvas)
        return;
    int width = 0, height = 0;
    __GetOverlayDeviceSize(&width, &height);
    const float H = float(height);
    const float v = GetVisibility();

    canvas->SetFont("Myriad Pro", 18);
    canvas->BeginTextBatch();
    _ResolveTextures();
    const float white[4] = {1.0f, 1.0f, 1.0f, v};
    // The panel is 600 pixels square and tied to the lower left corner: on a device 768 high it
    // spans 168 to 768. The text positions below are measured from the bottom edge in the same
    // way.
    canvas->DrawImage(sTextureConsole, 0.0f, H - 600.0f, 600.0f, H, white, kOverlayImageBlended);

    float colors[9][4];
    for (int i = 0; i < 9; ++i)
    {
        // Bytes become 0 to 1, and the visibility goes into alpha so that the text fades together
        // with the panel.
        for (int c = 0; c < 3; ++c)
            colors[i][c] = kConsoleColors[i][c] / 255.0f;
        colors[i][3] = v;
    }
    canvas->SetUserColors(colors, 9);

    float y = H - 196.0f;
    // The line at age scroll is drawn lowest and greater ages climb by 20 pixels. From H - 196 up
    // to the limit at H - 540 there is room for 18 rows.
    for (int age = scroll; age < output.count && y > H - 540.0f; ++age, y -= 20.0f)
        canvas->WriteTextRect(22.0f, y, 580.0f, y + 24.0f, colors[kColorOutput], output.GetAge(age));

    const bool completing = candidates.GetCount() > 0;
    canvas->WriteTextRect(22.0f, H - 159.0f, 580.0f, H - 135.0f,
                          colors[completing ? kColorInputCompleting : kColorInput], input);

    const float t = gTimer ? float(gTimer->GetRealTime()) : 0.0f;
    // The sine is shifted to 0 to 1 and scaled by the visibility, so the cursor pulses about once
    // in 1.05 units of timer time and fades with the panel.
    const float blink[4] = {1.0f, 1.0f, 1.0f, v * (sinf(6.0f * t) + 1.0f) / 2.0f};
    // Measured while the font of the input line is still set; the smaller completion font would
    // put the cursor in the wrong place.
    const float x = 22.0f + float(canvas->GetTextWidth(input));
    canvas->DrawImage(sTextureCursor, x, H - 158.0f, x + 10.0f, H - 138.0f, blink, kOverlayImageBlended);

    if (completing)
    {
        canvas->SetFont("Myriad Pro", 16);
        float rowY = H - 123.0f;
        // Shows a window of the candidates from firstRow on; _ClampCompletionView keeps the
        // selected row inside it.
        for (int row = firstRow; row < candidates.GetCount() && row < firstRow + kConsoleCompletionRows;
             ++row, rowY += 18.0f)
        {
            canvas->WriteTextRect(30.0f, rowY, 400.0f, rowY + 22.0f,
                                  colors[row == selectedRow ? kColorSelected : kColorCandidate],
                                  candidates[row].GetData());
            // The two arrays are not assumed to be equally long.
            if (row < descriptions.GetCount())
                canvas->WriteTextRect(400.0f, rowY, 580.0f, rowY + 22.0f, colors[kColorDescription],
                                      descriptions[row].GetData());
        }
    }
    canvas->EndTextBatch();
    // The table lives on this stack frame: the font manager forgets it once the texts are drawn.
    canvas->SetUserColors(nullptr, 0);
    canvas->SetDefaultFont();
}

// ---------------------------------------------------------------------------
// Output and the input line

void TConsoleManager::OnCommandOutput(const char* text, int)
{
    output.Add(text);
    // New output brings the view back to the latest lines, wherever the user had scrolled.
    scroll = 0;
}

void TConsoleManager::_SetInput(const char* text)
{
    // Goes through a local copy, so text may point into the input line itself. Longer text is cut
    // to fit.
    char copy[kConsoleInputText];
    CopyCut(copy, sizeof(copy), text);
    memcpy(input, copy, sizeof(copy));
}

void TConsoleManager::SetInputText(const char* text)
{
    _SetInput(text);
    _RefreshCompletion();
}

void TConsoleManager::AppendInputText(const char* text)
{
    // Large enough to join the whole input line with a long addition; SetInputText then cuts the
    // result to the size of the input line.
    char line[2 * kConsoleInputText + kConsoleOutputText];
    FormatStringN(line, sizeof(line), "%s%s", input, text ? text : "");
    SetInputText(line);
}

void TConsoleManager::_RefreshCompletion()
{
    gCommandManager->Complete(input, &candidates, &descriptions);
    // The new list may be shorter than the old one, so the selection is brought back into range
    // before anything indexes with it.
    _ClampCompletionView();
}

// Moves the selection into the list first, then the window around the selection. With 30
// candidates, 10 rows and firstRow 0, selecting row 15 sets firstRow to 6, so rows 6 to 15 are
// shown with the selection last.
void TConsoleManager::_ClampCompletionView()
{
    const int count = candidates.GetCount();
    if (count == 0)
    {
        selectedRow = firstRow = 0;
        return;
    }
    if (selectedRow < 0)
        selectedRow = 0;
    if (selectedRow > count - 1)
        selectedRow = count - 1;
    if (selectedRow < firstRow)
        firstRow = selectedRow;
    if (selectedRow - firstRow >= kConsoleCompletionRows)
        firstRow = selectedRow - (kConsoleCompletionRows - 1) < 0 ? 0 : selectedRow - (kConsoleCompletionRows - 1);
    // After the list shrinks, the window is pulled back so that it ends on the last candidate. A
    // list shorter than the window makes this negative, which the next test turns into 0.
    if (firstRow > count - kConsoleCompletionRows)
        firstRow = count - kConsoleCompletionRows;
    if (firstRow < 0)
        firstRow = 0;
}

// ---------------------------------------------------------------------------
// Focus

int TConsoleManager::OnFocusGained()
{
    // Paired with the disable in OnFocusLost. ProcessInput reads keys only while buffered input is
    // in use.
    gInputManager->BufferedInputEnable();
    if (!reserved)
    {
        // Reserved on the first focus only; the flag keeps later ones from repeating it.
        candidates.Reserve(32);
        descriptions.Reserve(32);
        reserved = 1;
    }
    return 0;
}

void TConsoleManager::OnFocusLost()
{
    gInputManager->BufferedInputDisable();
    // The slide is left alone, so UpdateManager still runs the closing fade.
    shown = 0;
    sVariableconsole_show.SetInt(0);
}

void TConsoleManager::OnClusterLoad()
{
    const int viewports = gOverlayLink.getViewportCount ? gOverlayLink.getViewportCount() : 0;
    // Opens the console by itself only when the loaded cluster leaves no viewports, and not when
    // it is already open.
    if (viewports || shown)
        return;
    shown = 1;
    sVariableconsole_show.SetInt(1);
    // Starts below zero, so the console stays invisible for 0.2 of frame time before it fades in.
    slide = -0.2f;
}

// ---------------------------------------------------------------------------
// Text input

void TConsoleManager::_Echo(const TInputKeyEvent& entry)
{
    TInputBind bind{entry.modifiers & kInputModifierMask, entry.key, 0};
    const char* text = bind.ToString();
    char line[kConsoleOutputText];
    FormatStringN(line, sizeof(line), "   '%s' (copied into clipboard)", text);
    // Written to the ring directly, not through the command manager's Print, so the scroll
    // position is reset here as well.
    output.Add(line);
    scroll = 0;
    char copied[80];
    FormatStringN(copied, sizeof(copied), "%s ", text);
    __ClipboardSetText(copied);
}

void TConsoleManager::ProcessInput(float)
{
    TInputManager* im = gInputManager;
    // Tested again for every entry, because a command run below can end the console's focus and
    // with it the buffered input.
    while (im->bufferedUse > 0 && im->ringCount > 0)
    {
        // Only looks at the entry; GetBufferedInput below takes it out of the ring.
        const TInputKeyEvent& next = im->ring[im->ringRead];
        const uint32_t modifiers = next.modifiers & kInputModifierMask;
        // The echo comes before the toggle key's test, so that key can be echoed too. The entry
        // stays in the ring and is then handled as usual.
        if (sEcho)
        {
            _Echo(next);
            sEcho = 0;
        }
        // The toggle key's own character: it and the entries behind it wait.
        if (next.key == kConsoleKeyGrave && modifiers == 0)
            return;
        const TInputKeyEvent entry = *im->GetBufferedInput();
        // Key-down entries carry a key code in their third word, character entries the character.
        const uint32_t character = (entry.modifiers & kInputKeyDown) ? 0 : entry.extra;
        const int key = entry.key;
        const bool candidatesShown = candidates.GetCount() > 0;
        const int length = int(strlen(input));

        if (key == kConsoleKeyEsc)
        {
            input[0] = 0;
            historyPosition = -1;
        }
        else if (key == kConsoleKeyEnter)
        {
            char line[kConsoleInputText];
            // Commands can change the input line while they run, so a copy is recorded and
            // executed. The line is cleared only afterwards.
            memcpy(line, input, sizeof(line));
            history.Add(line);
            gCommandManager->Print("^r___________________________________________________________");
            // Passed as an argument, not as the format, so a percent sign in the line is printed
            // as it is.
            gCommandManager->Print("^G%s", line);
            gCommandManager->ExecuteLine(line);
            input[0] = 0;
            historyPosition = -1;
            scroll = 0;
        }
        else if (key == kConsoleKeyBackspace)
        {
            if (length > 0)
                input[length - 1] = 0;
        }
        else if (key == kConsoleKeyTab)
        {
            // selectedRow is a valid index here, because each refresh of the list is followed by
            // the clamp.
            if (candidatesShown)
                _SetInput(candidates[selectedRow].GetData());
        }
        else if ((key == kConsoleKeyUp || key == kConsoleKeyDown) && modifiers == 0)
        {
            const bool up = key == kConsoleKeyUp;
            // Candidates take the arrow keys before the history does. The input line has not
            // changed, so continue skips the refresh.
            if (candidatesShown)
            {
                selectedRow += up ? -1 : 1;
                _ClampCompletionView();
                continue;
            }
            if (history.count > 0)
            {
                // The position -1 means that no line is recalled. With three lines, Up gives ages
                // 0, 1, 2 and then 0 again, while Down from -1 wraps straight to 2. If the
                // recalled line has candidates, the next arrow moves among those instead.
                historyPosition += up ? 1 : -1;
                if (historyPosition > history.count - 1)
                    historyPosition = 0;
                if (historyPosition < 0)
                    historyPosition = history.count - 1;
                _SetInput(history.GetAge(historyPosition));
            }
        }
        else if (key == kConsoleKeyUp && modifiers == kInputShift)
        {
            // Scrolling stops at count - 9: with 30 lines scroll reaches 21, which leaves nine in
            // view. With fewer than ten lines it does not move.
            if (scroll <= output.count - 10)
                ++scroll;
            // The input line is unchanged, so no refresh is needed. Returning also leaves the
            // remaining entries for the next call.
            return;
        }
        else if (key == kConsoleKeyDown && modifiers == kInputShift)
        {
            if (scroll > 0)
                --scroll;
            return;
        }
        else if (key == kConsoleKeyDown && modifiers == kInputCtrl)
        {
            scroll = 0;
            return;
        }
        else if (key == kConsoleKeyV && modifiers == kInputCtrl)
        {
            const char* clip = __ClipboardGetText();
            // A paste is taken whole or not at all; the strict comparison leaves a byte for the
            // terminator.
            if (clip && length + strlen(clip) < size_t(kConsoleInputText))
                strcat(input, clip);
        }
        else if (key == kConsoleKeyC && modifiers == kInputCtrl)
        {
            __ClipboardSetText(input);
            return;
        }
        else
        {
            // The entry is already out of the ring, so a refused character is dropped. The length
            // limit keeps the last byte of the line for the terminator.
            if ((entry.modifiers & (kInputAlt | kInputCtrl | 0x10)) || length >= kConsoleInputText - 1 ||
                character == '%')
                return;
            // Key-down entries arrive here as character 0 and control characters are below 32, so
            // neither is typed. Values up to 255 fit the single byte stored.
            if (character >= 32 && character < 256)
            {
                input[length] = char(character);
                input[length + 1] = 0;
            }
        }
        // Done after each edit and not once at the end, so the next entry in this loop sees
        // candidates that match the line.
        _RefreshCompletion();
    }
}
