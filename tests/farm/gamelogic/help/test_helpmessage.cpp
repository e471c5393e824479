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
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/core_fixture.h"
#include "ogame/vegetation/instances.h"
#include "farm/gamelogic/gamesettings.h"
#include "farm/gamelogic/help/helpmessage.h"
#include "farm/gamelogic/help/helpwindow.h"
#include "farm/gamelogic/savecontext.h"
#include "ux/controls/ux.control.form.h"
#include "ux/controls/ux.control.button.h"
#include "ux/ux_fixture.h"

namespace
{
// The help window's layout, made in code: it takes no UX instance number.
TUIHelpMessage* TestWindow()
{
    static TUIHelpMessage* window = [] {
        const bool closed = gUXManager->registrationClosed;
        gUXManager->registrationClosed = true;
        static TUIHelpMessage object;
        gUXManager->registrationClosed = closed;
        return &object;
    }();
    return window;
}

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
        previousListener = gCommandManager->GetListener();
        gCommandManager->SetListener(&output);
        savedFsLocked = gFileStreamManager->locked;
        savedRoot = gFileStreamManager->root;
        // The help file's name comes from the level's (none here: ".help"); each test works in a
        // folder of its own, so tests running side by side never share it.
        ASSERT_NE(getcwd(savedDirectory, sizeof(savedDirectory)), nullptr);
        ASSERT_NE(mkdtemp(folder), nullptr);
        ASSERT_EQ(chdir(folder), 0);
        gFileStreamManager->SetRoot(".");
        BindWindow();
        HelpMessageSystem = &help;
        THelpMessageSystem::GetFileName(path, int(sizeof(path)));
        std::remove(path);
    }
    void TearDown() override
    {
        std::remove(path);
        HelpMessageSystem = previous;
        for (int i = 0; i < window->GetSlotCount(); ++i)
            window->GetSlots()[i].pControl = nullptr;
        THelpMessageSystem::pWindow = nullptr;
        UX::SetCanvas(nullptr);
        UX::SetManagerState(nullptr);
        DropGround();
        std::remove(kGroundFile);
        if (chdir(savedDirectory) == 0)
            rmdir(folder);
        gFileStreamManager->locked = savedFsLocked;
        gFileStreamManager->root = savedRoot;
        gCommandManager->SetListener(previousListener);
        CoreFixture::TearDown();
    }
    // The window on the recording canvas: a form on a 1920 x 1200 screen, the title and the text
    // label, whose font (40 units, characters half as wide) wraps long texts.
    void BindWindow()
    {
        UX::SetCanvas(&canvas);
        UX::SetManagerState(&state);
        canvas.AddFont("Arial");
        UX::TTransitionStyle* style = state.AddStyle("HelpText");
        style->aTransition[UX::kStateNormal].Font = TName("Arial");
        style->aTransition[UX::kStateNormal].FontSize = 40;
        window = TestWindow();
        UX::TControl* screen = MakeControl<UX::TControl>("Screen", 0, 0, 1920, 1200, nullptr);
        UX::TForm* form = MakeControl<UX::TForm>("Help", 0, 0, 600, 200, screen);
        UX::TLabel* text = MakeControl<UX::TLabel>("Text", 40, 60, 520, 40, form);
        text->pStyle = style;
        window->aControl[TUIHelpMessage::kForm].pControl = form;
        window->aControl[TUIHelpMessage::kTitle].pControl = MakeControl<UX::TLabel>("Title", 40, 10, 520, 40, form);
        window->aControl[TUIHelpMessage::kText].pControl = text;
        form->Hide(1);
        screen->UpdateLayout(1);
        window->OnInitialize();
    }
    template <class T>
    T* MakeControl(const char* name, float x, float y, float width, float height, UX::TControl* parent)
    {
        owned.push_back(std::make_unique<T>());
        T* control = static_cast<T*>(owned.back().get());
        control->Name = TName(name);
        control->Layout.Offset = UX::TRect{x, y, width, height};
        control->Anchors.left = x;
        control->Anchors.top = y;
        if (parent)
            parent->AddChild(control);
        return control;
    }
    UX::TControl* Control(int slot) { return window->Control(slot); }
    static std::string Key(UX::TControl* control)
    {
        const char* key = static_cast<UX::TLabel*>(control)->text.key.GetString();
        return key ? key : "";
    }
    bool Shown() const
    {
        const UX::TControl* form = window->Control(TUIHelpMessage::kForm);
        return (form->Flags & UX::kVisible) && !(form->Flags & UX::kHiding);
    }
    void Run(const char* line) { gCommandManager->ExecuteLine(line); }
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
    // The level's terrain: 128 x 128 m from the origin, flat at the given height, written by the
    // terrain's own creation and loaded.
    void MakeGround(float height)
    {
        groundHeight = height;
        TDynamicTerrain* terrain = gDynamicTerrainManager->terrains.Add();
        terrain->name.Set(kGroundFile);
        TBoundingBox box;
        box.Set(TVector(0, 0, 0, 1), TVector(128, 100, 128, 1));
        ASSERT_EQ(terrain->CreateTerrainFile(TMatrix::cIdentity, box, 4,
                                             [](void* user, int, int) { return *static_cast<float*>(user); },
                                             &groundHeight),
                  0);
        ASSERT_EQ(terrain->Load(), 0);
    }
    void DropGround()
    {
        TDynamicTerrainManager* manager = gDynamicTerrainManager;
        manager->terrains.DeleteAndFree();
        for (int i = 0; i < manager->patches.GetCount(); ++i)
            if (manager->patches[i]->pNode)
                manager->patches[i]->pNode->DeleteObject(manager->patches[i]);
        manager->patches.DeleteAndFree();
        manager->_ResetPatchBookkeeping();
    }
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
    THelpMessageSystem* previous = HelpMessageSystem;
    static constexpr const char* kGroundFile = "help.data.terrain";
    float groundHeight = 0.0f;
    uxtest::TRecordingCanvas canvas;
    uxtest::TRecordingState state;
    std::vector<std::unique_ptr<UX::TControl>> owned;
    TUIHelpMessage* window = nullptr;
    TCommandOutput output;
    TCommandMethods* previousListener = nullptr;
    char path[260] = {};
    char savedDirectory[4096] = {};
    char folder[32] = "/tmp/onda-help-XXXXXX";
    decltype(gFileStreamManager->locked) savedFsLocked{};
    TName savedRoot;
};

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
    help.Get(0).done = 1;
    help.FindNearby(TVector::cZero);
    EXPECT_EQ(help.GetNearby(), -1);
}

TEST_F(HelpTest, FirstPointInReachShowsAndIsDoneOnceLeft)
{
    help.Add(TVector(0.0f, 0.0f, 0.0f, 1.0f), TName("barn"));
    // "locaHelpText_" and 100 characters: 2,260 units of text in a label of 1,850 wrap to two lines,
    // 40 units above the first.
    const std::string longName(100, 'x');
    help.Add(TVector(2.0f, 0.0f, 0.0f, 1.0f), TName(longName.c_str()));

    Step(TVector(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(help.GetShown(), 0);
    EXPECT_TRUE(Shown());
    EXPECT_EQ(Key(Control(TUIHelpMessage::kTitle)), "locaHelpTitle_barn");
    EXPECT_EQ(Key(Control(TUIHelpMessage::kText)), "locaHelpText_barn");
    // A text of one line gets the smallest window, over the screen's width and 5 units beyond
    // each side.
    const UX::TRect& bounds = Control(TUIHelpMessage::kForm)->Layout.Offset;
    EXPECT_EQ(bounds.x, -5.0f);
    EXPECT_EQ(bounds.y, 50.0f);
    EXPECT_EQ(bounds.width, 1930.0f);
    EXPECT_EQ(bounds.height, 120.0f);
    EXPECT_EQ(Control(TUIHelpMessage::kText)->Layout.Offset.width, 1850.0f);
    EXPECT_EQ(Done(), (std::vector<int>{0, 0}));

    Step(TVector(100.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_FALSE(Shown());
    EXPECT_EQ(help.GetShown(), -1);
    EXPECT_EQ(Done(), (std::vector<int>{1, 0}));

    // A longer text: its height and a margin of 100.
    Step(TVector(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(help.GetShown(), 1);
    EXPECT_TRUE(Shown());
    EXPECT_EQ(Key(Control(TUIHelpMessage::kTitle)), "locaHelpTitle_" + longName);
    EXPECT_EQ(Control(TUIHelpMessage::kForm)->Layout.Offset.height, 140.0f);
}

TEST_F(HelpTest, LevelPointsComeFromTheSettingsRecordAndAreClamped)
{
    std::vector<uint8_t> bytes(sizeof(TGameSettings), 0);
    TGameSettings* settings = reinterpret_cast<TGameSettings*>(bytes.data());
    const THelpMessage points[2] = {{TVector(1, 2, 3, 1), TName("a"), 1}, {TVector(4, 5, 6, 1), TName("b"), 7}};
    const int32_t two = 2;
    memcpy(&bytes[832], &two, 4);
    memcpy(&bytes[836], points, sizeof(points));
    help.Initialize(settings);
    ASSERT_EQ(help.GetCount(), 2);
    EXPECT_EQ(help.Get(1).Name, TName("b"));
    EXPECT_EQ(help.Get(1).position.z, 6.0f);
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
    EXPECT_EQ(stream.GetSize(), 16);

    help.ResetDone();
    help.Get(1).done = 1;
    stream.Seek(0, 0);
    TGameSaveContext load(&stream, kGameSaveVersion, 0);
    ASSERT_EQ(help.OnLoadGame(&load), 0);
    EXPECT_EQ(Done(), (std::vector<int>{1, 0, 1, 0, 1}));

    stream.Seek(0, 0);
    TGameSaveContext old(&stream, 8, 0);
    ASSERT_EQ(help.OnLoadGame(&old), 0);
    EXPECT_EQ(Done(), (std::vector<int>{0, 0, 0, 0, 0}));

    // Four names promised, three there.
    stream.Seek(0, 0);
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
    MakeGround(12.5f);
    // The break after "3,4" is a single CR; the one after "most" is LF LF, one break; the LF
    // after "pond" leaves an empty line before the CR. "far" lies beyond the terrain.
    WriteFile(path, "21.5,22.5,barn\r\n3,4\r7,8,silo,extra,more,most\n\n9,10,pond\n\n\r500,500,far\n");
    TLogCapture log;
    ASSERT_EQ(help.Load(path), 0);
    ASSERT_EQ(help.GetCount(), 4);
    EXPECT_EQ(help.Get(0).Name, TName("barn"));
    EXPECT_EQ(help.Get(0).position.x, 21.5f);
    EXPECT_NEAR(help.Get(0).position.y, 12.5f, 0.01f);
    EXPECT_EQ(help.Get(0).position.z, 22.5f);
    EXPECT_EQ(help.Get(0).position.w, 1.0f);
    EXPECT_EQ(help.Get(1).Name, TName("silo"));
    EXPECT_EQ(help.Get(2).Name, TName("pond"));
    EXPECT_NEAR(help.Get(2).position.y, 12.5f, 0.01f);
    EXPECT_EQ(help.Get(3).position.y, 0.0f);
    EXPECT_EQ(log.Count("THelpMessageSystem::Load(): error: help message expects 3 parameters (x,z,name)"), 2);

    std::remove(path);
    EXPECT_EQ(help.Load(path), 1);
    EXPECT_EQ(help.GetCount(), 0);
}

TEST_F(HelpTest, ShowAndHideCommandsSetEveryDoneFlag)
{
    help.Add(TVector::cZero, TName("a"));
    help.Add(TVector::cZero, TName("b"));
    Run("help.messages.hide");
    EXPECT_EQ(Done(), (std::vector<int>{1, 1}));
    Run("help.messages.show");
    EXPECT_EQ(Done(), (std::vector<int>{0, 0}));
}

TEST_F(HelpTest, EditorCommandsActOnlyAfterTheAccessCode)
{
    LookAtGround(1);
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
    EXPECT_EQ(help.Get(0).position.y, 4.0f);
    EXPECT_EQ(output.lines.back(), "'barn' added");
    Run("help.editor.add silo");
    EXPECT_EQ(ReadFile(path), "12.35,-7.89,barn\n12.35,-7.89,silo\n");

    // The file holds what the editor wrote; reloading reads it back.
    Run("help.editor.reload");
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
    settings->pHelpMarker = reinterpret_cast<TPropData*>(settings);
    // The marker's render description: one mesh (drawn in white; its data is the GPU's side).
    TPropDataRender marker{};
    TMesh mesh;
    mesh.pNode = MakeNode("markerMesh");
    marker.meshCount = 1;
    marker.aMesh[0] = &mesh;
    marker.local[0] = TMatrix::cIdentity;
    settings->pHelpMarkerRender = &marker;
    mesh.settings.vector[4] = TVector(0.0f, 0.0f, 0.0f, 0.0f);  // not yet painted by a draw
    help.Add(TVector(4.0f, 5.0f, 6.0f, 1.0f), TName("b"));
    help.Get(0).done = 1;
    help.RenderWithShader(nullptr);
    EXPECT_EQ(mesh.settings.vector[4].x, 0.0f) << "no marker over a point already shown";
    help.Add(TVector(1.0f, 2.0f, 3.0f, 1.0f), TName("a"));
    help.RenderWithShader(nullptr);
    EXPECT_EQ(mesh.settings.vector[4].x, 1.0f) << "a marker over the point still to show";
    settings->pHelpMarkerRender = nullptr;
}

// A level's cluster clear takes the markers out of its queue for good: the queue goes with the
// cluster, and the next level's set-up must not unlink them from it again.
TEST_F(HelpTest, TheClusterClearLeavesTheLevelsQueueBehind)
{
    auto queue = std::make_unique<TRenderQueue>();
    help.SetRenderQueue(queue.get());
    ASSERT_EQ(queue->lObject.pFirst, &help);
    help.OnClusterClear();
    EXPECT_EQ(queue->lObject.pFirst, nullptr);
    EXPECT_EQ(help.GetRenderQueue(), nullptr);
    queue.reset();
    help.Initialize(nullptr);
}
