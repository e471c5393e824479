// The save-game chunk stream: chunk layout, nesting, skipping and realigning, error codes.

#include <gtest/gtest.h>

#include <algorithm>

#include "farm/gamelogic/savecontext.h"
#include "farm/gamelogic/gamelogic_test_util.h"

namespace
{
// An owner that writes `written` ints and reads `read` ints (and, with seekEnd, skips the rest).
template <int Tag>
struct TIntsOwner
{
    // The tag gives every instance its own type and so its own marker, which lets a test use
    // chunks that differ in nothing else.
    static TName sSaveMarker;
    int written = 0;
    int read = 0;
    bool seekEnd = false;
    int failSave = 0;
    // Holds what was read, so read must not go beyond 8.
    int32_t values[8] = {};

    int OnSaveGame(TGameSaveContext* c)
    {
        for (int i = 0; i < written; ++i)
            if (c->WriteInt(100 + i))
                return 1;
        // The ints are written before this result is returned, so a nonzero failSave stands for an
        // owner that fails with its payload already in the stream.
        return failSave;
    }
    int OnLoadGame(TGameSaveContext* c)
    {
        for (int i = 0; i < read; ++i)
            if (c->ReadInt(&values[i]))
                return 1;
        // Without seekEnd, ints not read stay behind in the chunk and the context has to notice
        // the difference itself.
        return seekEnd ? c->SeekChunkEnd() : 0;
    }
};
template <>
TName TIntsOwner<0>::sSaveMarker("TestChunkA");
template <>
TName TIntsOwner<1>::sSaveMarker("TestChunkB");
template <>
TName TIntsOwner<2>::sSaveMarker{};  // never built
using TChunkA = TIntsOwner<0>;
using TChunkB = TIntsOwner<1>;
using TUnbuilt = TIntsOwner<2>;

// A chunk that holds one nested TChunkA.
struct TOuter
{
    static TName sSaveMarker;
    TChunkA inner;
    int OnSaveGame(TGameSaveContext* c) { return c->RecurseSave(&inner); }
    int OnLoadGame(TGameSaveContext* c) { return c->RecurseLoad(&inner); }
};
TName TOuter::sSaveMarker("TestOuter");

TEST(SaveContext, ChunkSizes)
{
    struct Case
    {
        int ints;
        uint32_t size;
    } cases[] = {{0, 4}, {1, 8}, {3, 16}};
    // A chunk is a 4-byte marker, a 4-byte size and the payload. The size counts its own field but
    // not the marker: 3 ints give 4 + 12 = 16, and the stream holds 4 + 16 = 20 bytes.
    for (const Case& k : cases)
    {
        TMemoryStream stream;
        TGameSaveContext save(&stream, kGameSaveVersion, 1);
        TChunkA owner;
        owner.written = k.ints;
        ASSERT_EQ(save.RecurseSave(&owner), 0);
        EXPECT_EQ(stream.GetSize(), int(4 + k.size));
        EXPECT_EQ(WordAt(stream, 0), uint32_t(TChunkA::sSaveMarker.GetValue()));
        EXPECT_EQ(WordAt(stream, 4), k.size);
        EXPECT_EQ(save.marker, TChunkA::sSaveMarker);
    }

    // One nested chunk with an 8-byte payload: outer 4 + 16, inner 12.
    TMemoryStream stream;
    TGameSaveContext save(&stream, kGameSaveVersion, 1);
    TOuter outer;
    outer.inner.written = 2;
    ASSERT_EQ(save.RecurseSave(&outer), 0);
    EXPECT_EQ(stream.GetSize(), 24);
    EXPECT_EQ(WordAt(stream, 4), 20u);
    EXPECT_EQ(WordAt(stream, 8), uint32_t(TChunkA::sSaveMarker.GetValue()));
    EXPECT_EQ(WordAt(stream, 12), 12u);

    stream.Seek(0, kSeekStart);
    TGameSaveContext load(&stream, kGameSaveVersion, 0);
    TOuter back;
    back.inner.read = 2;
    EXPECT_EQ(load.RecurseLoad(&back), 0);
    EXPECT_EQ(load.error, 0);
    EXPECT_EQ(load.depth, 0);
    // The second int was written as 100 + 1, and the position below shows that both chunks were
    // consumed to the end.
    EXPECT_EQ(back.inner.values[1], 101);
    EXPECT_EQ(stream.GetPosition(), 24);
}

// Two chunks one after the other: A with `ints` ints, then B with one int.
void WriteTwo(TMemoryStream& stream, int ints)
{
    TGameSaveContext save(&stream, kGameSaveVersion, 1);
    TChunkA a;
    a.written = ints;
    TChunkB b;
    b.written = 1;
    ASSERT_EQ(save.RecurseSave(&a), 0);
    ASSERT_EQ(save.RecurseSave(&b), 0);
    // Rewound so that the caller can load from the first chunk. With 3 ints, chunk A takes 20
    // bytes and B starts at offset 20.
    stream.Seek(0, kSeekStart);
}

TEST(SaveContext, ForeignChunkIsSkipped)
{
    TMemoryStream stream;
    WriteTwo(stream, 3);
    TLogCapture log;
    TGameSaveContext load(&stream, kGameSaveVersion, 0);
    TChunkB b;
    b.read = 1;
    b.values[0] = 7;
    // A marker that does not match is no failure to the caller: the result is 0 and the mismatch
    // is found in error alone. The owner's OnLoadGame() is not run, so the preset 7 survives.
    EXPECT_EQ(load.RecurseLoad(&b), 0);
    EXPECT_EQ(load.error, kSaveErrorMarker);
    EXPECT_TRUE(log.Contains("TGameSaveContext::GetMarkerGeneric(): error: invalid chunk 'TestChunkB' marker ('TestChunkA')"));
    EXPECT_EQ(b.values[0], 7) << "the owner keeps its state";
    EXPECT_EQ(stream.GetPosition(), 20) << "exactly the foreign chunk is skipped";
    EXPECT_EQ(load.depth, 0);
    // The next expected chunk matches the following marker.
    EXPECT_EQ(load.RecurseLoad(&b), 0);
    EXPECT_EQ(b.values[0], 100);
}

TEST(SaveContext, WrongReadSizesAreRealigned)
{
    // Reading fewer bytes than written, more, or skipping the unknown tail.
    struct Case
    {
        int written;
        int read;
        bool seekEnd;
        // In the first case 2 of 3 ints are read, so the stream moves on from 16 to 20. In the
        // second the extra read takes B's marker for a value and the stream goes back from 16 to
        // 12. The last owner skips its own tail, which counts as a complete read.
        int32_t error;
    } cases[] = {{3, 2, false, kSaveErrorReadSize}, {1, 2, false, kSaveErrorReadSize}, {2, 3, false, kSaveErrorReadSize},
                 {4, 1, true, 0}};
    for (const Case& k : cases)
    {
        TMemoryStream stream;
        WriteTwo(stream, k.written);
        TLogCapture log;
        TGameSaveContext load(&stream, kGameSaveVersion, 0);
        TChunkA a;
        a.read = k.read;
        a.seekEnd = k.seekEnd;
        EXPECT_EQ(load.RecurseLoad(&a), 0);
        EXPECT_EQ(load.error, k.error) << k.written << " written, " << k.read << " read";
        // Marker and size take 8 bytes and each written int 4, so this is the end of chunk A
        // however much was read.
        EXPECT_EQ(stream.GetPosition(), 8 + 4 * k.written);
        if (k.error == kSaveErrorReadSize)
        {
            EXPECT_TRUE(log.Contains("invalid 'TestChunkA' chunk read size"));
        }
        TChunkB b;
        b.read = 1;
        EXPECT_EQ(load.RecurseLoad(&b), 0);
        EXPECT_EQ(b.values[0], 100) << "the following chunk is read correctly";
    }

    // An owner that fails (a short read at the stream's end): error 4 with its message.
    TMemoryStream stream;
    TGameSaveContext save(&stream, kGameSaveVersion, 1);
    TChunkA one;
    one.written = 1;
    ASSERT_EQ(save.RecurseSave(&one), 0);
    stream.Seek(0, kSeekStart);
    TLogCapture log;
    TGameSaveContext load(&stream, kGameSaveVersion, 0);
    TChunkA a;
    // The one chunk is 12 bytes long, so the second read hits the end of the stream. That short
    // read has its own error code, which the owner's failure then replaces, while RecurseLoad()
    // still returns 0.
    a.read = 2;
    EXPECT_EQ(load.RecurseLoad(&a), 0);
    EXPECT_TRUE(log.Contains("TGameSaveContext::RecurseLoad(): error: error loading chunk 'TestChunkA'. save game could be invalid."));
    EXPECT_EQ(load.error, kSaveErrorOwner);
    EXPECT_EQ(stream.GetPosition(), 12);
}

TEST(SaveContext, StreamEndsAfterMarker)
{
    TMemoryStream stream;
    int32_t marker = TChunkA::sSaveMarker.GetValue();
    stream.Write(&marker, 4);
    stream.Seek(0, kSeekStart);
    TLogCapture log;
    TGameSaveContext load(&stream, kGameSaveVersion, 0);
    TChunkA a;
    // Without a size the end of the chunk is unknown and nothing can be skipped, so here the
    // result is 1. The depth must still come back to 0.
    EXPECT_EQ(load.RecurseLoad(&a), 1);
    EXPECT_EQ(load.error, kSaveErrorSizeRead);
    EXPECT_EQ(load.depth, 0);
    EXPECT_TRUE(log.Contains("TGameSaveContext::RecurseLoad(): error: unable to read 'TestChunkA' chunk size"));

    // An empty stream: the marker cannot be read (error 1), then neither the size (error 3).
    TMemoryStream empty;
    TGameSaveContext none(&empty, kGameSaveVersion, 0);
    EXPECT_EQ(none.RecurseLoad(&a), 1);
    // A single code is kept, so the later size error hides the marker error, which can then be
    // seen in the log alone.
    EXPECT_EQ(none.error, kSaveErrorSizeRead);
    EXPECT_TRUE(log.Contains("unable to read chunk 'TestChunkA' id"));
}

TEST(SaveContext, SeekChunkEndWithoutChunk)
{
    TMemoryStream stream;
    WriteTwo(stream, 1);
    // Position 6 is in the middle of the size field, so any seek to a chunk boundary would show.
    // With no chunk open, the call must fail and leave the stream there.
    stream.Seek(6, kSeekStart);
    TGameSaveContext load(&stream, kGameSaveVersion, 0);
    EXPECT_EQ(load.SeekChunkEnd(), 1);
    EXPECT_EQ(load.error, kSaveErrorNoChunk);
    EXPECT_EQ(stream.GetPosition(), 6);
}

TEST(SaveContext, FailedSavesAndUnbuiltMarkers)
{
    // A failing owner leaves the placeholder (the size field's own position).
    TMemoryStream stream;
    TGameSaveContext save(&stream, kGameSaveVersion, 1);
    TChunkA a;
    a.written = 2;
    a.failSave = 1;
    EXPECT_EQ(save.RecurseSave(&a), 1);
    // After a successful save the size here would be 12. It is filled in once the owner succeeds,
    // so the failed chunk keeps 4, the offset of the field, while its 16 bytes stay in the stream.
    EXPECT_EQ(WordAt(stream, 4), 4u);
    EXPECT_EQ(stream.GetSize(), 16);

    // A marker never built writes nothing.
    TLogCapture log;
    TMemoryStream other;
    TGameSaveContext save2(&other, kGameSaveVersion, 1);
    TUnbuilt unbuilt;
    EXPECT_EQ(save2.RecurseSave(&unbuilt), 1);
    // The marker is checked before the first write, so nothing has to be taken back.
    EXPECT_EQ(other.GetSize(), 0);
    EXPECT_TRUE(log.Contains("TGameSaveContext::SetMarkerGeneric(): error: invalid chunk index"));

    // A stream that takes nothing.
    TFullStream full;
    TGameSaveContext save3(&full, kGameSaveVersion, 1);
    EXPECT_EQ(save3.RecurseSave(&a), 1);
}

TEST(SaveContext, TypedValues)
{
    // Short writes return nonzero and keep the error code.
    TFullStream full;
    TGameSaveContext save(&full, kGameSaveVersion, 1);
    // A code set beforehand shows that a failed write reports through its result and does not
    // overwrite error.
    save.error = 5;
    TVector v(1, 2, 3, 4);
    TMatrix m = TMatrix::cIdentity;
    EXPECT_NE(save.WriteInt(1), 0);
    EXPECT_NE(save.WriteFloat(1.0f), 0);
    EXPECT_NE(save.WriteVector(v), 0);
    EXPECT_NE(save.WriteMatrix(m), 0);
    EXPECT_EQ(save.error, 5);

    // Values round-trip; short reads set error 8.
    TMemoryStream stream;
    TGameSaveContext write(&stream, kGameSaveVersion, 1);
    ASSERT_EQ(write.WriteInt(-3) + write.WriteFloat(2.5f) + write.WriteVector(v) + write.WriteMatrix(m), 0);
    // A vector is stored as 4 floats and a matrix as 16, with nothing added between the values.
    EXPECT_EQ(stream.GetSize(), 4 + 4 + 16 + 64);
    stream.Seek(0, kSeekStart);
    TGameSaveContext read(&stream, kGameSaveVersion, 0);
    int32_t i = 0;
    float f = 0;
    TVector rv;
    TMatrix rm;
    ASSERT_EQ(read.ReadInt(&i) + read.ReadFloat(&f) + read.ReadVector(&rv) + read.ReadMatrix(&rm), 0);
    EXPECT_EQ(i, -3);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(rv.z, 3.0f);
    EXPECT_EQ(rm.m[3][3], 1.0f);
    EXPECT_EQ(read.error, 0);
    EXPECT_NE(read.ReadInt(&i), 0);
    EXPECT_EQ(read.error, kSaveErrorShortRead);
    // Cleared so that the next check sees the code set by ReadMatrix() and not the one left by
    // ReadInt().
    read.error = 0;
    EXPECT_NE(read.ReadMatrix(&rm), 0);
    EXPECT_EQ(read.error, kSaveErrorShortRead);
}
}  // namespace

namespace
{
// A chain of chunks, each holding the next one and then one int: levels deep in all.
struct TChain
{
    static TName sSaveMarker;
    int levels = 0;
    int level = 0;
    // Shared by the whole chain: every level passes the same pointer on, so the deepest level read
    // ends up in one place.
    int* deepestRead = nullptr;
    int OnSaveGame(TGameSaveContext* c)
    {
        if (level + 1 < levels)
        {
            TChain next{levels, level + 1, deepestRead};
            if (c->RecurseSave(&next))
                return 1;
        }
        // The own value comes after the nested chunk, so on loading it is right only if the stream
        // stands exactly at the end of that chunk.
        return c->WriteInt(level);
    }
    int OnLoadGame(TGameSaveContext* c)
    {
        if (level + 1 < levels)
        {
            TChain next{levels, level + 1, deepestRead};
            if (c->RecurseLoad(&next))
                return 1;
        }
        int32_t value = -1;
        // Comparing with the level catches a misaligned stream, which would deliver some other
        // bytes without a read error.
        if (c->ReadInt(&value) || value != level)
            return 1;
        *deepestRead = std::max(*deepestRead, level);
        return 0;
    }
};
TName TChain::sSaveMarker("TestChain");

TEST(SaveContext, NestingBeyondTheChunkRecordsSkipsTheDeepestChunks)
{
    const int levels = kGameSaveMaxChunks + 10;
    int deepest = -1;
    TMemoryStream stream;
    TGameSaveContext save(&stream, kGameSaveVersion, 1);
    TChain chain{levels, 0, &deepest};
    // Saving has no such limit on depth here: the whole chain is written, including the ten levels
    // that loading cannot hold.
    ASSERT_EQ(save.RecurseSave(&chain), 0);
    stream.Seek(0, kSeekStart);
    TLogCapture log;
    TGameSaveContext load(&stream, kGameSaveVersion, 0);
    // Chunk 256 (counted from 0) has no record left: it is skipped whole with what it holds, and
    // every chunk around it reads its own value.
    EXPECT_EQ(load.RecurseLoad(&chain), 0);
    EXPECT_EQ(deepest, kGameSaveMaxChunks - 1);
    // One message is expected although ten levels are too deep, because the first of them is
    // skipped together with the nine inside it. The skip must return 0, or every level above would
    // fail in turn.
    EXPECT_EQ(log.Count("TGameSaveContext::RecurseLoad(): error: chunk 'TestChain' nested too deep"), 1);
    EXPECT_EQ(load.depth, 0);
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    EXPECT_FALSE(log.Contains("invalid 'TestChain' chunk read size"));
}
}  // namespace
