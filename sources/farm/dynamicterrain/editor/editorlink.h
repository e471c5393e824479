#pragma once
// The link to the external editor tool: a thread "EditorCommunication" that connects to the tool on
// the loopback address, sends it the lists of props, vegetation kinds and roads, and then about
// twice a second exchanges the 180-byte state block holding every tool setting, the status text
// and the console commands typed in the tool. The tool proves itself with the token the game wrote
// into a file only this user can read; the commands run on the main thread, and only the editor's
// and the terrain's commands without paths among their arguments.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/math/vector.h"
#include "core/system/name.h"
#include "core/system/sync.h"
#include "core/system/thread.h"
#include "farm/dynamicterrain/editor/tools.h"
#include "network/socket.h"

enum : int
{
    kEditorLinkPort = 3425,
    kEditorLinkTimeout = 512,
    kEditorLinkBlockSize = 180,
    kEditorLinkMaxCommands = 32,
    kEditorLinkMaxCommandLength = 127,
    kEditorRoadSettingsSize = 60,
};

// What the tool answers each exchange with.
constexpr uint32_t kEditorLinkReply = 0x4B4E4C45u;  // "ELNK"

struct TEditorStateBlock
{
    int32_t mode;
    int32_t roadChanged;
    int32_t layer;
    int32_t subTool;
    float offset;
    float minHeight;
    float maxHeight;
    float outer;
    float inner;
    float power;
    float spacing;
    float maxDisplacement;
    int32_t propPool;
    uint8_t unused0[4];
    float noiseAmplitude;
    float noiseFrequency;
    uint8_t color[3];
    uint8_t unused1;
    float scaleMin;
    float scaleMax;
    int32_t listSelector;
    uint32_t kindMask;
    float brightnessMin;
    float brightnessMax;
    float channelMin[3];
    float channelMax[3];
    int32_t selectedRoad;
    uint8_t road[kEditorRoadSettingsSize];

    // The tool settings the brushes read.
    TEditorToolSettings GetToolSettings() const;
};
static_assert(sizeof(TEditorStateBlock) == kEditorLinkBlockSize);
static_assert(offsetof(TEditorStateBlock, outer) == 28 && offsetof(TEditorStateBlock, inner) == 32);
static_assert(offsetof(TEditorStateBlock, propPool) == 48 && offsetof(TEditorStateBlock, noiseAmplitude) == 56);
static_assert(offsetof(TEditorStateBlock, color) == 64 && offsetof(TEditorStateBlock, scaleMin) == 68);
static_assert(offsetof(TEditorStateBlock, kindMask) == 80 && offsetof(TEditorStateBlock, channelMax) == 104);
static_assert(offsetof(TEditorStateBlock, selectedRoad) == 116 && offsetof(TEditorStateBlock, road) == 120);

// The four name lists sent after the greeting: the prop data pools, the two vegetation kind lists of
// the first terrain and the editor's roads.
void __EditorLinkLists(std::vector<std::string> lists[4]);

// The tool's answer to a status: its reply value, the block size, the commands and the block.
struct TEditorAnswer
{
    std::vector<std::string> commands;  // each cut at a NUL; longer than 127 characters: dropped
    TEditorStateBlock block;
    bool valid;  // false: the block carries a value that is not a number and is refused
};
// Reads bytes of the answer: true when all arrived.
using TEditorLinkRead = bool (*)(void* user, void* out, int length);
// Reads one answer: 0, or 1 when it is cut short or its reply value or block size is wrong.
int __ReadEditorAnswer(TEditorLinkRead read, void* user, TEditorAnswer* answer);
// Sizes and powers of a block brought into range; false for a value that is not a number.
bool __CheckEditorBlock(TEditorStateBlock* block);

class TEditorCommunicationThread : public TThread
{
public:
    // The brush values the link shares with the editor manager, guarded by the lock.
    TEditorCommunicationThread(TEditorBrushValues* brush, TCriticalSection* lock);
    ~TEditorCommunicationThread() override;

    int OnThread() override;
    // Starts the thread (when it does not run) after writing a new token file; stops and joins it.
    void StartLink();
    void StopLink();

    // One turn of the loop: connecting when needed, then one exchange.
    void Turn();

    // Main thread, each under the lock.
    int TakeCommands(std::vector<std::string>* out);
    void SetStatus(const char* text, float progress);
    // The road's settings go to the tool; the block's road-settings-changed field is cleared.
    void SelectRoad(const uint8_t settings[kEditorRoadSettingsSize]);
    // The block's road-settings-changed field, cleared.
    int TakeRoadChanged();
    // Whether a connection was made since the last call.
    bool TakeNewConnection();
    // The caller holds the lock: marks the block for sending when the brush values differ from it.
    void CompareBrush();
    TEditorStateBlock GetBlock();
    // The status text last set.
    std::string GetStatus();
    // What the tool answered: its commands are queued and a valid block becomes the link's (its
    // brush values the brush's); a road change not yet taken stays.
    void Receive(TEditorAnswer& answer);

    // Whether a command from the tool may run: one statement of the editor's or the terrain's commands,
    // split by the command manager's own tokenizer, every token a plain name (no quotes, no path).
    static bool IsAllowedCommand(const std::string& line);
    // Writes a fresh random token to the file (user-only access): 0, or 1 when it cannot.
    int WriteToken();

    // Where the tool is and where it finds the token; the pauses' factor (1: the real pauses).
    std::string host = "127.0.0.1";
    int port = kEditorLinkPort;
    std::string tokenFile = "editorlink.token";
    float pauseFactor = 1.0f;
    uint32_t token = 0;
    bool connected = false;

private:
    void _Disconnect();
    void _Pause(float seconds);
    bool _Connect();
    bool _Exchange();
    bool _SendText(const char* text, int length);

    TSocket socket;
    TEditorBrushValues* brush;
    TCriticalSection* lock;
    TEditorStateBlock block;
    int32_t localChange = 0;
    int32_t newConnection = 0;
    std::string status;
    float progress = 0.0f;
    std::vector<std::string> queue;
};
