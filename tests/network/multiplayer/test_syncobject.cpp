// Synchronised objects: the control tests, the local-object list, registration and sync records.
#include "engine/system/log_capture.h"
#include "multiplayer_fixture.h"

namespace
{
// Adds to the multiplayer fixture a client record and a memory stream for sync records. Both are
// members, so each test starts with a zeroed record and a stream of its own.
class SyncObjectTest : public MultiPlayerTest
{
protected:
    // A session in which this machine is player 2 (a client record without a host).
    void Join(int localPlayer = 2)
    {
        // Pointing clientHost at the record is what puts the session into its joined state; the
        // record itself stays zeroed.
        session->clientHost = &clientRecord;
        session->SetLocalPlayer(localPlayer);
    }
    void TearDown() override
    {
        // The record belongs to this fixture, so the session must let go of its address before the
        // member is destroyed.
        session->clientHost = nullptr;
        MultiPlayerTest::TearDown();
    }
    // Writes the objects' records into a fresh stream, positioned at its start.
    void WriteRecords(std::initializer_list<TTestSyncObject*> objects)
    {
        stream.SetSize(0);
        stream.Seek(0, kSeekStart);
        TGameSyncContext context(&stream);
        for (TTestSyncObject* o : objects)
            ASSERT_EQ(o->WriteSyncRecord(&context), 0);
        stream.Seek(0, kSeekStart);
    }
    TNetworkClientHost clientRecord = {};
    TMemoryStream stream;
};

TEST_F(SyncObjectTest, TheFourTestsInAndOutOfASession)
{
    struct TCase
    {
        bool session;
        int controller;
        bool locally, byServer, uncontrolled, remotely;
    };
    // Outside a session every controller value gives local and server control. Inside, as player
    // 2, -1 is uncontrolled only, 0 is both server and remote, 2 is local only and 5 is remote
    // only.
    const TCase cases[] = {
        {false, -1, true, true, false, false}, {false, 0, true, true, false, false},
        {false, 5, true, true, false, false},  {true, -1, false, false, true, false},
        {true, 0, false, true, false, true},   {true, 2, true, false, false, false},
        {true, 5, false, false, false, true},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.session) + " " + std::to_string(c.controller));
        session->clientHost = c.session ? &clientRecord : nullptr;
        session->localPlayerId = c.session ? 2 : -1;
        TTestSyncObject o;
        // Set directly, so the four tests are checked without registration or the local list
        // taking part.
        o.controlPlayerId = c.controller;
        EXPECT_EQ(o.IsControlledLocally(), c.locally);
        EXPECT_EQ(o.IsControlledByServer(), c.byServer);
        EXPECT_EQ(o.IsUncontrolled(), c.uncontrolled);
        EXPECT_EQ(o.IsControlledRemotely(), c.remotely);
    }
}

TEST_F(SyncObjectTest, ControlChangesKeepTheLocalListAndAreLoggedOnce)
{
    Join();
    TTestSyncObject a, b;
    session->AddSyncObject(&a);
    session->AddSyncObject(&b);
    // Capturing starts after Join and registration, so the two lines counted below come from
    // control changes alone.
    TLogCapture log;
    a.SetControlPlayerId(2);
    b.SetControlPlayerId(2);
    // Giving the object to the player who already controls it must neither log again nor add a
    // second entry to localObjects.
    a.SetControlPlayerId(2);
    EXPECT_EQ(log.Count("TSyncObject::SetControlPlayerId(): obj #0 id (-1)->(2)=(2)"), 1);
    EXPECT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(session->localObjects.GetCount(), 2);
    // To another player, then to nobody: out of the list.
    a.SetControlPlayerId(5);
    b.SetControlPlayerId(-1);
    EXPECT_EQ(session->localObjects.GetCount(), 0);
    // A player leaving gives up its objects.
    a.SetControlPlayerId(5);
    session->ReleasePlayerObjects(5);
    EXPECT_EQ(a.controlPlayerId, -1);
    // Leaving the session drops every control.
    b.SetControlPlayerId(2);
    session->_ResetClient();
    EXPECT_EQ(b.controlPlayerId, -1);
    EXPECT_EQ(session->localObjects.GetCount(), 0);
    EXPECT_TRUE(log.Contains("obj #1 id (2)->(-1)=(-1)"));
}

TEST_F(SyncObjectTest, RegistrationGivesIndexesDropsControlAndRefusesTheOverflow)
{
    // One object more than the session accepts, so that the last one, index 1024, is refused.
    std::vector<TTestSyncObject> objects(kMultiPlayerMaxSyncObjects + 1);
    // A controller left from before registration; AddSyncObject has to set it back to -1.
    objects[3].controlPlayerId = 4;
    TLogCapture log;
    for (TTestSyncObject& o : objects)
        session->AddSyncObject(&o);
    EXPECT_EQ(session->syncObjects.GetCount(), kMultiPlayerMaxSyncObjects);
    EXPECT_EQ(objects[3].GetSyncIndex(), 3);
    EXPECT_EQ(objects[3].controlPlayerId, -1);
    EXPECT_EQ(session->FindSyncObject(1023), &objects[1023]);
    EXPECT_EQ(session->FindSyncObject(1024), nullptr);
    EXPECT_EQ(session->FindSyncObject(-1), nullptr);
    // A refused object keeps index -1, so it cannot be mistaken for a registered one.
    EXPECT_EQ(objects[1024].GetSyncIndex(), -1);
    EXPECT_TRUE(log.Contains("TMultiPlayerManager::AddSyncObject(): error: 'TTestObject': refused"));
    session->ClearSyncObjects();
    EXPECT_EQ(session->FindSyncObject(0), nullptr);
}

TEST_F(SyncObjectTest, RecordsTravelEachBoundedToItsLength)
{
    TTestSyncObject a, b, c;
    session->AddSyncObject(&a);
    session->AddSyncObject(&b);
    session->AddSyncObject(&c);
    TGameSyncContext context(&stream);
    EXPECT_EQ(a.WriteSyncRecord(&context), 1);  // outside a session nothing is written
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(TSyncObject::ReadSyncRecord(&context), nullptr);

    Join();
    a.value = 11;
    b.value = 22;
    c.value = 33;
    a.SetControlPlayerId(2);
    WriteRecords({&a, &b, &c});
    // Each record takes 12 bytes: an 8-byte header and the 4-byte value, which is why length is 4
    // below.
    ASSERT_EQ(stream.GetSize(), 3 * 12);
    const TSyncRecordHeader* first = reinterpret_cast<const TSyncRecordHeader*>(stream.GetPointer(0));
    EXPECT_EQ(first->syncIndex, 0);
    EXPECT_EQ(first->controlPlayerId, 2);
    EXPECT_EQ(first->length, 4);
    // b was never given a controller, and its -1 stands in the header as 0xFFFF.
    EXPECT_EQ(reinterpret_cast<const TSyncRecordHeader*>(stream.GetPointer(12))->controlPlayerId, 0xFFFF);

    // Clearing the values means that a number seen later can only have come from the stream.
    a.value = b.value = c.value = 0;
    // Record 1 says length 0 and record 0 names an unknown index: both are stepped over.
    reinterpret_cast<TSyncRecordHeader*>(stream.GetPointer(12))->length = 0;
    // With length 0 the second record ends at 12 + 8 = 20, so the third must move there from 24
    // and the stream shrinks from 36 to 32 bytes. The two ranges overlap, which memmove allows and
    // memcpy does not.
    memmove(stream.GetPointer(20), stream.GetPointer(24), 12);
    stream.SetSize(32);
    reinterpret_cast<TSyncRecordHeader*>(stream.GetPointer(0))->syncIndex = 77;
    // Null here means a skipped record, not the end: the position has moved on by the record's
    // length, so the next call finds b at byte 12.
    EXPECT_EQ(TSyncObject::ReadSyncRecord(&context), nullptr);
    EXPECT_EQ(TSyncObject::ReadSyncRecord(&context), &b);
    EXPECT_EQ(b.loads, 1);
    EXPECT_EQ(b.loadedBytes, 0);  // OnLoadSync sees its record's bytes only
    EXPECT_EQ(TSyncObject::ReadSyncRecord(&context), &c);
    EXPECT_EQ(c.value, 33);
    EXPECT_EQ(stream.GetPosition(), 32);
    EXPECT_EQ(a.value, 0);

    // A negative length or one past the end stops reading: the stream ends, nothing is applied.
    for (int32_t length : {-1, 17, 0x7FFFFFFF})
    {
        SCOPED_TRACE(length);
        WriteRecords({&a, &c});
        reinterpret_cast<TSyncRecordHeader*>(stream.GetPointer(0))->length = length;
        a.loads = c.loads = 0;
        EXPECT_EQ(TSyncObject::ReadSyncRecord(&context), nullptr);
        EXPECT_EQ(stream.GetPosition(), stream.GetSize());
        // The intact record of c behind the bad one is not reached either, since the position
        // already stands at the end.
        EXPECT_EQ(TSyncObject::ReadSyncRecord(&context), nullptr);
        EXPECT_EQ(a.loads + c.loads, 0);
    }
}
}  // namespace
