// The per-frame synchronisation: what the host and a client pack and send every frame, what the
// receivers apply (and refuse), the terrain transfer in chunks, and the key states of a driven
// vehicle or body.
#include <zlib.h>

#include "core/compression/compression.h"
#include "core/system/memory.h"
#include "core/system/timer.h"
#include "engine/system/manager.h"
#include "engine/console/test_key.h"
#include "engine/system/log_capture.h"
#include "farm/dynamicterrain/terrain_fixture.h"
#include "multiplayer_fixture.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/machinery/proxy.h"
#include "engine/input/input.h"
#include "engine/ui/uimanager.h"
#include "network/multiplayer/keyinfosync.h"

namespace
{
// One decoded sync record, kept in plain ints so that a test can list expected records as
// literals. The defaulted comparison lets whole vectors be compared with EXPECT_EQ, which checks
// order and count as well as the fields.
struct TRecord
{
    int index;
    int controller;
    int32_t value;
    bool operator==(const TRecord&) const = default;
};

// The size is passed explicitly, so zero bytes inside a struct or a packed stream are kept instead
// of ending the string.
std::string Bytes(const void* data, size_t size)
{
    return std::string(static_cast<const char*>(data), size);
}

// Unpacks a stream whose unpacked length is already known from its header. A failure comes back as
// the text "damaged" rather than as an exception, so it shows up in the caller's later comparison
// of sizes or contents.
std::string Inflate(const char* data, size_t size, size_t length)
{
    std::string out(length, '\0');
    uint32_t produced = uint32_t(length);
    // Both checks are needed: the stream has to reach its end mark, and it has to yield exactly
    // the announced number of bytes. A stream that ends early leaves produced below length and
    // counts as damaged.
    if (DecompressBuffer(data, uint32_t(size), out.data(), &produced) != Z_STREAM_END || produced != length)
        return "damaged";
    return out;
}

// The records of a received sync message (the values of 4-byte states).
std::vector<TRecord> RecordsOf(const std::string& packet)
{
    // The packet must carry records. A message without any ends after the fixed part and has no
    // length fields to read here, so callers check recordCount first or expect records.
    TSyncRecordsHead head;
    memcpy(static_cast<void*>(&head), packet.data(), sizeof(head));
    const std::string stream =
        Inflate(packet.data() + kSyncRecordsOffset, packet.size() - kSyncRecordsOffset, size_t(head.length));
    std::vector<TRecord> records;
    // Walks the stream by each record's own length and not by the head's count. A record with a
    // 4-byte state takes 8 + 4 = 12 bytes, so two of them are read at 0 and 12 and the loop ends
    // at 24.
    for (size_t at = 0; at + 8 <= stream.size();)
    {
        TSyncRecordHeader r;
        memcpy(&r, stream.data() + at, sizeof(r));
        int32_t value = 0;
        // A state shorter than four bytes is reported as value 0, and of a longer one just the
        // first four bytes are shown.
        if (r.length >= 4)
            memcpy(&value, stream.data() + at + 8, 4);
        // The controller travels as 16 unsigned bits. Going through int16_t turns 65535 back into
        // -1, the controller id of an object nobody controls.
        records.push_back({r.syncIndex, int16_t(r.controlPlayerId), value});
        at += 8 + size_t(r.length);
    }
    return records;
}

// A sync message with the records, as a peer would send it.
std::string SyncMessage(int id, int sender, const std::vector<TRecord>& records, int playerObject = -1)
{
    std::string stream;
    for (const TRecord& r : records)
    {
        const TSyncRecordHeader header = {uint16_t(r.index), uint16_t(r.controller), 4};
        stream += Bytes(&header, sizeof(header)) + Bytes(&r.value, 4);
    }
    TSyncRecordsHead head;
    // Clears the whole struct, padding included, before the fields are set, because the struct is
    // sent as raw bytes and two builds of one message should be identical.
    memset(static_cast<void*>(&head), 0, sizeof(head));
    head.head.id = uint16_t(id);
    // The size field holds the fixed part's size even when records follow. The extent of the
    // records is told by length and packedLength instead.
    head.head.size = kSyncHeaderSize;
    head.head.playerId = sender;
    head.head.recordCount = int32_t(records.size());
    head.head.vehicleName = TName("Tractor");
    head.head.implementName = TName("Plough");
    head.head.passenger = 1;
    head.head.playerObject = playerObject;
    // With no records the message stops after the fixed part; neither the two length fields nor an
    // empty packed stream is appended.
    if (records.empty())
        return Bytes(&head, kSyncHeaderSize);
    const std::string packed = Deflate(stream);
    head.length = int32_t(stream.size());
    head.packedLength = int32_t(packed.size());
    return Bytes(&head, sizeof(head)) + packed;
}

// Serves messages with and without records alike, since both begin with the same fixed part. Check
// that a packet arrived before calling it: an empty string has no bytes to copy.
TSyncMessage HeadOf(const std::string& packet)
{
    TSyncMessage head;
    memcpy(static_cast<void*>(&head), packet.data(), sizeof(head));
    return head;
}

// ---------------------------------------------------------------------------
// The host's side

class HostSyncTest : public MultiPlayerTest
{
protected:
    // A raw client whose slot has reached the state.
    TRawClient* Playing(int state = kPlayerActive)
    {
        TRawClient* c = Join();
        const int slot = SlotOf(c);
        // The client asks for the state itself, and the frames then run until the host's player
        // table shows it. The check is an EXPECT because a gtest ASSERT can't be used in a
        // function that returns a value.
        TServerStateChange change = __NewMessage<TServerStateChange>(kServerStateChange, slot);
        change.newState = state;
        c->Send(change);
        EXPECT_TRUE(FrameUntil([&] { return gMultiPlayerGameManager->aPlayer[slot].state == state; }));
        return c;
    }
};

// Two clients differ in nothing but their state: the active one must get a bare fixed part in each
// message, while the loading one must get no sync message at all.
TEST_F(HostSyncTest, EveryPlayingClientGetsAMessageEachFrameEvenWithNothingInIt)
{
    Host();
    // Nothing of the host's to send: the world objects it took are given up again.
    for (TSyncObject* o : {static_cast<TSyncObject*>(&gGameLogicManager->status), static_cast<TSyncObject*>(&gTradeSystem)})
        o->SetControlPlayerId(-1);
    // If an object were still controlled by the host, its record would be in each message and the
    // size and count checks below would fail for the wrong reason.
    ASSERT_EQ(session->localObjects.GetCount(), 0);
    TRawClient* playing = Playing();
    TRawClient* loading = Playing(kPlayerLoading);
    // Waiting for five messages shows that the empty message is repeated, and gives the loading
    // client the same frames in which it could wrongly have been sent one.
    ASSERT_TRUE(FrameUntil([&] { return playing->Received(kClientSync).size() >= 5; }));
    for (const std::string& packet : playing->Received(kClientSync))
    {
        ASSERT_EQ(packet.size(), size_t(kSyncHeaderSize));
        const TSyncMessage head = HeadOf(packet);
        EXPECT_EQ(head.size, kSyncHeaderSize);
        EXPECT_EQ(head.playerId, 0);
        EXPECT_EQ(head.recordCount, 0);
        EXPECT_EQ(head.playerObject, -1);
    }
    EXPECT_TRUE(loading->Received(kClientSync).empty());
}

// A frame that takes longer than the session's update step (four steps of a 20 per second update
// due at once) sends the frame's state once, not once for each step with no time between them.
TEST_F(HostSyncTest, ASlowFrameSendsItsStateOnce)
{
    // The test replaces the global manager with one that updates nothing but the session, so a
    // single Update call of chosen length is the sole source of new sync messages.
    Host();
    TRawClient* playing = Playing();
    TManagerManager* const saved = gManagerManager;
    TManagerManager* const frames = New<TManagerManager>();
    TTimer* const timer = New<TTimer>();
    gManagerManager = frames;
    frames->SetTimer(timer);
    frames->__CreateSystem(TName("Test"));
    frames->__ActivateSystem(TName("Test"));
    frames->AddUpdateManager(session, 0);
    // Moves packets between host and client without updating the session. Twenty rounds leave time
    // for a packet to cross, so the counts taken before and after differ by what the one Update
    // sent.
    auto deliver = [&] {
        for (int i = 0; i < 20; ++i)
        {
            gNetworkManager->UpdateManager(0.0f);
            playing->Service();
        }
    };
    // Messages still under way from joining have to arrive before the count is taken, or they
    // would be added to the result of the slow frame.
    deliver();
    const size_t before = playing->Received(kClientSync).size();
    // 0.2 seconds at 20 updates a second is four steps of 0.05. Sending once per step would raise
    // the count by 4, where 1 is expected.
    frames->Update(0.2f);
    deliver();
    EXPECT_EQ(playing->Received(kClientSync).size(), before + 1);
    // The global is put back before the temporary manager is deleted, so it never points at a
    // freed object. The checks above are EXPECTs, which let a failing test still reach this line.
    gManagerManager = saved;
    Delete(frames);
    Delete(timer);
}

// Sets up eight sync objects of which six must be written. What decides is the kind of object and
// its controller: the host's world objects, both figures, and those proxies that a player
// controls.
TEST_F(HostSyncTest, TheHostWritesItsObjectsThenThePlayersThenTheControlledOrMovingProxies)
{
    // The game status and the trade system (the host takes them), the two players' figures, and the
    // game logic's proxies: three vehicle proxies (the host's car, a parked one nobody drives, the
    // client's car) and an implement proxy nobody drives, parked; the host sits in the vehicle of its
    // car's proxy.
    TGameLogicManager* g = gGameLogicManager;
    TSyncObject* status = &g->status;
    session->AddSyncObject(status);
    session->AddSyncObject(&gTradeSystem);
    TFPPlayer* hostFigure = game.Figure();
    TFPPlayer* clientFigure = game.Figure();
    TGameVehicleProxy* hostCar = TGameVehicleProxy::OfRecord(g->aGameVehicleProxy.Add());
    TGameVehicleProxy* parked = TGameVehicleProxy::OfRecord(g->aGameVehicleProxy.Add());
    TGameVehicleProxy* clientCar = TGameVehicleProxy::OfRecord(g->aGameVehicleProxy.Add());
    TGameVehicleExtensionProxy* cart = TGameVehicleExtensionProxy::OfRecord(g->aGameVehicleExtensionProxy.Add());
    for (TSyncObject* o : std::initializer_list<TSyncObject*>{hostCar, parked, clientCar, cart})
        session->AddSyncObject(o);
    // Add hands out room for a record and the vehicle is constructed in place there, so it belongs
    // to the array and is released by DeleteAndFree at the end, not by a delete.
    TGameVehicle* hostVehicle = new (g->aGameVehicle.Add()) TGameVehicle();
    hostVehicle->pProxy = hostCar;
    g->pVehicle = reinterpret_cast<TGameRecord<kGameVehicleClassId>*>(hostVehicle);
    g->pPlayer = reinterpret_cast<TGameRecord<kFPPlayerClassId>*>(hostFigure);
    Host();
    TRawClient* c = Playing();
    hostCar->SetControlPlayerId(0);
    clientFigure->GetSyncObject()->SetControlPlayerId(1);
    clientCar->SetControlPlayerId(1);
    ASSERT_EQ(hostFigure->GetSyncObject()->GetControlPlayerId(), 0) << "the first figure is a world object";
    // The four are the game status, the trade system, the host's figure and the host's car. The
    // client's figure and car are controlled by slot 1, yet they still go out in the host's
    // message.
    ASSERT_EQ(session->localObjects.GetCount(), 4);

    // The first message sent since the controllers are known.
    ASSERT_TRUE(FrameUntil([&] {
        const std::vector<std::string> got = c->Received(kClientSync);
        return !got.empty() && HeadOf(got.back()).recordCount == 6;
    }));
    const std::string packet = c->Received(kClientSync).back();
    const TSyncMessage head = HeadOf(packet);
    EXPECT_EQ(head.size, kSyncHeaderSize);
    EXPECT_EQ(head.recordCount, 6);
    // The host drives the car it sits in, so it is no passenger, and its player object is its
    // figure. Compare the client test below, where the car is another player's and the car itself
    // is named.
    EXPECT_EQ(head.passenger, 0);
    EXPECT_EQ(head.vehicleName, hostCar->GetSyncName());
    EXPECT_EQ(head.implementName, TName());
    EXPECT_EQ(head.playerObject, hostFigure->GetSyncObject()->GetSyncIndex());
    // The objects and their controllers, in order: the parked proxies nobody drives are not sent.
    std::vector<std::pair<int, int>> written;
    for (const TRecord& r : RecordsOf(packet))
        written.emplace_back(r.index, r.controller);
    // Indices are asked from the objects, not written as numbers, so the list fixes the order of
    // writing without depending on the order of registration. The parked vehicle proxy and the
    // cart have no controller and must be missing.
    const std::vector<std::pair<int, int>> expected = {{status->GetSyncIndex(), 0},
                                                       {gTradeSystem.GetSyncIndex(), 0},
                                                       {hostFigure->GetSyncObject()->GetSyncIndex(), 0},
                                                       {clientFigure->GetSyncObject()->GetSyncIndex(), 1},
                                                       {hostCar->GetSyncIndex(), 0},
                                                       {clientCar->GetSyncIndex(), 1}};
    EXPECT_EQ(written, expected);
    // Sending also notes the names in the host's own slot, so its entry in the player table
    // matches what the clients are told.
    const TMultiPlayerGamePlayer& self = gMultiPlayerGameManager->aPlayer[0];
    EXPECT_EQ(self.vehicleName, hostCar->GetSyncName());
    EXPECT_EQ(self.implementName, TName());
    g->aGameVehicle.DeleteAndFree();
    g->aGameVehicleProxy.DeleteAndFree();
    g->aGameVehicleExtensionProxy.DeleteAndFree();
}

// Each record claims controller 1, the sender, but the claim gives no right: what counts is who
// controls the object on the server. The objects are registered before hosting and have the
// indices 0, 1 and 2.
TEST_F(HostSyncTest, TheServerAppliesOnlyRecordsOfObjectsTheSenderControls)
{
    TTestSyncObject own, hosts, nobodys;
    for (TTestSyncObject* o : {&own, &hosts, &nobodys})
        session->AddSyncObject(o);
    Host();
    TRawClient* c = Playing();
    own.SetControlPlayerId(1);
    hosts.SetControlPlayerId(0);
    // Only index 0 belongs to the sender, so 11 and then 14 are loaded into it, while 12 and 13
    // are refused. The last argument names object 1 as the player's object.
    const std::string packet = SyncMessage(kServerSync, 1, {{0, 1, 11}, {1, 1, 12}, {2, 1, 13}, {0, 1, 14}}, 1);
    // Without the no-allocate flag ENet copies the bytes, so the packet doesn't depend on the
    // string. The flush sends it at once instead of at the client's next service call.
    enet_peer_send(c->peer, 1, enet_packet_create(packet.data(), packet.size(), ENET_PACKET_FLAG_RELIABLE));
    enet_host_flush(c->host);
    // 14 comes from the last record of the message. Once it is there the refused records have been
    // passed as well, so the zero values checked next are final.
    ASSERT_TRUE(FrameUntil([&] { return own.value == 14; }));
    EXPECT_EQ(own.loads, 2);
    EXPECT_EQ(hosts.value, 0);
    EXPECT_EQ(nobodys.value, 0);
    const TMultiPlayerGamePlayer& sender = gMultiPlayerGameManager->aPlayer[1];
    // The object is noted although the host controls it: naming a player's object needs no control
    // over it, unlike loading a state into it.
    EXPECT_EQ(sender.object, &hosts);
    EXPECT_EQ(sender.vehicleName, TName("Tractor"));
    EXPECT_EQ(sender.implementName, TName("Plough"));
    EXPECT_EQ(sender.passenger, 0);  // told only by the host
}

// ---------------------------------------------------------------------------
// A client's side

TEST_F(ClientHandlerTest, AClientSendsItsOwnObjectsToTheServer)
{
    // The raw server stands in as the session's connection, so the packet is checked as it leaves
    // the client. The fixture's own record has to be put back before the raw server goes out of
    // scope.
    TRawServer raw;
    session->clientHost = &raw.record;
    TTestSyncObject mine, other;
    TGameVehicleProxy car;
    // Registration order sets the indices: other is 0, mine is 1 and car is 2. The message should
    // therefore hold the single record with index 1, controller 2 and value 7.
    for (TSyncObject* o : std::initializer_list<TSyncObject*>{&other, &mine, &car})
        session->AddSyncObject(o);
    mine.value = 7;
    mine.SetControlPlayerId(2);
    car.SetControlPlayerId(3);
    // The local player sits in the vehicle of the car's proxy.
    TGameVehicle* vehicle = new (gGameLogicManager->aGameVehicle.Add()) TGameVehicle();
    vehicle->pProxy = &car;
    gGameLogicManager->pVehicle = reinterpret_cast<TGameRecord<kGameVehicleClassId>*>(vehicle);
    gMultiPlayerGameManager->OnClientSync();
    std::string packet = raw.WaitFor(kServerSync);
    ASSERT_FALSE(packet.empty());
    TSyncMessage head = HeadOf(packet);
    EXPECT_EQ(head.size, kSyncHeaderSize);
    EXPECT_EQ(head.playerId, 2);
    EXPECT_EQ(head.passenger, 1);  // in a vehicle another player drives
    EXPECT_EQ(head.playerObject, car.GetSyncIndex());
    EXPECT_EQ(RecordsOf(packet), std::vector<TRecord>({{1, 2, 7}}));

    // Nothing of its own: the fixed part alone.
    mine.SetControlPlayerId(-1);
    gGameLogicManager->pVehicle = nullptr;
    // Drops the first message, so that the wait below can't return it in place of the second.
    raw.packets.clear();
    gMultiPlayerGameManager->OnClientSync();
    packet = raw.WaitFor(kServerSync);
    ASSERT_EQ(packet.size(), size_t(kSyncHeaderSize));
    head = HeadOf(packet);
    EXPECT_EQ(head.recordCount, 0);
    EXPECT_EQ(head.passenger, 0);
    EXPECT_EQ(head.playerObject, -1);
    session->clientHost = &clientRecord;
    // The vehicle points to the car proxy on the stack, so it is freed here while the proxy still
    // exists.
    gGameLogicManager->aGameVehicle.DeleteAndFree();
}

// Covers what a client takes from the host and from whom. Index 7 belongs to no object and is
// skipped, and the record behind it still has to apply, which is why index 0 comes last.
TEST_F(ClientHandlerTest, TheHostsRecordsApplyAndTheSenderIsNoted)
{
    TTestSyncObject a, b;
    session->AddSyncObject(&a);
    session->AddSyncObject(&b);
    // The message is built twice, once for its bytes and once for its size. Both strings live
    // until the call has returned, and equal arguments give equal messages.
    Deliver(SyncMessage(kClientSync, 0, {{1, 0, 21}, {7, 0, 99}, {0, 0, 20}}, 1).data(),
            SyncMessage(kClientSync, 0, {{1, 0, 21}, {7, 0, 99}, {0, 0, 20}}, 1).size());
    EXPECT_EQ(a.value, 20);
    EXPECT_EQ(b.value, 21);
    const TMultiPlayerGamePlayer& host = gMultiPlayerGameManager->aPlayer[0];
    EXPECT_EQ(host.object, &b);
    EXPECT_EQ(host.passenger, 1);
    EXPECT_EQ(host.vehicleName, TName("Tractor"));
    // A message naming the receiver itself, or a free slot, is not taken.
    for (int sender : {2, 5})
    {
        const std::string packet = SyncMessage(kClientSync, sender, {{0, 0, 30}});
        Deliver(packet.data(), packet.size());
    }
    EXPECT_EQ(a.value, 20);
    EXPECT_EQ(gMultiPlayerGameManager->aPlayer[2].vehicleName, TName());
}

// Two objects are used so that a half-applied message would show: in each refused case both must
// stay 0, also when the first record alone could have been read.
TEST_F(ClientHandlerTest, ASyncMessageIsTakenWholeOrNotAtAll)
{
    TTestSyncObject a, b;
    session->AddSyncObject(&a);
    session->AddSyncObject(&b);
    const std::string whole = SyncMessage(kClientSync, 0, {{0, 0, 5}, {1, 0, 6}});
    // Patches one integer in a copy of the good message, so each case differs from it in a single
    // place. Offset 8 is the record count and offset 36 the unpacked length.
    auto withInt = [&](size_t offset, int32_t value) {
        std::string p = whole;
        memcpy(p.data() + offset, &value, 4);
        return p;
    };
    TSyncRecordsHead head;
    memcpy(static_cast<void*>(&head), whole.data(), sizeof(head));
    std::string overLimit = SyncMessage(kClientSync, 0, {{0, 0, 5}});
    {
        // The head and the packed data agree with each other here: the stream really is one byte
        // over the limit and is announced as such. That leaves the limit as the reason for the
        // refusal.
        const std::string big(size_t(kSyncStreamLimit) + 1, '\0');
        const std::string packed = Deflate(big);
        TSyncRecordsHead h;
        memcpy(static_cast<void*>(&h), overLimit.data(), sizeof(h));
        h.length = kSyncStreamLimit + 1;
        h.packedLength = int32_t(packed.size());
        overLimit = Bytes(&h, sizeof(h)) + packed;
    }
    struct TCase
    {
        const char* what;
        std::string packet;
        bool applied;
    };
    // The good stream is two records of 12 bytes, 24 in all, so the two wrong lengths are 23 and
    // 25. A huge count is accepted because the records are bounded by the stream and not by the
    // count, while a negative count applies nothing.
    const TCase cases[] = {
        {"a whole message", whole, true},
        {"a count without records", whole.substr(0, kSyncHeaderSize), false},
        {"records cut short", whole.substr(0, whole.size() - 1), false},
        {"a byte more", whole + "x", false},
        {"no length", withInt(36, 0), false},
        {"a negative length", withInt(36, -8), false},
        {"more than told", withInt(36, head.length - 1), false},
        {"fewer than told", withInt(36, head.length + 1), false},
        {"over the limit", overLimit, false},
        {"damaged records", withInt(kSyncRecordsOffset + 2, 0x5A5A5A5A), false},
        {"a count near 2^31", withInt(8, INT32_MAX), true},
        {"a negative count", withInt(8, -2), false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Reset for each case, otherwise the values loaded by the first, accepted message would be
        // taken for those of a refused one.
        a.value = b.value = 0;
        TLogCapture log;
        Deliver(c.packet.data(), c.packet.size());
        EXPECT_EQ(a.value, c.applied ? 5 : 0);
        EXPECT_EQ(b.value, c.applied ? 6 : 0);
        // The sender's names are taken from any message whose fixed part arrived.
        EXPECT_EQ(gMultiPlayerGameManager->aPlayer[0].vehicleName, TName("Tractor"));
        // An error line is expected just where the head announces records. The case with the
        // negative count is dropped without this check.
        if (!c.applied && HeadOf(c.packet).recordCount > 0)
        {
            EXPECT_TRUE(log.Contains("TClientSync::Process(): error: playerid=0"));
        }
    }
}

// ---------------------------------------------------------------------------
// The terrain transfer

// The level's dynamic terrain of 320 x 320 m at a sample a metre (pages of some 70 kB) is the page
// table the transfer reads and fills.
class HostTerrainTest : public HostSyncTest, protected TTerrainWorld
{
protected:
    void SetUp() override
    {
        // The multiplayer fixture comes up before the terrain and TearDown goes the other way
        // round. A failed ASSERT in SetUp keeps the test body from running, so the tests may index
        // pages 0 to 5 freely.
        HostSyncTest::SetUp();
        Open();
        terrain = MakeTerrain(320, 320, 1);
        ASSERT_GE(terrain->GetPageCount(), 6);
    }
    void TearDown() override
    {
        Close();
        HostSyncTest::TearDown();
    }
    // A page loaded, its samples made of bytes that do not compress (xorshift), changed when asked.
    std::string Work(int index, bool changed = true)
    {
        TPage* page = terrain->GetPageEntry(index);
        page->Load(terrain);
        uint8_t* bytes = reinterpret_cast<uint8_t*>(page->data->samples);
        // The + 1 matters for page 0: xorshift started at zero stays at zero, which would fill the
        // page with equal bytes. The index in the seed gives the pages different contents, so a
        // mixed-up page is noticed.
        uint32_t x = uint32_t(index) * 2654435761u + 1;
        for (int i = 0; i < terrain->GetPageBytes(); ++i)
        {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            bytes[i] = uint8_t(x >> 24);
        }
        if (changed)
            page->RaiseFlags(kPageChanged);
        // A copy of the bytes as written, to compare with what a client receives later.
        return std::string(reinterpret_cast<const char*>(bytes), size_t(terrain->GetPageBytes()));
    }
    TDynamicTerrain* terrain = nullptr;
};

// Follows a batch from the changed pages to the client's bytes: first the rhythm of sending, then
// the header of each chunk, and last the joined and unpacked records. The pages are worked once
// the client plays, so the batch can't start while it joins.
TEST_F(HostTerrainTest, ChangedPagesGoOutInChunksOfAtMost16384BytesOnePerFrame)
{
    Host();
    TRawClient* c = Playing();
    // Pages 0, 2 and 4 hold changes; page 1 is only loaded.
    TLogCapture log;
    std::string samples[5];
    for (int i = 0; i < 5; ++i)
        samples[i] = i % 2 == 0 ? Work(i) : Work(i, false);
    // A reference, so each read in the loop below gives the current count of messages sent.
    const TMultiPlayerMessageRecord& sent = session->GetMessageCounters(kClientTerrainSync);
    // Frame by frame: the frame that packs the batch sends nothing, then one chunk a frame.
    std::vector<int> perFrame;
    // Ends after three frames in a row without a chunk. The first frame isn't counted as idle,
    // since it sends nothing even when all goes well; the limit of 1000 frames stops a transfer
    // that never ends.
    for (int idle = 0; idle < 3 && perFrame.size() < 1000;)
    {
        const float before = sent.sent;
        Frame();
        perFrame.push_back(int(sent.sent - before));
        idle = perFrame.size() > 1 && perFrame.back() == 0 ? idle + 1 : 0;
    }
    for (int i : {0, 2, 4})
        EXPECT_TRUE(log.Contains("TMultiPlayerGameManager::OnClientSync(): preparing index " + std::to_string(i)));
    EXPECT_FALSE(log.Contains("preparing index 1"));
    const int chunks = int(std::count(perFrame.begin(), perFrame.end(), 1));
    ASSERT_GE(chunks, 2);
    EXPECT_EQ(perFrame[0], 0);
    // Demands one unbroken run: nothing in frame 0, one message in each of the frames 1 to chunks,
    // and nothing after. A pause or two chunks in one frame would fail.
    for (int i = 0; i < int(perFrame.size()); ++i)
        EXPECT_EQ(perFrame[size_t(i)], i >= 1 && i <= chunks ? 1 : 0) << i;
    ASSERT_TRUE(FrameUntil([&] { return int(c->Received(kClientTerrainSync).size()) == chunks; }));

    std::string batch;
    int32_t total = -1;
    for (const std::string& packet : c->Received(kClientTerrainSync))
    {
        TClientTerrainSync chunk;
        memcpy(static_cast<void*>(&chunk), packet.data(), sizeof(chunk));
        EXPECT_EQ(chunk.size, kTerrainChunkHeaderSize);
        EXPECT_EQ(chunk.GetBatchCount(), 3);
        EXPECT_EQ(chunk.sent, 3);
        EXPECT_EQ(chunk.pages, 3);
        // Each chunk has to begin where the bytes gathered so far end, so this checks order and
        // completeness at once.
        EXPECT_EQ(chunk.offset, int32_t(batch.size()));
        EXPECT_EQ(chunk.length, int32_t(packet.size()) - kTerrainChunkHeaderSize);
        EXPECT_LE(chunk.length, kTerrainChunkBytes);
        batch += packet.substr(kTerrainChunkHeaderSize);
        if (total < 0)
            total = chunk.total;
        EXPECT_EQ(chunk.total, total);
    }
    ASSERT_EQ(batch.size(), size_t(total));
    // A batch starts with two integers, the unpacked length and then the packed length; the packed
    // stream fills the rest.
    int32_t lengths[2];
    memcpy(lengths, batch.data(), 8);
    ASSERT_EQ(size_t(lengths[1]) + 8, batch.size());
    const std::string records = Inflate(batch.data() + 8, size_t(lengths[1]), size_t(lengths[0]));
    const size_t recordSize = 4 + size_t(terrain->GetPageBytes());
    ASSERT_EQ(records.size(), 3u * recordSize);
    for (int i = 0; i < 3; ++i)
    {
        uint32_t index;
        memcpy(&index, records.data() + size_t(i) * recordSize, 4);
        // Records 0, 1 and 2 carry the pages 0, 2 and 4, hence 2 * i, both for the index and for
        // the saved samples.
        EXPECT_EQ(index, uint32_t(2 * i));
        EXPECT_EQ(records.substr(size_t(i) * recordSize + 4, recordSize - 4), samples[2 * i]);
    }

    // Pages already visited are not sent again.
    terrain->GetPageEntry(1)->RaiseFlags(kPageChanged);
    FrameUntil([] { return false; }, 20);
    EXPECT_EQ(int(c->Received(kClientTerrainSync).size()), chunks);
}

// The counterpart to the end of the test above: a pass that finds no changed page at all must not
// count the pages as visited, or page 2 would never reach the client.
TEST_F(HostTerrainTest, GroundWorkedAfterTheJoinStillGoesOutWhenNothingHadChangedBefore)
{
    for (int i = 0; i < 4; ++i)
        Work(i, false);
    Host();
    TRawClient* c = Playing();
    FrameUntil([] { return false; }, 5);
    EXPECT_TRUE(c->Received(kClientTerrainSync).empty());
    // A page of the table as it was worked on once the player plays.
    Work(2);
    ASSERT_TRUE(FrameUntil([&] { return !c->Received(kClientTerrainSync).empty(); }));
    const TClientTerrainSync chunk = c->Last<TClientTerrainSync>(kClientTerrainSync);
    EXPECT_EQ(chunk.GetBatchCount(), 1);
    EXPECT_EQ(chunk.sent, 1);
    EXPECT_EQ(chunk.pages, 1);
}

// A batch of `count` page records of `recordSize` bytes from index `first` on, stored (not
// compressed) so that its length is known: 11 bytes of zlib framing around the records.
std::string StoredBatch(int recordSize, int count, int first, char fill)
{
    // Page i of the batch is filled with the letter fill + i, so three pages from 'a' hold 'a',
    // 'b' and 'c' and a swapped page can be told apart.
    std::string records;
    for (int i = 0; i < count; ++i)
    {
        const uint32_t index = uint32_t(first + i);
        records += Bytes(&index, 4) + std::string(size_t(recordSize - 4), char(fill + i));
    }
    // compressBound gives room for the worst case. compress2 then sets size to the bytes really
    // written, and the buffer is cut to that before its length goes into the batch.
    std::string packed(compressBound(uLong(records.size())), '\0');
    uLongf size = uLongf(packed.size());
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(records.data()),
              uLong(records.size()), 0);
    packed.resize(size);
    const int32_t lengths[2] = {int32_t(records.size()), int32_t(packed.size())};
    return Bytes(lengths, 8) + packed;
}

// Writes the numbers as given, so a test can state wrong ones; the batch total is the one value
// taken from the batch itself. The field pages is a fixed 9, which a test finds again as the
// receiver's total. The offset must not exceed the batch, as substr would throw.
std::string Chunk(const std::string& batch, int pages, int offset, int length)
{
    // The second argument is a player slot in the state change message above; here it carries the
    // number of pages in the batch.
    TClientTerrainSync chunk = __NewMessage<TClientTerrainSync>(kClientTerrainSync, pages);
    chunk.size = kTerrainChunkHeaderSize;
    chunk.sent = pages;
    chunk.pages = 9;
    chunk.offset = offset;
    chunk.total = int32_t(batch.size());
    chunk.length = length;
    return Bytes(&chunk, sizeof(chunk)) + batch.substr(size_t(offset), size_t(length));
}

// A guest's terrain of 320 x 320 m at a sample a metre: the pages the host's batches replace.
class ClientTerrainTest : public ClientHandlerTest, protected TTerrainWorld
{
protected:
    void SetUp() override
    {
        ClientHandlerTest::SetUp();
        Open();
        terrain = MakeTerrain(320, 320, 1);
        // The four extra bytes are the page index in front of the samples, the same layout as in
        // the host's records.
        recordSize = 4 + terrain->GetPageBytes();
        // The highest page the tests name by number is 9.
        ASSERT_GE(terrain->GetPageCount(), 10);
    }
    void TearDown() override
    {
        Close();
        ClientHandlerTest::TearDown();
    }
    bool Replaced(int index, char fill)
    {
        TPage* page = terrain->GetPageEntry(index);
        // The loaded check comes first because the samples are read through the page's data below.
        // A page filled from a batch must also be marked as changed, so matching bytes alone are
        // not enough.
        if (!page->IsLoaded() || !(page->LoadFlags() & kPageChanged))
            return false;
        const char* bytes = reinterpret_cast<const char*>(page->data->samples);
        return std::string(bytes, size_t(recordSize - 4)) == std::string(size_t(recordSize - 4), fill);
    }
    TDynamicTerrain* terrain = nullptr;
    int recordSize = 0;
};

TEST_F(ClientTerrainTest, ATerrainBatchAppliesWhenItsLastChunkArrives)
{
    // Three pages, in chunks of 16384 bytes; the pages are replaced when the last one arrives.
    const std::string batch = StoredBatch(recordSize, 3, 4, 'a');
    ASSERT_GT(batch.size(), size_t(kTerrainChunkBytes));
    for (int offset = 0; offset < int(batch.size()); offset += kTerrainChunkBytes)
    {
        // Checked ahead of each chunk, the last one included, so applying pages from a partly
        // received batch would be caught.
        EXPECT_FALSE(Replaced(4, 'a'));
        const int n = std::min<int>(kTerrainChunkBytes, int(batch.size()) - offset);
        const std::string chunk = Chunk(batch, 3, offset, n);
        Deliver(chunk.data(), chunk.size());
    }
    EXPECT_TRUE(Replaced(4, 'a'));
    EXPECT_TRUE(Replaced(5, 'b'));
    EXPECT_TRUE(Replaced(6, 'c'));
    // Slot 2 is the receiving player. The 3 is the sent count of the batch and the 9 the fixed
    // page total that Chunk writes.
    const TMultiPlayerGamePlayer& self = gMultiPlayerGameManager->aPlayer[2];
    EXPECT_EQ(self.terrainSent, 3);
    EXPECT_EQ(self.terrainTotal, 9);

    // A batch that is its own only chunk (one page of one byte, compressed) applies at once.
    const uint32_t index = 9;
    const std::string record = Bytes(&index, 4) + std::string(size_t(recordSize - 4), 'z');
    const std::string packed = Deflate(record);
    const int32_t lengths[2] = {int32_t(record.size()), int32_t(packed.size())};
    const std::string small = Bytes(lengths, 8) + packed;
    ASSERT_LE(small.size(), size_t(kTerrainChunkBytes));
    const std::string chunk = Chunk(small, 1, 0, int(small.size()));
    Deliver(chunk.data(), chunk.size());
    EXPECT_TRUE(Replaced(9, 'z'));
}

// Refusals come in two groups: chunks turned away by their header, and batches that arrive whole
// but fail when unpacked or checked. Afterwards a good batch must still go through.
TEST_F(ClientTerrainTest, TerrainChunksOutOfPlaceOrSizeAreRefused)
{
    const int count = terrain->GetPageCount();
    const std::string batch = StoredBatch(recordSize, 2, 3, 'a');
    auto chunk = [&](int pages, int offset, int n, const std::string& b) { return Chunk(b, pages, offset, n); };
    std::string damaged = batch;
    // Byte 12 is byte 4 of the packed stream, after the 8 bytes of lengths. In a stored stream
    // that is the high byte of the block's length, which then disagrees with its complement, so
    // unpacking fails.
    damaged[12] ^= 0x55;
    std::string longer = batch;
    // One byte more than two records can hold. Only the announced length changes; the packed data
    // stays good.
    int32_t told = 2 * recordSize + 1;
    memcpy(longer.data(), &told, 4);
    // The first record names the last valid page, count - 1, and the second names page count, one
    // past the end.
    const std::string outside = StoredBatch(recordSize, 2, count - 1, 'a');
    struct TCase
    {
        const char* what;
        std::vector<std::string> chunks;
        std::string error;
    };
    const int all = std::min<int>(int(batch.size()), kTerrainChunkBytes);
    // The header cases stop at the first fault. In the repeated chunk, for instance, the bytes 0
    // to 99 and 100 to 199 are taken, so the next offset must be 200 and another 100 is refused.
    const TCase cases[] = {
        {"a chunk longer than its packet", {chunk(2, 0, all, batch).substr(0, size_t(all) + 31)},
         "its length is not the packet's"},
        {"a later chunk first", {chunk(2, 100, all - 100, batch)}, "not the next chunk of the batch"},
        {"a chunk twice", {chunk(2, 0, 100, batch), chunk(2, 100, 100, batch), chunk(2, 100, 100, batch)},
         "not the next chunk of the batch"},
        {"a later chunk with more pages than the first",
         {chunk(2, 0, 100, batch), chunk(count + 1000, 100, int(batch.size()) - 100, batch)},
         "a page count other than the batch's"},
        {"more pages than the terrain has", {chunk(count + 1, 0, all, batch)}, "not pages of this terrain"},
        {"no pages", {chunk(0, 0, all, batch)}, "not pages of this terrain"},
        {"a batch longer than its pages pack", {Chunk(batch + std::string(size_t(recordSize) * 3, 'x'), 2, 0, all)},
         "a batch length out of range"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Forgets a transfer left half done by the case before. Otherwise the first chunk of this
        // case could be refused for that reason and not for its own.
        gMultiPlayerGameManager->aPlayer[2].ResetGame();
        TLogCapture log;
        for (const std::string& p : c.chunks)
            Deliver(p.data(), p.size());
        EXPECT_FALSE(Replaced(3, 'a'));
        EXPECT_TRUE(log.Contains("TClientTerrainSync::Process(): error: "));
        EXPECT_TRUE(log.Contains(c.error));
    }
    // Whole batches whose pages are refused once they arrive.
    struct TWhole
    {
        const char* what;
        std::string batch;
        std::string error;
    };
    const TWhole wholes[] = {
        {"a page outside the table", outside,
         "naming page " + std::to_string(count) + " of " + std::to_string(count) + " refused"},
        {"pages of another size", longer, "does not hold 2 pages of " + std::to_string(recordSize) + " bytes"},
        {"damaged pages", damaged, "a damaged batch of 2 pages"},
    };
    for (const TWhole& c : wholes)
    {
        SCOPED_TRACE(c.what);
        gMultiPlayerGameManager->aPlayer[2].ResetGame();
        TLogCapture log;
        for (int offset = 0; offset < int(c.batch.size()); offset += kTerrainChunkBytes)
        {
            const std::string p =
                chunk(2, offset, std::min<int>(kTerrainChunkBytes, int(c.batch.size()) - offset), c.batch);
            Deliver(p.data(), p.size());
        }
        EXPECT_FALSE(Replaced(3, 'a'));
        // The last page is named correctly by the first record of the batch that reaches outside
        // the table. It must stay as it was too: one bad index refuses the whole batch, not just
        // its own record.
        EXPECT_FALSE(Replaced(count - 1, 'a'));
        EXPECT_TRUE(log.Contains(c.error));
    }
    // The transfer goes on with the next whole batch.
    gMultiPlayerGameManager->aPlayer[2].ResetGame();
    for (int offset = 0; offset < int(batch.size()); offset += kTerrainChunkBytes)
    {
        const std::string p = chunk(2, offset, std::min<int>(kTerrainChunkBytes, int(batch.size()) - offset), batch);
        Deliver(p.data(), p.size());
    }
    EXPECT_TRUE(Replaced(3, 'a'));
    EXPECT_TRUE(Replaced(4, 'b'));
}

// A changed page written from the level's terrain comes back into it as a batch.
TEST_F(ClientTerrainTest, TheDynamicTerrainsChangedPagesTravel)
{
    // Joins the sending and receiving ends: the record bytes come from the terrain's own WritePage
    // instead of StoredBatch, so the two have to agree on the format.
    TPage* page = terrain->GetPageEntry(1);
    page->Load(terrain);
    page->data->samples[77].SetRawHeight(4321);
    page->RaiseFlags(kPageChanged);
    TMemoryStream records;
    // A result of 1 means that no record was written, here for page 0, which has no change; 0
    // means that the page is in the stream.
    EXPECT_EQ(terrain->WritePage(0, &records), 1);
    ASSERT_EQ(terrain->WritePage(1, &records), 0);

    // Overwrites the height after it was written out. Finding 4321 again at the end can then be
    // due to the batch alone.
    page->data->samples[77].SetRawHeight(1);
    const std::string bytes(reinterpret_cast<const char*>(records.GetPointer(0)), size_t(records.GetSize()));
    const std::string packed = Deflate(bytes);
    const int32_t lengths[2] = {int32_t(bytes.size()), int32_t(packed.size())};
    const std::string batch = Bytes(lengths, 8) + packed;
    ASSERT_LE(batch.size(), size_t(kTerrainChunkBytes));
    const std::string chunk = Chunk(batch, 1, 0, int(batch.size()));
    Deliver(chunk.data(), chunk.size());
    EXPECT_EQ(page->data->samples[77].GetRawHeight(), 4321);
}

// ---------------------------------------------------------------------------
// Key sync

TEST(KeyInfoSync, AddingABlockEmptiesItAndKeepsOnlyReceivedEdges)
{
    TInputActionState plain = {}, received = {};
    // Each action takes three bits, so this sets all the bits of actions 0 and 1. Adding the block
    // leaves just the lowest bit of each, the key being held: 1 and 1 << 3.
    plain.word[0] = 7 | 7 << 3;
    received.word[0] = 7;
    // The mark for received data lets all three bits survive the Add, and the mark itself is
    // cleared by it.
    received.word[1] = TInputActionState::kHoldsData;
    TKeyInfoSync sync;
    EXPECT_EQ(sync.Add(0, &plain, 14), 0);
    EXPECT_EQ(sync.Add(14, &received, 2), 0);
    EXPECT_EQ(plain.word[0], TInputActionState::kEmpty | 1 | 1 << 3);
    EXPECT_EQ(received.word[0], TInputActionState::kEmpty | 7);
    EXPECT_EQ(received.word[1], 0);
    // Two blocks are in already, so the loop fills the remaining places. The same block may be
    // added again and again. One more is refused with 1 and leaves count unchanged.
    for (int i = 2; i < TKeyInfoSync::kMaxBlocks; ++i)
        EXPECT_EQ(sync.Add(0, &plain, 1), 0);
    EXPECT_EQ(sync.Add(0, &plain, 1), 1);
    EXPECT_EQ(sync.count, TKeyInfoSync::kMaxBlocks);
}

// An input element held down (and pressed in this frame) or let go.
void Hold(TConsoleTestKey& key, bool down, bool pressed = false)
{
    // Held and pressed are set apart: a key that is down without being pressed in this frame packs
    // as 1, one that is both as 3.
    key.value = down ? 1.0f : 0.0f;
    key.pressed = pressed;
}

// A client driving a vehicle with two blocks: actions 0 and 1 in block 0, action 2 at place 5 of
// block 1.
class KeySyncTest : public ClientHandlerTest
{
protected:
    void SetUp() override
    {
        ClientHandlerTest::SetUp();
        // Key messages go to the raw server. TearDown puts the fixture's record back before the
        // base class cleans up.
        session->clientHost = &raw.record;
        session->AddSyncObject(&car);
        for (int i = 0; i < 3; ++i)
            actions[i].pPrimary = &keys[i];
    }
    void TearDown() override
    {
        session->clientHost = &clientRecord;
        ClientHandlerTest::TearDown();
    }
    // The keys the server received last, or a message with no blocks.
    TServerKeyInfo Received()
    {
        // A missing packet or one of another size gives an all-zero message, so the caller's
        // checks fail on blockCount 0 instead of reading a partial copy.
        TServerKeyInfo message = {};
        const std::string packet = raw.WaitFor(kServerKeyInfo);
        if (packet.size() == sizeof(message))
            memcpy(static_cast<void*>(&message), packet.data(), sizeof(message));
        return message;
    }
    TRawServer raw;
    TTestSyncObject car;
    TConsoleTestKey keys[3];
    TInputAction actions[3] = {};
    // The sync takes a list of pointers, so a block can begin anywhere in it: &actionList[2] is a
    // list of one action for block 1.
    TInputAction* actionList[3] = {&actions[0], &actions[1], &actions[2]};
};

// The result of Update and the sending are checked separately. The host gets 2 for its two keys
// but sends nothing, while another player's vehicle, blocked input or a missing block gives 0.
TEST_F(KeySyncTest, KeysAreSentOnlyByAClientThatDrivesAndTypes)
{
    struct TCase
    {
        const char* what;
        int local, controller, blocked, blocks;
        bool down;
        int result;
        bool sent;
    };
    // Game input is blocked while the pointer is over the interface (1) or a text field takes the
    // keys (2).
    const TCase cases[] = {
        {"a client driving", 2, 2, 0, 2, true, 2, true},
        {"a client driving, nothing pressed", 2, 2, 0, 2, false, 0, false},
        {"the host driving", 0, 0, 0, 2, true, 2, false},
        {"another player's vehicle", 2, 3, 0, 2, true, 0, false},
        {"the pointer over the interface", 2, 2, 1, 2, true, 0, false},
        {"a text field taking the keys", 2, 2, 2, 2, true, 0, false},
        {"no blocks", 2, 2, 0, 0, true, 0, false},
    };
    ASSERT_NE(gUIManager, nullptr);
    ASSERT_NE(gInputManager, nullptr);
    // Both are fields of global managers, so the old values are saved here and put back right
    // after each Update, before any check on the result.
    const int32_t pointerWas = gUIManager->pointerOverUI;
    const int32_t bufferedWas = gInputManager->bufferedUse;
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        session->SetLocalPlayer(c.local);
        car.PutControlPlayerId(c.controller);
        gUIManager->pointerOverUI = c.blocked == 1 ? 1 : 0;
        gInputManager->bufferedUse = c.blocked == 2 ? 1 : 0;
        Hold(keys[0], c.down);
        Hold(keys[2], c.down, c.down);
        raw.packets.clear();
        const float before = session->GetMessageCounters(kServerKeyInfo).sent;
        // Fresh blocks for each case: changes are counted against the last packed state, so keys
        // kept from an earlier case would no longer count as new.
        TInputActionState blocks[2] = {};
        TKeyInfoSync sync;
        if (c.blocks)
        {
            sync.Add(0, &blocks[0], 2, &actionList[0]);
            sync.Add(5, &blocks[1], 1, &actionList[2]);
        }
        EXPECT_EQ(sync.Update(&car), c.result);
        gUIManager->pointerOverUI = pointerWas;
        gInputManager->bufferedUse = bufferedWas;
        EXPECT_EQ(session->GetMessageCounters(kServerKeyInfo).sent - before, c.sent ? 1.0f : 0.0f);
        // Nothing was sent, so there is no packet to wait for.
        if (!c.sent)
            continue;
        const TServerKeyInfo message = Received();
        EXPECT_EQ(message.playerId, 2);
        EXPECT_EQ(message.syncIndex, car.GetSyncIndex());
        EXPECT_EQ(message.blockCount, 2);
        // Key 0 is held without a press and gives 1, key 1 is up and gives 0, and key 2 is held
        // and pressed and gives 3 at place 5 of its block. The third block wasn't added and stays
        // zero.
        EXPECT_EQ(message.blocks[0].GetBits(0), 1u);
        EXPECT_EQ(message.blocks[0].GetBits(1), 0u);
        EXPECT_EQ(message.blocks[1].GetBits(5), 3u);
        EXPECT_EQ(message.blocks[2].word[0], 0);
    }
}

// Covers two other ways to the same message: blocks that were packed beforehand, and a single
// block that the session packs itself.
TEST_F(KeySyncTest, TheGamesVehiclesAndBodiesSendTheirKeys)
{
    session->SetLocalPlayer(2);
    car.PutControlPlayerId(2);
    // A vehicle packs its blocks itself: what differs from its last packing is sent.
    TInputActionState blocks[2] = {};
    TInputActionState* pointers[2] = {&blocks[0], &blocks[1]};
    const int counts[2] = {14, 14};
    blocks[0].Pack(2, actionList, 0);
    // The first call reports all 14 + 14 = 28 actions although no key is down. The second finds
    // nothing changed, gives 0 and sends nothing.
    EXPECT_EQ(__UpdatePackedKeys(&car, pointers, counts, 2), 28);
    EXPECT_EQ(Received().blocks[0].GetBits(0), 0u);
    EXPECT_EQ(__UpdatePackedKeys(&car, pointers, counts, 2), 0);
    Hold(keys[1], true);
    // Just action 1 differs from the last packing, so Pack returns 1, and the send below reports
    // the same single change.
    EXPECT_EQ(blocks[0].Pack(2, actionList, 0), 1);
    raw.packets.clear();
    EXPECT_EQ(__UpdatePackedKeys(&car, pointers, counts, 2), 1);
    EXPECT_EQ(Received().blocks[0].GetBits(1), 1u);
    // Three calls were made but two messages went out: the full first one and the one for key 1.
    EXPECT_EQ(session->GetMessageCounters(kServerKeyInfo).sent, 2.0f);

    // The player on foot: one block of its own actions.
    TTestSyncObject body;
    session->AddSyncObject(&body);
    body.PutControlPlayerId(2);
    TInputActionState state = {};
    Hold(keys[0], true, true);
    // The car's last message is dropped, so the wait below can only return the one for the body.
    raw.packets.clear();
    gSession->SyncKeys(&body, &state, 3, actionList);
    const TServerKeyInfo message = Received();
    EXPECT_EQ(message.syncIndex, body.GetSyncIndex());
    EXPECT_EQ(message.blockCount, 1);
    EXPECT_EQ(message.blocks[0].GetBits(0), 3u);
    // Key 1 is still held from the vehicle part above, now without a press, so it packs as 1 next
    // to the 3 of key 0.
    EXPECT_EQ(message.blocks[0].GetBits(1), 1u);
    // The caller's own state holds the packed bits as well, press included, and not just the
    // message.
    EXPECT_EQ(state.GetBits(0), 3u);
}
}  // namespace
