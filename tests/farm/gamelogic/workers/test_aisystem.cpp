// The hired-worker system in the game around it: hiring and dismissal on the game's message dialog,
// laying out and deleting fields with the administration view's pointer buttons, renaming, picking,
// the save chunk and the field poles.
#include <memory>

#include "core/stream/stream.h"
#include "core/system/namemanager.h"
#include "engine/system/command.h"
#include "engine/system/log_capture.h"
#include "engine/render/renderscene.h"
#include "engine/render/mesh.h"
#include "ogame/vegetation/instances.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/menus/menu_fixture.h"
#include "farm/gamelogic/savecontext.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/workers/workers_fixture.h"

namespace
{
struct SystemTest : menutest::MenuTest
{
    TRecordingServices world;
    TAISystem& s = *gAISystem;
    void SetUp() override
    {
        MenuTest::SetUp();
        gUIMain.menuScreen = 0;  // the running game
        s.Reset();
    }
    void TearDown() override
    {
        s.Reset();
        MenuTest::TearDown();
    }

    // The key of the dialog's text, when it is open.
    TName Shown() const
    {
        return dialog->IsOpen() ? static_cast<UX::TLabel*>(dialog->Control(TUIMessageDialog::kText))->text.key : TName();
    }
    TAIAgent* Hire()
    {
        s.ConfirmHire();
        if (!dialog->IsOpen())
            return nullptr;
        dialog->OnOK(nullptr, nullptr);
        return s.AgentAt(s.AgentCount() - 1);
    }
    // The dismissal asked and answered yes; a message without a question stays open.
    void Dismiss(TAIAgent* agent)
    {
        s.ConfirmDismiss(agent);
        if (dialog->IsOpen() && dialog->currentType == kDialogQuestion)
            dialog->OnOK(nullptr, nullptr);
    }
    void Retype(const char16_t* text)
    {
        while (Input()->GetLength() > 0)
            Input()->DeleteChar(1);
        Type(text);
    }
    // One frame of the pointer at (x, z) with buttons pressed (1 left, 2 right, 4 middle).
    void Click(int buttons, float x, float z)
    {
        world.Press(buttons, x, z);
        s.HandleAdminInput();
        world.Release();
    }
    // The owned plot's "create field" command.
    void CreateField()
    {
        world.ShowOwnedLand();
        s.BeginFieldCreation();
    }
    TAIField* LayOut(std::initializer_list<std::pair<float, float>> corners)
    {
        CreateField();
        for (const auto& c : corners)
            Click(1, c.first, c.second);
        TAIField* field = s.newField;
        Click(2, 0, 0);
        return field;
    }
    static int NameNumber(TAIAgent* a)
    {
        for (int n = 0; n < 16; ++n)
        {
            char key[32];
            std::snprintf(key, sizeof(key), "locaWorkerName%d", n);
            if (a->Name == TName(key))
                return n;
        }
        return -1;
    }
};
}  // namespace

TEST_F(SystemTest, HiringNamesSlotsAndIds)
{
    TAIAgent* a = Hire();
    TAIAgent* b = Hire();
    TAIAgent* c = Hire();
    ASSERT_TRUE(a && b && c);
    s.ConfirmHire();
    EXPECT_EQ(Shown(), TName("locConfirmAddAgentText"));
    EXPECT_EQ(dialog->currentType, kDialogQuestion);
    dialog->OnCancel(nullptr, nullptr);
    EXPECT_EQ(s.AgentCount(), 3);
    EXPECT_EQ(NameNumber(a), 0);
    EXPECT_EQ(NameNumber(c), 2);
    EXPECT_EQ(c->aid, 2);
    EXPECT_FLOAT_EQ(world.Counter("general.hireworker"), 3.0f);
    Dismiss(b);
    Dismiss(a);
    // The slot freed last, name 0 and the lowest free id.
    TAIAgent* d = Hire();
    EXPECT_EQ(s.AgentSlot(d), 0);
    EXPECT_EQ(NameNumber(d), 0);
    EXPECT_EQ(d->aid, 0);
    TAIAgent* e = Hire();
    EXPECT_EQ(s.AgentSlot(e), 1);
    EXPECT_EQ(e->aid, 1);
    EXPECT_EQ(s.AgentCount(), 3);
    while (s.AgentCount() < 16)
        ASSERT_NE(Hire(), nullptr);
    EXPECT_EQ(Hire(), nullptr);  // the 17th gets no dialog
    EXPECT_EQ(s.AgentCount(), 16);
}

TEST_F(SystemTest, Dismissal)
{
    TAIAgent* a = Hire();
    world.money = 2499.0f;
    Dismiss(a);
    EXPECT_EQ(Shown(), TName("locNotEnoughtMoneyCaptionDeleteAgent"));
    EXPECT_EQ(dialog->currentType, kDialogMessage);
    dialog->OnOK(nullptr, nullptr);
    EXPECT_EQ(s.AgentCount(), 1);
    EXPECT_EQ(world.money, 2499.0f);

    world.money = 3000.0f;
    world.SetCounter("general.fireworkers", 19.0f);
    // Its trail goes back to the field unfinished.
    TAIField* field = s.AddField();
    SetCorners(*field, {{0, 0}, {100, 0}, {100, 20}, {0, 20}});
    ASSERT_EQ(field->BuildRows(), 0);
    a->SetField(field);
    a->tid = field->CreateTrailAtRow(a->aid, 0, 1, 0, 0, 1.0f);
    world.Select(a);
    Dismiss(a);
    EXPECT_EQ(world.money, 500.0f);
    EXPECT_EQ(s.AgentCount(), 0);
    EXPECT_EQ(field->aTrail[0].owner, -1);
    EXPECT_EQ(field->aRow[0].owner, -1);
    EXPECT_EQ(field->aRow[0].progress[0], 0);
    EXPECT_FLOAT_EQ(world.Counter("general.fireworkers"), 20.0f);
    EXPECT_EQ(AdminSystem.panelKind, kAdminPanelNone) << "the panel let go of the dismissed worker";
    TAIAgent* b = Hire();
    Dismiss(b);
    EXPECT_FLOAT_EQ(world.Counter("general.fireworkers"), 20.0f);
}

// A level whose achievements count neither hiring nor dismissals (the demo farm counts hiring only):
// a worker is hired and dismissed as anywhere, and the missing counters are no error.
TEST_F(SystemTest, ALevelWithoutTheWorkerCountersHiresAndDismissesQuietly)
{
    for (const char* counter : {"general.hireworker", "general.fireworkers"})
        gAchievementSystem.counters.Remove(TName(counter));
    TLogCapture log;
    TAIAgent* a = Hire();
    ASSERT_EQ(s.AgentCount(), 1);
    world.money = 3000.0f;
    Dismiss(a);
    EXPECT_EQ(s.AgentCount(), 0);
    EXPECT_EQ(world.money, 500.0f);
    EXPECT_FALSE(log.Contains("'general.hireworker': undefined achievement counter"));
    EXPECT_FALSE(log.Contains("'general.fireworkers': undefined achievement counter"));
}

// A worker dismissed while a second question about it waits is not dismissed (nor paid for) twice.
TEST_F(SystemTest, ASecondDismissalOfTheSameWorkerPaysNothing)
{
    TAIAgent* a = Hire();
    Hire();
    world.money = 6000.0f;
    s.ConfirmDismiss(a);
    s.ConfirmDismiss(a);  // waits in the dialog's queue
    dialog->OnOK(nullptr, nullptr);
    ASSERT_EQ(s.AgentCount(), 1);
    EXPECT_EQ(world.money, 3500.0f);
    Frame();
    ASSERT_TRUE(dialog->IsOpen());
    dialog->OnOK(nullptr, nullptr);
    EXPECT_EQ(s.AgentCount(), 1);
    EXPECT_EQ(world.money, 3500.0f);
}

TEST_F(SystemTest, LayingOutFields)
{
    world.SetOwned(0);
    CreateField();
    Click(1, 0, 0);
    EXPECT_EQ(world.Messages(), std::vector<std::string>{"locaMsgCreateFieldNotOwnedLand"});
    EXPECT_EQ(s.FieldCount(), 0);
    world.SetOwned(1);
    Click(4, 0, 0);
    // No pick without the view's panel, and none with the pointer off the ground.
    world.Select(nullptr);
    s.BeginFieldCreation();  // no panel
    Click(1, 0, 0);
    EXPECT_EQ(s.FieldCount(), 0);
    world.ShowField(nullptr);
    world.Press(1, 0, 0);
    AdminSystem.cursor.w = 0.0f;
    s.HandleAdminInput();
    world.Release();
    EXPECT_EQ(s.FieldCount(), 0);
    Click(4, 0, 0);

    CreateField();
    EXPECT_EQ(AdminSystem.picking, 0);
    EXPECT_EQ(AdminSystem.controlsEnabled, 0);
    Click(4, 0, 0);
    EXPECT_EQ(AdminSystem.picking, 1);
    EXPECT_EQ(AdminSystem.controlsEnabled, 1);
    TAIField* a = LayOut({{0, 0}, {100, 0}, {100, 20}, {0, 20}});
    ASSERT_EQ(s.FieldCount(), 1);
    EXPECT_EQ(std::u16string(a->Name.items), u"A01");
    EXPECT_EQ(a->RowCount(), 81);
    EXPECT_EQ(s.pickAction, kAIPickNone);
    LayOut({{0, 50}, {10, 50}, {0, 60}});  // three corners do not build
    EXPECT_EQ(s.FieldCount(), 1);
    LayOut({{0, 50}, {100, 50}, {100, 70}, {0, 70}});
    EXPECT_EQ(std::u16string(s.FieldAt(1)->Name.items), u"A02");
    // Discarding drops the field being laid out.
    CreateField();
    Click(1, 5, 5);
    EXPECT_EQ(s.FieldCount(), 3);
    Click(4, 0, 0);
    EXPECT_EQ(s.FieldCount(), 2);
    // A 33rd corner is refused.
    CreateField();
    for (int i = 0; i < 33; ++i)
        Click(1, float(i), float(i * i));
    EXPECT_EQ(s.newField->aPoint.count, kFieldCorners);
    Click(4, 0, 0);
    // Both inputs at once do nothing.
    CreateField();
    Click(3, 1, 1);
    EXPECT_EQ(s.newField, nullptr);
}

TEST_F(SystemTest, FieldCapacity)
{
    for (int i = 0; i < kAIFields; ++i)
        ASSERT_NE(s.AddField(), nullptr);
    EXPECT_EQ(s.AddField(), nullptr);
    CreateField();
    Click(1, 0, 0);
    EXPECT_EQ(s.FieldCount(), kAIFields);
    EXPECT_EQ(s.newField, nullptr);
}

// Deleting keeps the records in place: the worker on the deleted field stops, a holder lets go, and
// the later fields move down one place in the array.
TEST_F(SystemTest, DeletingFields)
{
    TAIField* a = LayOut({{0, 0}, {100, 0}, {100, 20}, {0, 20}});
    TAIField* b = LayOut({{0, 50}, {100, 50}, {100, 70}, {0, 70}});
    TAIAgent* worker = Hire();
    worker->SetField(a);
    TAIField* holder = a;
    s.aHolder[0] = &holder;
    world.ShowField(a);
    worker->AppendPath(TVector(50, 0, 10, 1), 0, 0, 0.0f);
    s.ConfirmDeleteField(a, 0);
    ASSERT_EQ(Shown(), TName("locConfirmDeleteFieldText"));
    dialog->OnOK(nullptr, nullptr);
    EXPECT_EQ(s.FieldCount(), 1);
    EXPECT_EQ(s.FieldAt(0), b);
    EXPECT_EQ(worker->pField, nullptr);
    EXPECT_EQ(worker->aPath.count, 0) << "the worker's job stopped";
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(world.PanelField(), nullptr);
    // A question about the field asked before its deletion changes nothing.
    s.ConfirmDeleteField(b, 0);
    s.ConfirmResetField(b);  // waits in the dialog's queue
    dialog->OnOK(nullptr, nullptr);
    ASSERT_EQ(s.FieldCount(), 0);
    Frame();
    ASSERT_TRUE(dialog->IsOpen());
    dialog->OnOK(nullptr, nullptr);
    EXPECT_EQ(s.FieldCount(), 0);
    s.ConfirmResetField(b);
    EXPECT_FALSE(dialog->IsOpen());
}

TEST_F(SystemTest, RenameAndReset)
{
    TAIField* a = LayOut({{0, 0}, {100, 0}, {100, 20}, {0, 20}});
    LayOut({{0, 50}, {100, 50}, {100, 70}, {0, 70}});
    s.RenameField(a);
    ASSERT_EQ(dialog->currentType, kDialogText);
    EXPECT_EQ(std::u16string(Input()->GetText()), u"A01");
    EXPECT_EQ(Input()->maxLength, 16);
    Retype(u"A02");  // taken: refused
    dialog->OnOK(nullptr, nullptr);
    EXPECT_EQ(std::u16string(a->Name.items), u"A01");
    s.RenameField(a);
    Retype(u"North");
    dialog->OnOK(nullptr, nullptr);
    EXPECT_EQ(std::u16string(a->Name.items), u"North");
    EXPECT_EQ(s.FindField(u"North"), a);
    EXPECT_EQ(s.FindField(u"South"), nullptr);

    a->CreateTrailAtRow(1, 0, 1, 0, 0, 1.0f);
    s.ConfirmResetField(a);
    dialog->OnCancel(nullptr, nullptr);
    EXPECT_EQ(a->aTrail[0].owner, 1);
    s.ConfirmResetField(a);
    dialog->OnOK(nullptr, nullptr);
    EXPECT_EQ(a->aTrail[0].owner, -1);
}

// A reset (the clean-up of a new or loaded game) deletes the fields: they leave the scene's queue,
// which would otherwise draw freed objects in the next frame.
TEST_F(SystemTest, ResetTakesTheFieldsOutOfTheScenesQueue)
{
    auto queue = std::make_unique<TRenderQueue>();
    TAIField* a = LayOut({{0, 0}, {100, 0}, {100, 20}, {0, 20}});
    TAIField* b = LayOut({{0, 50}, {100, 50}, {100, 70}, {0, 70}});
    a->SetRenderQueue(queue.get());
    b->SetRenderQueue(queue.get());
    ASSERT_EQ(queue->lObject.pFirst, a);
    s.Reset();
    EXPECT_EQ(queue->lObject.pFirst, nullptr);
    EXPECT_EQ(queue->lObject.pLast, nullptr);
}

TEST_F(SystemTest, PickingAFieldAndADestination)
{
    TAIField* a = LayOut({{0, 0}, {100, 0}, {100, 20}, {0, 20}});
    TAIAgent* worker = Hire();
    world.Select(worker);
    s.BeginFieldPick();
    Click(1, 500, 500);  // outside every field: the pick goes on
    EXPECT_EQ(s.pickAction, kAIPickField);
    Click(1, 50, 10);
    EXPECT_EQ(worker->pField, a);
    EXPECT_EQ(s.pickAction, kAIPickNone);

    // No roads: the destination alone; the worker's implement is made ready for transport first (its
    // lift raised).
    TGameVehicleExtension implement;
    implement.AI.flags = 0x400;
    worker->Vehicle.pExtension = &implement;
    s.BeginDestinationPick(worker);
    Click(1, 30, 40);
    ASSERT_EQ(worker->aPath.count, 1);
    EXPECT_FLOAT_EQ(worker->aPath[0].position.z, 40.0f);
    EXPECT_EQ(worker->destination, 1);
    EXPECT_EQ(worker->WaitType, 2) << "waiting for the lift";
    worker->Vehicle.pExtension = nullptr;
    EXPECT_EQ(s.dialogWorker, nullptr);
}

TEST_F(SystemTest, ChunkRoundTrip)
{
    TAIField* a = LayOut({{0, 0}, {100, 0}, {100, 20}, {0, 20}});
    LayOut({{0, 50}, {100, 50}, {100, 70}, {0, 70}});
    TAIAgent* w0 = Hire();
    TAIAgent* w1 = Hire();
    w1->SetField(s.FieldAt(1));
    w1->Work = 1;
    s.DeleteField(a);
    TMemoryStream stream;
    TGameSaveContext save(&stream, kGameSaveVersion, 1);
    ASSERT_EQ(s.OnSaveGame(&save), 0);
    const TName n0 = w0->Name, n1 = w1->Name;

    s.Reset();
    stream.Seek(0, kSeekStart);
    TGameSaveContext load(&stream, kGameSaveVersion, 0);
    ASSERT_EQ(s.OnLoadGame(&load), 0);
    ASSERT_EQ(s.FieldCount(), 1);
    EXPECT_EQ(s.FieldAt(0)->id, 0);  // its index after the deletion
    EXPECT_EQ(std::u16string(s.FieldAt(0)->Name.items), u"A02");
    ASSERT_EQ(s.AgentCount(), 2);
    EXPECT_EQ(s.AgentAt(0)->Name, n0);
    EXPECT_EQ(s.AgentAt(1)->Name, n1);
    EXPECT_EQ(s.AgentAt(1)->pField, s.FieldAt(0));
    EXPECT_EQ(s.AgentAt(1)->Work, 1);
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
}

// Bad counts refuse the chunk; a duplicate worker id gets a free one and no trail.
TEST_F(SystemTest, ChunkBoundsAndDuplicateIds)
{
    gGameLogicManager->aGameLand.SetCount(0);  // no plots: the counts follow the camera position
    Hire();
    TAIAgent* b = Hire();
    b->aid = 0;
    b->tid = 3;
    TMemoryStream stream;
    TGameSaveContext save(&stream, kGameSaveVersion, 1);
    ASSERT_EQ(s.OnSaveGame(&save), 0);
    s.Reset();
    stream.Seek(0, kSeekStart);
    TGameSaveContext load(&stream, kGameSaveVersion, 0);
    ASSERT_EQ(s.OnLoadGame(&load), 0);
    EXPECT_EQ(s.AgentAt(0)->aid, 0);
    EXPECT_EQ(s.AgentAt(1)->aid, 1);
    EXPECT_EQ(s.AgentAt(1)->tid, -1);

    struct Case
    {
        int offset;
        int32_t value;
    } cases[] = {{16, 257}, {20, 17}};  // fnum, anum (no fields saved: anum follows fnum)
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes(stream.GetPointer(0), stream.GetPointer(0) + stream.GetSize());
        std::memcpy(&bytes[size_t(c.offset)], &c.value, 4);
        TMemoryStream in;
        in.Write(bytes.data(), int(bytes.size()));
        in.Seek(0, kSeekStart);
        TGameSaveContext bad(&in, kGameSaveVersion, 0);
        s.Reset();
        EXPECT_EQ(s.OnLoadGame(&bad), 1) << c.offset;
        EXPECT_EQ(s.AgentCount(), 0);
        EXPECT_EQ(s.FieldCount(), 0);
    }
}

// A field from a level node: the corners from its first child's curve, the node's name; its holder
// is cleared when the field is deleted.
TEST_F(SystemTest, FieldFromLevelNode)
{
    TTestNodes level;
    TNode* node = level.Node("Tutorial");
    level.Curve("Outline", node, {TVector(0, 0, 0, 1), TVector(50, 0, 0, 1), TVector(50, 0, 40, 1), TVector(0, 0, 40, 1)});
    TAIField* holder = nullptr;
    TAIField* field = s.CreateFieldFromNode(node, &holder);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(holder, field);
    EXPECT_EQ(std::u16string(field->Name.items), u"Tutorial");
    EXPECT_EQ(field->aPoint.count, 4);
    EXPECT_GT(field->totallength, 0);
    EXPECT_FALSE(field->outline.empty());
    EXPECT_TRUE(world.Awarded("locaFarmingFieldCreateBig"));
    EXPECT_EQ(s.CreateFieldFromNode(level.Node("Bare"), nullptr), nullptr);
    s.DeleteField(field);
    EXPECT_EQ(holder, nullptr);
}

// The level's field pole stands at each corner: 4 times larger in the administration view, none
// with the console's "field.pole.show" 0 or without the level's pole.
TEST_F(SystemTest, PolesAtTheCorners)
{
    // The pole's mesh data records where it is drawn (its data is the GPU's side).
    struct TPoleMeshData : TMeshData
    {
        std::vector<TMatrix> drawn;
        int SetVertexLayout(const TVertexFormat*) override { return 0; }
        TMeshDataInstancing* CreateInstancing(int, const TMeshSettings*) override { return nullptr; }
        void* LockIndices() override { return nullptr; }
        void UnlockIndices() override {}
        void* LockVertices() override { return nullptr; }
        void UnlockVertices() override {}
        int Draw(const TMatrix&, TRenderObject*) override { return 0; }
        int DrawWithShader(const TMatrix& world, TShader*, TRenderObject*) override
        {
            drawn.push_back(world);
            return 0;
        }
    } data;
    data.flags = kMeshDataNoCull;
    TTestNodes level;
    TMesh mesh;
    mesh.pNode = level.Node("poleMesh");
    mesh.pMeshData = &data;
    mesh.lodCount = 0;
    TPropDataRender poleRender{};
    poleRender.meshCount = 1;
    poleRender.aMesh[0] = &mesh;
    poleRender.local[0] = TMatrix::cIdentity;
    std::vector<TMatrix>& props = data.drawn;
    TGameSettings* settings = gGameLogicManager->aGameSettings.Add();
    memset(static_cast<void*>(settings), 0, sizeof(TGameSettings));
    int pole = 0;
    settings->pFieldPoleRender = &poleRender;
    TAIField* field = LayOut({{0, 0}, {100, 0}, {100, 20}, {0, 20}});
    ASSERT_NE(field, nullptr);
    field->RenderWithShader(nullptr);
    EXPECT_TRUE(props.empty()) << "the level has no pole";
    settings->pFieldPole = reinterpret_cast<TPropData*>(&pole);
    AdminSystem.active = 0;
    field->RenderWithShader(nullptr);
    ASSERT_EQ(props.size(), 4u);
    EXPECT_EQ(props[2].GetRow(3).x, 100.0f);
    EXPECT_EQ(props[2].GetRow(3).z, 20.0f);
    EXPECT_EQ(props[2].m[0][0], 1.0f);
    AdminSystem.active = 1;
    props.clear();
    field->RenderWithShader(nullptr);
    ASSERT_EQ(props.size(), 4u);
    EXPECT_EQ(props[0].m[1][1], 4.0f);
    TVariable* poles = gCommandManager->FindVariable(TName("field.pole.show"));
    ASSERT_NE(poles, nullptr);
    EXPECT_STREQ(gNameManager->FindString(poles->description.value), "show field corner poles");
    EXPECT_EQ(poles->value.GetInt(), 1);
    poles->_Set(TVariableValue::Int(0));
    props.clear();
    field->RenderWithShader(nullptr);
    EXPECT_TRUE(props.empty());
    poles->_Set(TVariableValue::Int(1));
    gGameLogicManager->aGameSettings.DeleteAndFree();
}
