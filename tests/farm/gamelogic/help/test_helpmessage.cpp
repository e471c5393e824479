// Help points: reach and the help window, the level's points, done flags in saved games, the
// help file and the editor commands.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/stream/stream.h"
#include "engine/render/mesh.h"
#include "farm/gamelogic/core_fixture.h"
#include "ogame/vegetation/instances.h"
#include "farm/gamelogic/gamesettings.h"
#include "farm/gamelogic/help/helpmessage.h"
#include "farm/gamelogic/savecontext.h"

namespace
{
// Drives the help point system through its public calls and console commands and checks what
// reaches the window, the log, the save stream and the help file. A recording window keeps the
// last texts, placement and visibility, so the tests can read back what a player would see. The
// fixture points the global window, command listener, file root and help system at its own
// objects, and puts them back afterwards. In most play-like steps a search for the nearest point
// comes first and the update that shows or hides the window second.
class TWindow : public THelpWindowSeam
{
public:
    float SetTexts(const char* titleKey, const char* textKey) override
    {
        title = titleKey;
        text = textKey;
        return textHeight;
    }
    float GetScreenWidth() override { return 1280.0f; }
    void Place(float px, float py, float w, float h) override
    {
        x = px;
        y = py;
        width = w;
        height = h;
    }
    void Show() override { visible = true; }
    void Hide() override { visible = false; }
    void DrawLabel3D(const TVector& at, const char* label) override { labels.push_back(label); }

    float textHeight = 0.0f;
    std::string title, text;
    float x = 0, y = 0, width = 0, height = 0;
    bool visible = false;
    std::vector<std::string> labels;
};

// A file that cannot be opened gives an empty string, the same result as an empty file.
std::string ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const char* path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}
}  // namespace

class HelpTest : public CoreFixture
{
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        previousWindow = THelpMessageSystem::pWindow;
        // The window pointer is static and outlives a test, so TearDown must restore it before the
        // fixture's window is destroyed.
        THelpMessageSystem::pWindow = &window;
        previousListener = gCommandManager->GetListener();
        gCommandManager->SetListener(&output);
        savedFsLocked = gFileStreamManager->locked;
        savedRoot = gFileStreamManager->root;
        // The help file's name comes from the level's (none here: ".help"); each test works in a
        // folder of its own, so tests running side by side never share it.
        ASSERT_NE(getcwd(savedDirectory, sizeof(savedDirectory)), nullptr);
        // mkdtemp replaces the X's in place, so from here on the member holds the real folder name
        // that TearDown removes.
        ASSERT_NE(mkdtemp(folder), nullptr);
        ASSERT_EQ(chdir(folder), 0);
        // With "." as root, the file manager works in the folder just entered, the same place
        // where ReadFile and WriteFile open the path directly.
        gFileStreamManager->SetRoot(".");
        HelpMessageSystem = &help;
        THelpMessageSystem::GetFileName(path, int(sizeof(path)));
        std::remove(path);
    }
    void TearDown() override
    {
        // The file goes first, while the test's folder is still the current one: rmdir takes only
        // an empty folder.
        std::remove(path);
        if (chdir(savedDirectory) == 0)
            rmdir(folder);
        gFileStreamManager->locked = savedFsLocked;
        gFileStreamManager->root = savedRoot;
        HelpMessageSystem = previous;
        gCommandManager->SetListener(previousListener);
        THelpMessageSystem::pWindow = previousWindow;
        CoreFixture::TearDown();
    }
    void Run(const char* line) { gCommandManager->ExecuteLine(line); }
    // One frame of help: FindNearby picks the point for this camera position, then Update acts on
    // that choice. In the other order the window would follow the previous position.
    void Step(const TVector& camera)
    {
        help.FindNearby(camera);
        help.Update(0.016f);
    }
    std::vector<int> Done()
    {
        std::vector<int> done;
        for (int i = 0; i < help.GetCount(); ++i)
            done.push_back(help.Get(i).done);
        return done;
    }
    // Sets up what the editor's add command needs: a current camera and a ray result. With 0 hits
    // the camera looks at nothing, with 1 it sees the point below.
    void LookAtGround(int hits)
    {
        TNode* node = MakeNode("cameraNode", TVector(10.0f, 20.0f, 30.0f, 1.0f));
        TCamera* camera = Make<TCamera>("camera", node);
        gCameraManager->SetCamera(camera);
        gCameraManager->SetRenderCamera(camera);
        // The ground the camera looks at: the physics scene's.
        dynamics.rayHits = hits;
        dynamics.rayHit.point = TVector(12.345f, 4.0f, -7.891f, 1.0f);
    }

    THelpMessageSystem help;
    // Taken when the fixture is constructed, before SetUp points the global at the test's own
    // system.
    THelpMessageSystem* previous = HelpMessageSystem;
    THelpWindowSeam* previousWindow = nullptr;
    TWindow window;
    TCommandOutput output;
    TCommandMethods* previousListener = nullptr;
    char path[260] = {};
    char savedDirectory[4096] = {};
    char folder[32] = "/tmp/onda-help-XXXXXX";
    decltype(gFileStreamManager->locked) savedFsLocked{};
    TName savedRoot;
};

// The point (3,4,0) lies exactly 5 away (9 + 16 = 25), so it is out of reach only if height
// counts; on the ground plane alone it would be 3 away.
TEST_F(HelpTest, ReachIsStrictlyBelowFiveMetresInThreeDimensions)
{
    help.Add(TVector(0.0f, 0.0f, 0.0f, 1.0f), TName("barn"));
    struct Case
    {
        TVector camera;
        int nearby;
    } cases[] = {
        {TVector(4.99f, 0.0f, 0.0f, 1.0f), 0},
        {TVector(5.0f, 0.0f, 0.0f, 1.0f), -1},
        {TVector(0.0f, 4.99f, 0.0f, 1.0f), 0},
        {TVector(3.0f, 4.0f, 0.0f, 1.0f), -1},
    };
    for (const Case& c : cases)
    {
        help.FindNearby(c.camera);
        EXPECT_EQ(help.GetNearby(), c.nearby) << c.camera.x << "," << c.camera.y;
    }
    // The camera now stands on the point itself, so only the done flag can keep it from being
    // found.
    help.Get(0).done = 1;
    help.FindNearby(TVector::cZero);
    EXPECT_EQ(help.GetNearby(), -1);
}

TEST_F(HelpTest, FirstPointInReachShowsAndIsDoneOnceLeft)
{
    help.Add(TVector(0.0f, 0.0f, 0.0f, 1.0f), TName("barn"));
    help.Add(TVector(2.0f, 0.0f, 0.0f, 1.0f), TName("silo"));
    window.textHeight = 64.0f;

    // The camera is 1 away from both points, so the order of adding decides: barn, index 0, is
    // shown.
    Step(TVector(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(help.GetShown(), 0);
    EXPECT_TRUE(window.visible);
    EXPECT_EQ(window.title, "locaHelpTitle_barn");
    EXPECT_EQ(window.text, "locaHelpText_barn");
    // The window overlaps the screen by 5 on either side: x is -5 and the width 1280 + 10 = 1290.
    // The height is the text's 64 plus 100.
    EXPECT_EQ(window.x, -5.0f);
    EXPECT_EQ(window.y, 50.0f);
    EXPECT_EQ(window.width, 1290.0f);
    EXPECT_EQ(window.height, 164.0f);
    // Showing a point does not mark it done yet; that happens when the player leaves it.
    EXPECT_EQ(Done(), (std::vector<int>{0, 0}));

    Step(TVector(100.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_FALSE(window.visible);
    EXPECT_EQ(help.GetShown(), -1);
    EXPECT_EQ(Done(), (std::vector<int>{1, 0}));

    // A short text still gets the smallest window.
    window.textHeight = 5.0f;
    // Same position as before, but barn is done now, so the search passes on to silo.
    Step(TVector(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(help.GetShown(), 1);
    EXPECT_EQ(window.title, "locaHelpTitle_silo");
    // 5 + 100 would give 105, which is raised to the minimum of 120.
    EXPECT_EQ(window.height, 120.0f);
}

TEST_F(HelpTest, LevelPointsComeFromTheSettingsRecordAndAreClamped)
{
    std::vector<uint8_t> bytes(sizeof(TGameSettings), 0);
    TGameSettings* settings = reinterpret_cast<TGameSettings*>(bytes.data());
    const THelpMessage points[2] = {{TVector(1, 2, 3, 1), TName("a"), 1}, {TVector(4, 5, 6, 1), TName("b"), 7}};
    const int32_t two = 2;
    // The count and the points are written at fixed byte offsets, 832 and 836, so this also pins
    // the record's layout: moving either field breaks the test.
    memcpy(&bytes[832], &two, 4);
    memcpy(&bytes[836], points, sizeof(points));
    help.Initialize(settings);
    ASSERT_EQ(help.GetCount(), 2);
    EXPECT_EQ(help.Get(1).Name, TName("b"));
    EXPECT_EQ(help.Get(1).position.z, 6.0f);
    // The record held done values 1 and 7; a freshly initialized level starts with both cleared.
    EXPECT_EQ(Done(), (std::vector<int>{0, 0}));

    TLogCapture log;
    const int32_t tooMany = 5000;
    memcpy(&bytes[832], &tooMany, 4);
    help.Initialize(settings);
    EXPECT_EQ(help.GetCount(), 1024);
    EXPECT_TRUE(log.Contains("THelpMessageSystem::Initialize(): warning: help point count 5000 clamped to 0..1024"));
}

TEST_F(HelpTest, DonePointsSurviveSaveAndLoad)
{
    const char* names[] = {"a", "b", "c", "d", "e"};
    for (const char* n : names)
        help.Add(TVector::cZero, TName(n));
    help.Get(0).done = help.Get(2).done = help.Get(4).done = 1;

    TMemoryStream stream;
    TGameSaveContext save(&stream, kGameSaveVersion, 1);
    ASSERT_EQ(help.OnSaveGame(&save), 0);
    // A 4-byte count and three 4-byte names: only the done points a, c and e are saved, by name.
    EXPECT_EQ(stream.GetSize(), 16);

    // The flags are set to the opposite pattern, so loading has to clear b as well as set a, c and
    // e.
    help.ResetDone();
    help.Get(1).done = 1;
    stream.Seek(0, 0);
    TGameSaveContext load(&stream, kGameSaveVersion, 0);
    ASSERT_EQ(help.OnLoadGame(&load), 0);
    EXPECT_EQ(Done(), (std::vector<int>{1, 0, 1, 0, 1}));

    stream.Seek(0, 0);
    // For save version 8 the names in the stream are not applied, and loading leaves every flag
    // cleared.
    TGameSaveContext old(&stream, 8, 0);
    ASSERT_EQ(help.OnLoadGame(&old), 0);
    EXPECT_EQ(Done(), (std::vector<int>{0, 0, 0, 0, 0}));

    // Four names promised, three there.
    stream.Seek(0, 0);
    // Only the count at the start is overwritten, 3 becoming 4; the three names after it stay, so
    // the fourth read runs past the end.
    const int32_t four = 4;
    stream.Write(&four, 4);
    stream.Seek(0, 0);
    TLogCapture log;
    TGameSaveContext shortLoad(&stream, kGameSaveVersion, 0);
    EXPECT_EQ(help.OnLoadGame(&shortLoad), 1);
    EXPECT_EQ(shortLoad.GetError(), kSaveErrorShortRead);
    EXPECT_TRUE(log.Contains("THelpMessageSystem::OnLoadGame(): error: load context read error (name)"));
}

TEST_F(HelpTest, HelpFileLinesAreReadAndMalformedOnesSkipped)
{
    // A help file line carries x, z and name only, so the height has to come from the terrain.
    FlatTerrain(12.5f);
    // The break after "3,4" is a single CR; the one after "most" is LF LF, one break; the LF
    // after "pond" leaves an empty line before the CR.
    WriteFile(path, "1.5,2.5,barn\r\n3,4\r7,8,silo,extra,more,most\n\n9,10,pond\n\n\r");
    TLogCapture log;
    ASSERT_EQ(help.Load(path), 0);
    ASSERT_EQ(help.GetCount(), 3);
    EXPECT_EQ(help.Get(0).Name, TName("barn"));
    EXPECT_EQ(help.Get(0).position.x, 1.5f);
    EXPECT_NEAR(help.Get(0).position.y, 12.5f, 1e-3f) << "the terrain's height";
    EXPECT_EQ(help.Get(0).position.z, 2.5f);
    EXPECT_EQ(help.Get(0).position.w, 1.0f);
    EXPECT_EQ(help.Get(1).Name, TName("silo"));
    EXPECT_EQ(help.Get(2).Name, TName("pond"));
    // One error is for "3,4", which has two values, the other for the empty line after pond. The
    // surplus values after silo are ignored without an error.
    EXPECT_EQ(log.Count("THelpMessageSystem::Load(): error: help message expects 3 parameters (x,z,name)"), 2);

    // Without terrain the points are still loaded, at height 0.
    gDynamicTerrainManager->terrains.DeleteAndFree();
    ASSERT_EQ(help.Load(path), 0);
    EXPECT_EQ(help.Get(0).position.y, 0.0f);

    std::remove(path);
    // A missing file fails the load and also empties the list, so the points loaded before do not
    // remain.
    EXPECT_EQ(help.Load(path), 1);
    EXPECT_EQ(help.GetCount(), 0);
}

TEST_F(HelpTest, ShowAndHideCommandsSetEveryDoneFlag)
{
    help.Add(TVector::cZero, TName("a"));
    help.Add(TVector::cZero, TName("b"));
    // Hiding removes no points: it marks them done, and show clears the flags again.
    Run("help.messages.hide");
    EXPECT_EQ(Done(), (std::vector<int>{1, 1}));
    Run("help.messages.show");
    EXPECT_EQ(Done(), (std::vector<int>{0, 0}));
}

TEST_F(HelpTest, EditorCommandsActOnlyAfterTheAccessCode)
{
    LookAtGround(1);
    // Three ways of staying locked: no start at all, a wrong code, and the right code followed by
    // an extra word. The adds are ignored silently, with neither an error nor a line of output.
    Run("help.editor.add barn");
    Run("help.editor.start wrong");
    Run("help.editor.add barn");
    Run("help.editor.start tarq7zu# extra");
    Run("help.editor.add barn");
    EXPECT_EQ(help.GetCount(), 0);
    EXPECT_TRUE(output.errors.empty());
    EXPECT_TRUE(output.lines.empty());

    Run("help.editor.start tarq7zu#");
    EXPECT_EQ(help.editor, 1);
    Run("help.editor.add");
    EXPECT_EQ(output.errors.back(), "command does not take 0 parameters (at least 1 expected)");

    Run("help.editor.add barn");
    ASSERT_EQ(help.GetCount(), 1);
    EXPECT_EQ(help.Get(0).Name, TName("barn"));
    // The new point takes its height straight from the ray hit, not from the terrain.
    EXPECT_EQ(help.Get(0).position.y, 4.0f);
    EXPECT_EQ(output.lines.back(), "'barn' added");
    Run("help.editor.add silo");
    // Each add leaves the file with all points so far. Coordinates are rounded to two decimals,
    // 12.345 to 12.35 and -7.891 to -7.89, and the height is left out.
    EXPECT_EQ(ReadFile(path), "12.35,-7.89,barn\n12.35,-7.89,silo\n");

    // The file holds what the editor wrote; reloading reads it back.
    Run("help.editor.reload");
    // Still 2 and not 4: reloading replaces the list instead of appending to it.
    EXPECT_EQ(help.GetCount(), 2);
    EXPECT_EQ(help.Get(1).Name, TName("silo"));
}

TEST_F(HelpTest, EditorAddLookingAtTheSkyAddsNothing)
{
    LookAtGround(0);
    Run("help.editor.start tarq7zu#");
    Run("help.editor.add barn");
    EXPECT_EQ(output.errors.back(), "no collision");
    EXPECT_EQ(help.GetCount(), 0);
    EXPECT_EQ(ReadFile(path), "");
}

TEST_F(HelpTest, MarkersSpinAboveThePointsStillToShow)
{
    TGameSettings* settings = m->aGameSettings.Add();
    memset(static_cast<void*>(settings), 0, sizeof(TGameSettings));
    // The record's own address merely fills the pointer; it is no real prop, so nothing may be
    // read through it here. The mesh comes from the render description below.
    settings->pHelpMarker = reinterpret_cast<TPropData*>(settings);
    // The marker's render description: one mesh (drawn in white; its data is the GPU's side).
    TPropDataRender marker{};
    TMesh mesh;
    mesh.pNode = MakeNode("markerMesh");
    marker.meshCount = 1;
    marker.aMesh[0] = &mesh;
    marker.local[0] = TMatrix::cIdentity;
    settings->pHelpMarkerRender = &marker;
    help.Add(TVector(4.0f, 5.0f, 6.0f, 1.0f), TName("b"));
    help.Get(0).done = 1;
    help.RenderWithShader(nullptr);
    EXPECT_EQ(mesh.settings.vector[4].x, 0.0f) << "no marker over a point already shown";
    help.Add(TVector(1.0f, 2.0f, 3.0f, 1.0f), TName("a"));
    help.RenderWithShader(nullptr);
    // The value is 1, the x of the second point, and not 4, the x of the one already done.
    EXPECT_EQ(mesh.settings.vector[4].x, 1.0f) << "a marker over the point still to show";
    // The marker is a local of this test while the settings record belongs to the manager, so the
    // pointer must not outlast it.
    settings->pHelpMarkerRender = nullptr;
}

// A level's cluster clear takes the markers out of its queue for good: the queue goes with the
// cluster, and the next level's set-up must not unlink them from it again.
TEST_F(HelpTest, TheClusterClearLeavesTheLevelsQueueBehind)
{
    // Held by pointer so that the test can destroy the queue before the help system is set up
    // again.
    auto queue = std::make_unique<TRenderQueue>();
    help.SetRenderQueue(queue.get());
    ASSERT_EQ(queue->lObject.pFirst, &help);
    help.OnClusterClear();
    EXPECT_EQ(queue->lObject.pFirst, nullptr);
    EXPECT_EQ(help.GetRenderQueue(), nullptr);
    queue.reset();
    // The queue is already freed here. Had the help system kept its link, this set-up would unlink
    // itself from dead memory; the step has no check beyond getting through.
    help.Initialize(nullptr);
}
