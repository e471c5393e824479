// The machinery system: slots from the level's machine props, creation into the vehicle and
// implement ranges, spawning clear of other machines, brand counting, removal, and the machinery
// save chunk with its older versions and refusals.
#include <set>

#include "coupling_fixture.h"
#include "core/stream/stream.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/machinery/couplingicons.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "farm/gamelogic/savecontext.h"

namespace
{
// Builds save payloads by hand. Each call appends the value's bytes as they lie in memory, with no
// padding, tags or length in between, so the order of the calls is the file format under test.
struct TBytes
{
    std::vector<uint8_t> bytes;
    void Raw(const void* p, int n) { bytes.insert(bytes.end(), (const uint8_t*)p, (const uint8_t*)p + n); }
    void Int(int32_t v) { Raw(&v, 4); }
    void Float(float v) { Raw(&v, 4); }
    void Byte(uint8_t v) { Raw(&v, 1); }
};
}  // namespace

// The tests share the global MachinerySystem. A test first puts its props under the pool node and
// then calls Initialize, which takes the slots from them, so props added later count only after
// another Initialize. The order in which props are added decides their slot numbers.
class MachinerySystemTest : public CouplingTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, since Node comes from it. An item whose model has no
        // pool here cannot be created: "unknown" further down relies on that.
        CouplingTest::SetUp();
        // The level's machine models: a pool with a copy each.
        for (const char* model : {"tractor", "plough"})
            gPropManager->CreatePropData(gPropManager->CreatePool(TName(model)), Node("Copy", nullptr, 0, -50, 0));
    }
    void TearDown() override
    {
        // The global is replaced by a fresh object before the props are freed, so no slot is left
        // pointing at a deleted prop for the next test.
        MachinerySystem = TMachinerySystem();
        props.clear();
        gPropManager->pools.DeleteAndFree();
        gPropManager->copies.DeleteAndFree();
        CouplingTest::TearDown();
    }

    // A machine prop under the pool node: on its own node, or on a machine's root node.
    TProp* Prop(TNode* node = nullptr)
    {
        // The pool node is made with the first prop, so a test that adds none runs without it.
        // Later props hang under the same node.
        if (!root)
            root = Node("$machineryrootnode", nullptr, 0, 0, 0);
        if (!node)
            node = Node("MachineProp", root, 0, 0, 0);
        else
            root->AttachChild(node, 1);
        // The node keeps a raw pointer to the prop. Holding each prop by unique_ptr keeps its
        // address fixed while the vector grows.
        props.push_back(std::make_unique<TProp>());
        node->AddObject(props.back().get());
        // A pool machine starts hidden. Creating a machine in its slot is what makes the node
        // visible.
        node->SetVisible(0, 0);
        return props.back().get();
    }
    // Plain props serve as padding. Bind, then Props(31), then Bind again gives the first machine
    // slot 0, the padding slots 1 to 31, and the second machine slot 32, the first implement slot.
    void Props(int n)
    {
        for (int i = 0; i < n; ++i)
            Prop();
    }
    // A machine prop on the machine's root node: its proxy is the machine's.
    template <class T>
    TProp* Bind(T* machine)
    {
        // The prop goes on the machine's own root node, so whatever the system does to the slot's
        // prop acts on a real machine that the test can inspect.
        TProp* prop = Prop(machine->GetNode());
        prop->pProxy = Proxy(machine);
        return prop;
    }
    // Name and model are the same here. The category picks the slot range: "locaTractor" goes to
    // the vehicle slots and "locaExtension" to the implement slots.
    static TMachineShopItem Item(const char* model, const char* category, const char* brand = nullptr)
    {
        TMachineShopItem item;
        item.name = TName(model);
        item.model = TName(model);
        item.category = TName(category);
        if (brand)
            item.brand = TName(brand);
        return item;
    }
    // An unrotated placement on the ground plane: y is 0, which the check for the 5 cm lift on
    // loading depends on.
    static TMatrix At(float x, float z)
    {
        TMatrix m = TMatrix::cIdentity;
        m.SetTranslation(TVector(x, 0, z, 1));
        return m;
    }
    // A list of spawn nodes under a parent of that name.
    void SpawnNodes(const char* name, std::initializer_list<float> xs)
    {
        // The nodes differ only in x, so distances between them are plain differences of the
        // numbers given.
        TNode* parent = Node(name, nullptr, 0, 0, 0);
        for (float x : xs)
            Node("Spawn", parent, x, 0, 0);
    }
    int SaveChunk(TMemoryStream& stream, int version)
    {
        // The last argument is 1 for saving and 0 for loading. This path writes the chunk with its
        // frame, and the stream is left at its end, so a caller must seek back to the start before
        // loading.
        TGameSaveContext save(&stream, version, 1);
        return save._RecurseSave(TName("TMachinerySystem"), &MachinerySystem, [](void* o, TGameSaveContext* c) {
            return static_cast<TMachinerySystem*>(o)->OnSaveGame(c);
        });
    }
    // Loads a payload (no chunk frame): the result, the error and whether the stream was used up.
    std::tuple<int, int, bool> LoadPayload(const TBytes& payload, int version)
    {
        // OnLoadGame is called directly, without the framed load around it, so a payload must hold
        // only the chunk's contents. Comparing the final position with the payload size shows
        // whether a section was left unread, even when the load itself reports success.
        TMemoryStream stream;
        stream.Write(payload.bytes.data(), int(payload.bytes.size()));
        stream.Seek(0, kSeekStart);
        TGameSaveContext load(&stream, version, 0);
        const int result = MachinerySystem.OnLoadGame(&load);
        return {result, load.GetError(), stream.GetPosition() == int(payload.bytes.size())};
    }

    TNode* root = nullptr;
    std::vector<std::unique_ptr<TProp>> props;
};

TEST_F(MachinerySystemTest, SlotsAndSpawnNodesComeFromTheLevel)
{
    Props(2);
    // A child without a prop object takes no slot. The third prop is the fourth child of the pool
    // node, yet its slot is 2.
    Node("NoProp", root, 0, 0, 0);
    TProp* third = Prop();
    SpawnNodes("ShopNodes", {1, 2});
    SpawnNodes("FarmNodes", {3});
    MachinerySystem.Initialize();
    EXPECT_EQ(MachinerySystem.slotCount, 3);
    EXPECT_EQ(MachinerySystem.FindSlotOfProp(third), 2);
    EXPECT_EQ(MachinerySystem.FindSlotOfProp(nullptr), -1);
    EXPECT_EQ(MachinerySystem.shopNodeCount, 2);
    ASSERT_EQ(MachinerySystem.farmNodeCount, 1);
    EXPECT_FLOAT_EQ(MachinerySystem.aFarmNode[0]->GetWorldMatrix().GetTranslation().x, 3.0f);
}

TEST_F(MachinerySystemTest, VehiclesAndImplementsTakeTheirOwnSlotRanges)
{
    const TMachineShopItem tractor = Item("tractor", "locaTractor");
    const TMachineShopItem plough = Item("plough", "locaExtension");
    // Without the pool nothing is created.
    MachinerySystem.Initialize();
    // The slot pointer may be null when the caller does not need the number.
    EXPECT_EQ(MachinerySystem.CreateMachine(At(0, 0), tractor, 0, nullptr), 1);

    // Under 33 props there is no implement slot.
    Props(20);
    // Twenty props give slots 0 to 19. Implements start at slot 32, so the plough finds nothing,
    // while the tractor takes slot 0.
    MachinerySystem.Initialize();
    int slot = -1;
    EXPECT_EQ(MachinerySystem.CreateMachine(At(0, 0), plough, 0, &slot), 1);
    EXPECT_EQ(MachinerySystem.CreateMachine(At(0, 0), tractor, 0, &slot), 0);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(MachinerySystem.aSlot[0].isVehicle, 1);
    EXPECT_EQ(MachinerySystem.aSlot[0].ShopItem.model, TName("tractor"));

    // A 33rd vehicle fails although implement slots are free.
    Props(20);
    // Now there are 40 props: slots 0 to 31 for vehicles and 32 to 39 for implements. Initialize
    // keeps slot 0 occupied, so the 30 tractors of the loop fill slots 1 to 30. Had it been
    // cleared, the last one would have landed in slot 29.
    MachinerySystem.Initialize();
    for (int i = 1; i < 31; ++i)
        ASSERT_EQ(MachinerySystem.CreateMachine(At(0, 0), tractor, 0, &slot), 0);
    EXPECT_EQ(slot, 30);
    TMachineShopItem console = tractor;
    // This takes slot 31, the last vehicle slot. After it both calls for a vehicle fail, with 0
    // and with 5 as the third argument, and the plough still gets slot 32.
    EXPECT_EQ(MachinerySystem.CreateMachine(At(0, 0), console, 5, &slot), 0);
    EXPECT_EQ(slot, 31) << "the console gets the slot";
    EXPECT_EQ(MachinerySystem.CreateMachine(At(0, 0), tractor, 0, &slot), 1);
    EXPECT_EQ(MachinerySystem.CreateMachine(At(0, 0), console, 5, &slot), 1);
    EXPECT_EQ(MachinerySystem.CreateMachine(At(0, 0), plough, 0, &slot), 0);
    EXPECT_EQ(slot, 32);
    EXPECT_EQ(MachinerySystem.aSlot[32].isVehicle, 0);

    // A busy slot and an item without prop data.
    EXPECT_EQ(MachinerySystem.CreateMachineInSlot(32, At(0, 0), plough, 0), 1);
    // The two failures have different results: 1 for an occupied slot, 2 for an item whose model
    // has no prop data. The second must leave the slot free, or a failed creation would use it up
    // for good.
    EXPECT_EQ(MachinerySystem.CreateMachineInSlot(33, At(0, 0), Item("unknown", "locaExtension"), 0), 2);
    EXPECT_FALSE(MachinerySystem.IsOccupied(33));
}

TEST_F(MachinerySystemTest, ACreatedVehicleIsPlacedMarkedAndRefreshedForTenFrames)
{
    TGameVehicle* v = Vehicle(0, 0);
    TProp* prop = Bind(v);
    // The machine's load box: a trade storage of its tree.
    TTradeStorage box;
    // The box is a local object hanging on a scene node. It has to be taken off again before the
    // test returns, because the node outlives it.
    Node("Box", v->GetNode(), 0, 1, -1)->AddObject(&box);
    MachinerySystem.Initialize();
    ASSERT_EQ(MachinerySystem.CreateMachine(At(5, 7), Item("tractor", "locaTractor", "Red"), 0, nullptr), 0);
    EXPECT_TRUE(v->GetNode()->IsVisible());
    EXPECT_EQ(v->SlotIndex, 0);
    EXPECT_EQ(v->ShopItem.brand, TName("Red"));
    EXPECT_NEAR(v->GetRootMatrix().GetTranslation().x, 5.0f, 0.01f);
    EXPECT_NEAR(v->GetRootMatrix().GetTranslation().z, 7.0f, 0.01f);
    float player = 0;
    // GetValue returns the address of the prop's raw value, so the bytes are copied into a float
    // instead of being read through a cast pointer.
    memcpy(&player, prop->GetValue(TName("player").GetValue()), 4);
    EXPECT_EQ(player, 1.0f);
    EXPECT_TRUE(box.flags & kStorageNotSaved) << "the machine saves its storage, the trade system does not";
    box.pNode->DeleteObject(&box);
    EXPECT_EQ(MachinerySystem.pRefreshVehicle, v);
    // The refresh lasts exactly ten calls: after nine the vehicle is still set, and the tenth
    // clears it.
    for (int i = 0; i < 9; ++i)
        MachinerySystem.UpdateRefresh();
    EXPECT_EQ(MachinerySystem.pRefreshVehicle, v);
    MachinerySystem.UpdateRefresh();
    EXPECT_EQ(MachinerySystem.pRefreshVehicle, nullptr);
    // One vehicle of brand "Red" is in use, so the total and the vehicle count are both 1.
    EXPECT_EQ(Counter("machinery.brands"), 1.0f);
    EXPECT_EQ(Counter("machinery.brands.vehicles"), 1.0f);
}

TEST_F(MachinerySystemTest, SpawningNeedsAFarmNodeEightMetresClearOfEveryMachine)
{
    TGameVehicle* a = Vehicle(50, 50, "A");
    TGameVehicle* b = Vehicle(60, 50, "B");
    // Bound in this order, A, B and C become slots 0, 1 and 2. They stand at x 50, 60 and 70, well
    // away from all spawn nodes.
    Bind(a);
    Bind(b);
    Bind(Vehicle(70, 50, "C"));
    SpawnNodes("FarmNodes", {0, 7.9f, 20});
    SpawnNodes("ShopNodes", {-100});
    MachinerySystem.Initialize();
    const TMachineShopItem tractor = Item("tractor", "locaTractor");
    int slot = -1;
    // A first argument of 1 searches the farm nodes. The node at 0 is free, so A moves there.
    ASSERT_EQ(MachinerySystem.SpawnMachine(1, tractor, &slot), 0);
    EXPECT_EQ(slot, 0);
    EXPECT_NEAR(a->GetRootMatrix().GetTranslation().x, 0.0f, 0.01f);
    // With A at 0, the first node is taken and the second is 7.9 m away, under the 8 m limit. The
    // node at 20 is the first one clear.
    ASSERT_EQ(MachinerySystem.SpawnMachine(1, tractor, &slot), 0);
    EXPECT_EQ(slot, 1);
    EXPECT_NEAR(b->GetRootMatrix().GetTranslation().x, 20.0f, 0.01f) << "7.9 m from the first is taken";
    // Slot 2 is still free, so this fails for lack of room: A blocks the nodes at 0 and 7.9, and B
    // the one at 20. The call with 0 then uses the shop node at -100 and gets that slot.
    EXPECT_EQ(MachinerySystem.SpawnMachine(1, tractor, &slot), 1) << "the shop nodes play no part in buying";
    EXPECT_EQ(MachinerySystem.SpawnMachine(0, tractor, &slot), 0);
    EXPECT_EQ(slot, 2);
}

TEST_F(MachinerySystemTest, RemovingAMachineReleasesItsSlot)
{
    TGameVehicle* v = Vehicle(0, 0);
    TTrailer trailer = Trailer(0, -6);
    Bind(v);
    Props(31);
    Bind(trailer.e);
    MachinerySystem.Initialize();
    TTradeStorage hopper;
    hopper.StorageType = kStorageAmountBased;
    hopper.capacity = 100.0f;
    hopper.amount = 40.0f;
    trailer.a->pTradeStorage = &hopper;
    ASSERT_EQ(MachinerySystem.CreateMachineInSlot(0, At(0, 0), Item("tractor", "locaTractor"), 0), 0);
    ASSERT_EQ(MachinerySystem.CreateMachineInSlot(32, At(0, -6), Item("plough", "locaExtension"), 0), 0);
    EXPECT_EQ(hopper.amount, 0.0f) << "the implement's attachment storage is emptied";
    // The hopper is a local object, so the attachment's pointer to it is cleared before the
    // machine is removed.
    trailer.a->pTradeStorage = nullptr;
    // The vehicle is made the one being driven, and a first-person player is added so that there
    // is someone to put on foot when it is removed.
    g->pVehicle = reinterpret_cast<TGameRecord<137>*>(v);
    new (g->aFPPlayer.Add()) TFPPlayer();
    EXPECT_EQ(MachinerySystem.RemoveMachine(v->pProxy), 0);
    EXPECT_EQ(g->pVehicle, nullptr) << "the driver leaves first";
    EXPECT_NE(g->pPlayer, nullptr) << "on foot";
    // The pointer to the player is cleared before the array that owns the player is freed.
    g->pPlayer = nullptr;
    g->aFPPlayer.DeleteAndFree();
    EXPECT_FALSE(MachinerySystem.IsOccupied(0));
    // Removing the same machine again returns 1, because its slot is already free.
    EXPECT_EQ(MachinerySystem.RemoveMachine(v->pProxy), 1);
    EXPECT_EQ(MachinerySystem.RemoveMachine(trailer.e->pProxy), 0);
    EXPECT_FALSE(MachinerySystem.IsOccupied(32));
    EXPECT_EQ(MachinerySystem.GetSlotExtension(32), nullptr);
}

TEST_F(MachinerySystemTest, ASavedFleetReloadsHigherWithItsPartsReadTwice)
{
    TTractor t = Tractor();
    TImplement i = ThreePoint(0, -6);
    Bind(t.v);
    Props(31);
    Bind(i.e);
    MachinerySystem.Initialize();
    ASSERT_EQ(MachinerySystem.CreateMachineInSlot(0, At(0, 0), Item("tractor", "locaTractor"), 0), 0);
    ASSERT_EQ(MachinerySystem.CreateMachineInSlot(32, At(0, -6), Item("plough", "locaExtension"), 0), 0);
    // Each field gets its own value, so a value read into the wrong machine or the wrong section
    // shows up: 0.4 and 0.7 for the vehicle, 0.6 for the implement.
    t.v->vehicledirt = 0.4f;
    t.v->aWheelDirt[3] = 0.7f;
    t.v->VehicleColor[1] = TColor{0.1f, 0.2f, 0.3f, 1.0f};
    i.e->dirt = 0.6f;
    i.e->VehicleColor[2] = TColor{0.5f, 0.6f, 0.7f, 1.0f};

    TMemoryStream stream;
    ASSERT_EQ(SaveChunk(stream, kGameSaveVersion), 0);
    MachinerySystem.ReleaseAll();
    EXPECT_FALSE(MachinerySystem.IsOccupied(0));
    // The live machines keep their fields after ReleaseAll. They are cleared so that the values
    // checked below can only come from the chunk.
    t.v->vehicledirt = i.e->dirt = 0;
    t.v->aWheelDirt[3] = 0;
    t.v->VehicleColor[1] = i.e->VehicleColor[2] = TColor{};

    stream.Seek(0, kSeekStart);
    TGameSaveContext load(&stream, kGameSaveVersion, 0);
    // This loads through the frame that SaveChunk wrote, so a mismatch between the bytes written
    // and the bytes read appears as an error of the context.
    ASSERT_EQ(load._RecurseLoad(TName("TMachinerySystem"), &MachinerySystem,
                                [](void* o, TGameSaveContext* c) { return static_cast<TMachinerySystem*>(o)->OnLoadGame(c); }),
              0);
    EXPECT_EQ(load.GetError(), 0) << "the chunk is read to its end";
    EXPECT_TRUE(MachinerySystem.IsOccupied(0));
    EXPECT_TRUE(MachinerySystem.IsOccupied(32));
    EXPECT_FLOAT_EQ(t.v->vehicledirt, 0.4f);
    EXPECT_FLOAT_EQ(t.v->aWheelDirt[3], 0.7f);
    EXPECT_FLOAT_EQ(t.v->VehicleColor[1].g, 0.2f);
    EXPECT_FLOAT_EQ(i.e->dirt, 0.6f);
    EXPECT_FLOAT_EQ(i.e->VehicleColor[2].b, 0.7f);
}

TEST_F(MachinerySystemTest, OlderChunksCarryTheirVersionsSections)
{
    TGameVehicle* v = Vehicle(0, 0);
    TGameVehicleExtension* e = Implement(0, -6);
    Bind(v);
    Props(31);
    Bind(e);
    MachinerySystem.Initialize();
    const TColor red{1, 0, 0, 1};
    for (int version : {2, 3, 4, 5, 8, 9})
    {
        SCOPED_TRACE(version);
        // The machines are shared by all rounds. Without this reset the slots would still be
        // occupied, and dirt or colours from one version could pass for those of the next.
        MachinerySystem.ReleaseAll();
        v->vehicledirt = e->dirt = 0;
        v->VehicleColor[0] = e->VehicleColor[0] = TColor{};
        TBytes b;
        // The count covers slots 0 to 32, so the list just reaches the first implement slot.
        b.Int(33);
        const TMachineShopItem tractor = Item("tractor", "locaTractor");
        const TMachineShopItem plough = Item("plough", "locaExtension");
        const TMatrix here = At(0, 0), behind = At(0, -6);
        // An occupied slot is a byte of 1, the raw shop item and a matrix of 16 floats, which is
        // 64 bytes. An empty slot is a single 0 byte, as the loop below writes for slots 1 to 31.
        b.Byte(1);
        b.Raw(&tractor, kShopItemSize);
        b.Raw(&here, 64);
        for (int s = 1; s < 32; ++s)
            b.Byte(0);
        b.Byte(1);
        b.Raw(&plough, kShopItemSize);
        b.Raw(&behind, 64);
        // Versions 2 and 3 end after the slots. Implements come before vehicles. Versions 4 and 5
        // add 24 bytes: 4 of implement dirt, 4 of vehicle dirt and 16 for the wheels. Version 8
        // adds four vehicle colours, giving 88, and version 9 four implement colours, giving 152.
        if (version >= 4)
        {
            b.Float(0.25f);  // implement dirt
            if (version >= 9)
                b.Raw(&red, 16), b.Raw(&red, 16), b.Raw(&red, 16), b.Raw(&red, 16);
            b.Float(0.5f);  // vehicle dirt and wheel dirt
            for (int w = 0; w < 4; ++w)
                b.Float(0.1f);
            if (version >= 8)
                b.Raw(&red, 16), b.Raw(&red, 16), b.Raw(&red, 16), b.Raw(&red, 16);
        }
        auto [result, error, usedUp] = LoadPayload(b, version);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(error, 0);
        EXPECT_TRUE(usedUp);
        EXPECT_TRUE(MachinerySystem.IsOccupied(0));
        EXPECT_TRUE(MachinerySystem.IsOccupied(32));
        EXPECT_NEAR(v->GetRootMatrix().GetTranslation().y, 0.05f, 0.001f) << "5 cm above the saved place";
        EXPECT_FLOAT_EQ(e->dirt, version >= 4 ? 0.25f : 0.0f);
        EXPECT_FLOAT_EQ(v->vehicledirt, version >= 4 ? 0.5f : 0.0f);
        // Version 8 is the case that tells the two colour sections apart: the vehicle has its
        // colour and the implement does not yet.
        EXPECT_FLOAT_EQ(v->VehicleColor[0].r, version >= 8 ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(e->VehicleColor[0].r, version >= 9 ? 1.0f : 0.0f);
    }
}

TEST_F(MachinerySystemTest, LoadRefusesBadCountsAndSkipsSlotsBeyondThePool)
{
    Props(2);
    MachinerySystem.Initialize();
    TLogCapture log;
    TBytes tooMany;
    // The payload is nothing but the count. The load stops there, with a message that names the
    // count and not a slot.
    tooMany.Int(129);
    auto [result, error, usedUp] = LoadPayload(tooMany, kGameSaveVersion);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(error, kSaveErrorShortRead);
    EXPECT_TRUE(log.Contains("TMachinerySystem::OnLoadGame(): error: load context read error (n)"));

    // A slot the level has no prop for is logged and left out; the others are created.
    const TMachineShopItem tractor = Item("tractor", "locaTractor");
    const TMatrix here = At(0, 0);
    TBytes beyond;
    beyond.Int(3);
    for (int s = 0; s < 3; ++s)
    {
        // Slots 0 and 2 are occupied, slot 1 is empty, and the level has props for slots 0 and 1
        // only. The record of slot 2 must still be read in full, or whatever follows it would be
        // read from the wrong place.
        beyond.Byte(s == 1 ? 0 : 1);
        if (s != 1)
            beyond.Raw(&tractor, kShopItemSize), beyond.Raw(&here, 64);
    }
    // Names from a structured binding cannot be bound again, so std::tie assigns the new results
    // to them.
    std::tie(result, error, usedUp) = LoadPayload(beyond, 2);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(usedUp);
    EXPECT_TRUE(MachinerySystem.IsOccupied(0));
    EXPECT_TRUE(log.Contains("machine slot 2 outside the level's 2 machine props"));

    // A shop item with a bad option count is refused.
    TMachineShopItem bad = tractor;
    // The item is read as raw bytes, so its option count must be checked before it is used to walk
    // the options.
    bad.optionCount = 9;
    TBytes refused;
    refused.Int(1);
    refused.Byte(1);
    refused.Raw(&bad, kShopItemSize);
    refused.Raw(&here, 64);
    std::tie(result, error, usedUp) = LoadPayload(refused, 2);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(log.Contains("load context read error (shopitem)"));
}

// A new game's preset machines: each preset object of the level creates its machine at its node,
// through the frame's call and through the level walk alike.
TEST_F(MachinerySystemTest, PresetObjectsCreateTheirMachinesAtTheirNodes)
{
    TGameVehicle* v = Vehicle(0, 0);
    Bind(v);
    Props(31);
    TGameVehicleExtension* e = Implement(0, -6);
    Bind(e);
    MachinerySystem.Initialize();
    auto preset = [&](const TMachineShopItem& item, float x, float z) {
        // The preset is constructed in place in the game's own array, which is where the level
        // walk looks for it. The node it hangs on supplies the position.
        auto* p = new (g->aCreateMachinery.Add()) TCreateMachinery();
        Node("Preset", nullptr, x, 0, z)->AddObject(p);
        p->item = item;
        return p;
    };
    TCreateMachinery* tractor = preset(Item("tractor", "locaTractor", "Red"), 12, 4);
    preset(Item("plough", "locaExtension"), -8, 3);
    // The size is pinned at compile time, so a changed member that alters the layout stops the
    // build.
    static_assert(sizeof(TCreateMachinery) == 404);

    MachinerySystem.CreateStartMachine(tractor);
    EXPECT_TRUE(MachinerySystem.IsOccupied(0));
    EXPECT_EQ(v->ShopItem.brand, TName("Red"));
    EXPECT_NEAR(v->GetRootMatrix().GetTranslation().x, 12.0f, 0.01f);
    EXPECT_NEAR(v->GetRootMatrix().GetTranslation().z, 4.0f, 0.01f);

    // The level walk creates both.
    MachinerySystem.ReleaseAll();
    // The slots were released just before, so both presets start from free slots. The tractor must
    // get slot 0 again and the plough slot 32.
    MachinerySystem.CreateLevelMachines();
    EXPECT_TRUE(MachinerySystem.IsOccupied(0));
    EXPECT_TRUE(MachinerySystem.IsOccupied(32));
    EXPECT_NEAR(e->pBody->pNode->GetWorldMatrix().GetTranslation().x, -8.0f, 0.01f);
    g->aCreateMachinery.DeleteAndFree();
}

// A tractor towing a trailer that tows a second trailer: the saved fleet reloads with both hook
// couplings made again, each hitch on its hook.
TEST_F(MachinerySystemTest, ATractorWithTwoTrailersReloadsCoupled)
{
    TTractor t = Tractor();
    THook* hook = Hook(t, kHookDrawbar);
    TTrailer first = Trailer(0, -7, 1);
    TTrailer second = Trailer(0, -14, 1);
    // The first trailer's own rear connector and drawbar hook.
    TNode* root = first.e->GetNode();
    auto* rear = new (g->aVehicleConnector.Add()) TVehicleConnector();
    Node("TrailerRear", root, 0, 0.6f, -2.8f)->AddObject(rear);
    rear->pExtension = first.e;
    // The id is built from the count before the count goes up, so it equals the index at which the
    // connector is stored on the next line. With n connectors present, the new one has index n.
    // The hook's id below follows the same rule.
    rear->Id = TCouplingRef::Make(kRefConnector, first.e->aVehicleConnector.count);
    first.e->aVehicleConnector[first.e->aVehicleConnector.count++] = rear;
    rear->OnVisibilityChanged(1);
    auto* towHook = new (g->aHook.Add()) THook();
    Node("TrailerHook", root, 0, 0.6f, -3.0f)->AddObject(towHook);
    towHook->pConnector = rear;
    towHook->type = kHookDrawbar;
    towHook->Id = TCouplingRef::Make(kRefHook, 0, rear->Hook.aHook.count);
    // The joint sits at the same place as the hook and belongs to the first trailer's body, so the
    // second trailer is pulled by the first and not by the tractor.
    towHook->pConnectionJoint = Joint(Node("TrailerHookJoint", root, 0, 0.6f, -3.0f), 3, first.e->pBody);
    Hidden(towHook->pConnectionJoint->pNode);
    rear->Hook.aHook[rear->Hook.aHook.count++] = towHook;

    Bind(t.v);
    Props(31);
    Bind(first.e);
    Bind(second.e);
    MachinerySystem.Initialize();
    ASSERT_EQ(MachinerySystem.CreateMachineInSlot(0, At(0, 0), Item("tractor", "locaTractor"), 1), 0);
    ASSERT_EQ(MachinerySystem.CreateMachineInSlot(32, At(0, -7), Item("plough", "locaExtension"), 1), 0);
    ASSERT_EQ(MachinerySystem.CreateMachineInSlot(33, At(0, -14), Item("plough", "locaExtension"), 1), 0);
    Frames(t.c, 10);
    // Two separate couplings are made: the tractor's hook takes the first trailer, and that
    // trailer's own hook takes the second.
    ASSERT_EQ(hook->Connect(first.hitch), 1);
    ASSERT_EQ(towHook->Connect(second.hitch), 1);
    ASSERT_EQ(t.c->_Status, mcsConnected);
    ASSERT_EQ(rear->_Status, mcsConnected);

    TMemoryStream stream;
    ASSERT_EQ(SaveChunk(stream, kGameSaveVersion), 0);
    MachinerySystem.ReleaseAll();
    // Both connectors are parted after saving, and the asserts below confirm it. The couplings
    // found after loading must therefore have been made by the load.
    for (TVehicleConnector* c : {t.c, rear})
        c->Disconnect(1);
    ASSERT_NE(first.a->Status, kAttachmentCoupled);
    ASSERT_NE(second.a->Status, kAttachmentCoupled);

    stream.Seek(0, kSeekStart);
    TGameSaveContext load(&stream, kGameSaveVersion, 0);
    ASSERT_EQ(load._RecurseLoad(TName("TMachinerySystem"), &MachinerySystem,
                                [](void* o, TGameSaveContext* c) { return static_cast<TMachinerySystem*>(o)->OnLoadGame(c); }),
              0);
    EXPECT_EQ(load.GetError(), 0);
    EXPECT_EQ(t.c->_Status, mcsConnected);
    EXPECT_EQ(rear->_Status, mcsConnected);
    // A connected status alone could hide swapped trailers, so each hook is checked for its own
    // hitch, and then for lying within 1 cm of it.
    EXPECT_EQ(hook->pHookHitchAttached, first.hitch);
    EXPECT_EQ(towHook->pHookHitchAttached, second.hitch);
    EXPECT_EQ(first.a->Status, kAttachmentCoupled);
    EXPECT_EQ(second.a->Status, kAttachmentCoupled);
    EXPECT_LT(HitchToHook(first.hitch, hook), 0.01f);
    EXPECT_LT(HitchToHook(second.hitch, towHook), 0.01f);
}

// A machine's storage that neither an attachment nor a connector holds (a trailer's load on its
// chassis) is the machine's own: the chunk's last section brings its load back, beside the hopper its
// attachment saves. A chunk written before that section loads and leaves the storage as it is; a
// saved storage the machine's model no longer has is stepped over.
TEST_F(MachinerySystemTest, AMachinesOwnStorageReloadsWithItsLoad)
{
    TTrailer trailer = Trailer(0, -7, 1);
    TTradeStorage load, hopper;
    Node("Load", trailer.e->pBody->pNode, 0, 1, 0)->AddObject(&load);
    Node("Hopper", trailer.e->pBody->pNode, 0, 1.5f, 1)->AddObject(&hopper);
    // Only the hopper is given to the attachment. The load stays unclaimed, which makes it the
    // machine's own storage.
    trailer.a->pTradeStorage = &hopper;
    load.capacity = hopper.capacity = 1000.0f;
    Props(32);
    Bind(trailer.e);
    MachinerySystem.Initialize();
    ASSERT_EQ(MachinerySystem.CreateMachineInSlot(32, At(0, -7), Item("plough", "locaExtension"), 1), 0);
    EXPECT_TRUE(load.flags & kStorageNotSaved) << "the trade system leaves it to the machine";
    load.amount = load.smoothamount = 600.0f;
    hopper.amount = hopper.smoothamount = 200.0f;

    TMemoryStream stream;
    ASSERT_EQ(SaveChunk(stream, kGameSaveVersion), 0);
    // The load is also saved alone. This gives the exact size and bytes of one storage chunk, from
    // which the other payloads are cut and built.
    TMemoryStream one;
    TGameSaveContext storageSave(&one, kGameSaveVersion, 1);
    ASSERT_EQ(storageSave.RecurseSave(&load), 0);
    TBytes saved, older, more;
    // LoadPayload expects no frame, so the 8 bytes of the chunk's frame are left out.
    saved.Raw(stream.GetPointer(8), stream.GetSize() - 8);
    // Without the last section: the storage count and the load's chunk.
    older.Raw(saved.bytes.data(), int(saved.bytes.size()) - 4 - one.GetSize());
    // A second storage where the machine has one.
    more = older;
    // The count says two and the same chunk follows twice. The machine has one storage of its own,
    // so the second chunk must be skipped by its length for the payload to be used up.
    more.Int(2);
    more.Raw(one.GetPointer(0), one.GetSize());
    more.Raw(one.GetPointer(0), one.GetSize());

    struct TCase
    {
        const char* name;
        const TBytes& payload;
        float load;
    };
    for (const TCase& c : {TCase{"saved", saved, 600.0f}, TCase{"older", older, 50.0f}, TCase{"more", more, 600.0f}})
    {
        SCOPED_TRACE(c.name);
        MachinerySystem.ReleaseAll();
        // The load starts at 50, which is neither empty nor the saved 600. In the "older" case it
        // must still be 50, so a load that was wrongly cleared would be noticed. The hopper starts
        // at 0 and must return to 200 in every case.
        load.amount = load.smoothamount = 50.0f;
        hopper.amount = hopper.smoothamount = 0.0f;
        auto [result, error, usedUp] = LoadPayload(c.payload, kGameSaveVersion);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(error, 0);
        EXPECT_TRUE(usedUp);
        EXPECT_TRUE(MachinerySystem.IsOccupied(32));
        EXPECT_FLOAT_EQ(load.amount, c.load);
        EXPECT_FLOAT_EQ(hopper.amount, 200.0f) << "the attachment's storage";
    }
    // A count beyond what the chunk holds is refused.
    TBytes tooMany = older;
    // The count of 1000 has no storage chunk behind it at all.
    tooMany.Int(1000);
    MachinerySystem.ReleaseAll();
    EXPECT_EQ(std::get<0>(LoadPayload(tooMany, kGameSaveVersion)), 1);
    // Both storages are locals, so they are taken off their nodes before they go out of scope.
    load.pNode->DeleteObject(&load);
    hopper.pNode->DeleteObject(&hopper);
}

// The tutorial's machine calls: its shop items by name with their first colour variant selected,
// machines created from them and removed again, and the point of the last coupling icon drawn for it.
TEST_F(MachinerySystemTest, TheTutorialFindsCreatesAndRemovesMachines)
{
    // The level has a single prop and so a single slot, which makes the second creation below
    // fail.
    TGameVehicle* v = Vehicle(0, 0);
    Bind(v);
    MachinerySystem.Initialize();
    TMachineShopItem* item = new (g->aMachineShopItem.Add()) TMachineShopItem(Item("tractor", "locaTractor"));
    TTutorialMachineMethods& tutorial = GetTutorialMachineMethods();
    EXPECT_EQ(tutorial.FindShopItem(TName("tractor")), item);
    EXPECT_EQ(tutorial.FindShopItem(TName("combine")), nullptr);
    // An upgrade and two colour variants: the first variant is taken, the upgrade keeps its choice.
    item->optionCount = 3;
    // The options start with 1, 0, 1 selected. Choosing the first colour turns the second option
    // on and the third off, and the upgrade keeps its 1, so the result is 1, 1, 0.
    const int32_t kinds[3] = {kShopOptionUpgrade, kShopOptionColor, kShopOptionColor};
    const int32_t selected[3] = {1, 0, 1};
    for (int i = 0; i < 3; ++i)
        item->options[i].kind = kinds[i], item->options[i].selected = selected[i];
    tutorial.SelectFirstEnabledOption(item);
    EXPECT_EQ(item->options[0].selected, 1);
    EXPECT_EQ(item->options[1].selected, 1);
    EXPECT_EQ(item->options[2].selected, 0);
    // The result has one pointer for a vehicle and one for an implement. A tractor fills the
    // first, and both stay null when nothing was created.
    const TTutorialMachine made = tutorial.CreateMachine(item, At(3, 9));
    EXPECT_EQ(made.vehicle, v);
    EXPECT_EQ(made.extension, nullptr);
    EXPECT_TRUE(MachinerySystem.IsOccupied(0));
    EXPECT_NEAR(v->GetRootMatrix().GetTranslation().z, 9.0f, 0.01f);
    const TTutorialMachine none = tutorial.CreateMachine(item, At(3, 9));
    EXPECT_EQ(none.vehicle, nullptr) << "no free slot";
    EXPECT_EQ(none.extension, nullptr);
    tutorial.RemoveMachine(made);
    EXPECT_FALSE(MachinerySystem.IsOccupied(0));
    gCouplingPick.lastTutorialIcon = TVector(1, 2, 3, 1);
    EXPECT_FLOAT_EQ(tutorial.InteractionPoint().y, 2.0f);
    // The pick state is global, so the icon position is put back for the tests that follow.
    gCouplingPick.lastTutorialIcon = TVector(0, 0, 0, 1);
}
