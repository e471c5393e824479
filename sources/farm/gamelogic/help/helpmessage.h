#pragma once
// Help points: spots of the level that explain something the first time the camera comes within
// 5 m. A marker spins above every point still to show; the help window shows the point in reach;
// leaving it marks it done. Done points are saved with the game. The editor (opened with an access
// code) adds points where the camera looks and appends them to the level's "%s.help" file.
//
// FindNearby runs on the update worker while the main thread renders: it reads the camera and the
// done flags and writes only the nearby index. Everything else runs on the main thread.

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/math/geometry.h"
#include "core/math/vector.h"
#include "core/system/name.h"
#include "engine/render/renderscene.h"

class TGameSaveContext;
class TGameSettings;

enum
{
    kHelpSettingsCountOffset = 832,
    kHelpSettingsRecordOffset = 836,
    kHelpSettingsMaxPoints = 1024,
    kHelpFirstSaveVersion = 9,
};

// 24-byte record, as the level settings store it.
struct THelpMessage
{
    TVector position;  // w = 1
    TName Name;
    int32_t done;
};
static_assert(sizeof(THelpMessage) == 24);
static_assert(offsetof(THelpMessage, Name) == 16);
static_assert(offsetof(THelpMessage, done) == 20);

class TUIHelpMessage;

class THelpMessageSystem : public TRenderObject
{
public:
    THelpMessageSystem();
    ~THelpMessageSystem() override;

    // The level's points from the settings record (count at byte 832, records from 836), all to
    // show; attaches the system to the "Normal" render queue.
    void Initialize(TGameSettings* settings);
    // The level's cluster is cleared: the markers leave its queue and forget it (the queue goes with
    // the cluster, so the next Initialize must not unlink them from it).
    void OnClusterClear() { SetRenderQueue(nullptr); }
    // The first point still to show within 5 m of the camera (-1 when none).
    void FindNearby();
    void FindNearby(const TVector& camera);
    // Opens the window on the point in reach, or marks the shown point done once it is left.
    void Update(float dt);
    void ResetDone();
    void MarkAllDone();
    void Add(const TVector& position, TName name);
    // 0 read, 1 when the file cannot be opened (the array is empty then).
    int Load(const char* path);
    int Reload();
    // The level's help file: "<level repository>.help".
    static void GetFileName(char* buffer, int size);
    int OnSaveGame(TGameSaveContext* context);
    int OnLoadGame(TGameSaveContext* context);
    // help.editor.add: a point where the screen centre looks, appended to the level's file.
    void EditorAdd(const char* name);

    // Render operations: the markers; the editor labels.
    void RenderWithShader(TShader* shader) override;
    int Render() override;
    const TBoundingBox& GetBoundingBox() override;
    void RenderEditorLabels();

    int GetCount() const { return int(aHelpMessage.size()); }
    THelpMessage& Get(int i) { return aHelpMessage[size_t(i)]; }
    int GetNearby() const { return nearby.load(std::memory_order_acquire); }
    int GetShown() const { return shown; }

    // The help window's layout (bound when the UI repository loads).
    static TUIHelpMessage* pWindow;

    std::vector<THelpMessage> aHelpMessage;
    int32_t editor;
    std::atomic<int32_t> nearby;
    int32_t shown;
    float time;
};

// The help system's one object (tests may put another in its place for a while).
extern THelpMessageSystem* HelpMessageSystem;
