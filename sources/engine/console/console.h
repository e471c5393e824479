#pragma once
// The developer console ("Console"): a half-transparent panel at the bottom-left corner that slides in
// and out on the "Tilde" key, shows the last lines of command output and takes one line of text input
// with history, clipboard copy and paste and a completion list. It is the command manager's output
// listener; its text input runs from the input manager's focus processing.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "engine/input/input.h"
#include "engine/system/command.h"
#include "engine/system/manager.h"
#include "engine/system/resourcemanager.h"

class TTexture;

enum
{
    kConsoleOutputSlots = 256,   // holds 255 lines: one slot stays free
    kConsoleOutputText = 128,    // at most 127 characters a line
    kConsoleHistorySlots = 32,   // holds 31 entries
    kConsoleInputText = 64,      // at most 63 characters
    kConsoleCompletionRows = 5,  // rows shown of the completion list
    kConsoleOutputRows = 18,
};

// The key indexes of the buffered input the console reads.
enum
{
    kConsoleKeyEsc = 1,
    kConsoleKeyBackspace = 14,
    kConsoleKeyTab = 15,
    kConsoleKeyEnter = 28,
    kConsoleKeyGrave = 41,
    kConsoleKeyC = 46,
    kConsoleKeyV = 47,
    kConsoleKeyUp = 142,
    kConsoleKeyDown = 150,
};

// A ring of lines that keeps one slot free: at most N - 1 lines.
template <int N, int S>
struct TConsoleRing
{
    char text[N][S];
    int32_t write = 0;
    int32_t oldest = 0;
    int32_t count = 0;

    // Stores a line (cut to S - 1 characters); the oldest one goes when the ring is full.
    void Add(const char* line);
    // The line of age a (0 = newest).
    const char* GetAge(int age) const { return text[((write - 1 - age) % N + N) % N]; }
};

class TConsoleManager : public TManager, public TInputFocus, public TClusterMethods, public TCommandMethods,
                        public TResourceMethods
{
public:
    TConsoleManager();
    ~TConsoleManager() override;

    // TManager
    int InitializeManager() override;
    void BeginManager() override;
    void UpdateManager(float step) override;
    void RenderManager() override;

    // TCommandMethods
    void OnCommandOutput(const char* text, int level) override;
    void SetInputText(const char* text) override;
    void AppendInputText(const char* text) override;

    // TInputFocus
    int WantsFocus() override { return shown; }
    int BlocksLowerLevels() override { return 1; }
    int KeepOnClusterClear() override { return 1; }
    int OnFocusGained() override;
    void OnFocusLost() override;
    void Update(float step) override { ProcessInput(step); }

    // TClusterMethods: a load that leaves no viewport opens the console after a short delay.
    void OnClusterLoad() override;

    // The text input: every queued buffered-input entry.
    void ProcessInput(float step);
    // Opens (1) or closes (0) the console, as `console.show` does (the slide is not reset).
    void SetShown(int on);
    // The visibility: a quarter sine of the slide, 0 while the slide is negative.
    float GetVisibility() const;
    void _RefreshCompletion();
    void _ClampCompletionView();

    int GetCandidateCount() const { return candidates.GetCount(); }
    const char* GetCandidate(int row) const { return candidates[row].GetData(); }
    const char* GetInputLine() const { return input; }

public:
    int32_t shown;
    TInput* toggle;
    int32_t scroll;
    TConsoleRing<kConsoleOutputSlots, kConsoleOutputText> output;
    TConsoleRing<kConsoleHistorySlots, kConsoleInputText> history;
    char input[kConsoleInputText];
    int32_t firstRow;
    int32_t selectedRow;
    int32_t historyPosition;
    TCompletionList candidates;
    TCompletionList descriptions;
    float slide;
    int32_t reserved;

    // Module state: the echo flag of `console.echo` and the two textures (resolved on first drawing,
    // forgotten when the cluster changes).
    static int32_t sEcho;
    static TTexture* sTextureConsole;
    static TTexture* sTextureCursor;
    // Bits 1 and 2: the missing console and cursor textures have been reported.
    static int32_t sMissingReported;

    // Whether the viewport manager has a viewport (installed by the render side; none: no viewport).
    static int (*hasViewport)();

private:
    void _SetInput(const char* text);
    void _Echo(const TInputKeyEvent& entry);
    void _ResolveTextures();
};

// The console (registered as "Console").
extern TConsoleManager* gConsoleManager;

// The engine version the console shows.
extern const char* const kEngineVersion;
