// Memory streams and memory-mapped streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>
#include <sys/mman.h>
#include <unistd.h>

#include "core/stream/stream.h"
#include "core/system/core.h"
#include "core_test_util.h"
#include "platform_test_util.h"

namespace
{
// Read copies the smaller of the requested count and what lies between the position and the size:
// at 95 of 100 a request for 10 yields 5. A position before the start or past the end yields 0.
TEST(MemoryStream, ReadsAreBoundedBySize)
{
    TMemoryStream s;
    EXPECT_TRUE(s.IsOpen());
    uint8_t data[100];
    for (int i = 0; i < 100; ++i)
        data[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(s.Write(data, 100), 100);
    uint8_t buffer[10];
    s.Seek(95, kSeekStart);
    EXPECT_EQ(s.Read(buffer, 10), 5);
    EXPECT_EQ(buffer[0], 95);
    EXPECT_EQ(s.GetPosition(), 100);
    EXPECT_EQ(s.Read(buffer, 10), 0);

    // Seeking has no bounds check; reading outside the data never touches memory outside it.
    s.Seek(-5, kSeekStart);
    EXPECT_EQ(s.Read(buffer, 10), 0);
    s.Seek(1000, kSeekStart);
    EXPECT_EQ(s.Read(buffer, 10), 0);
    // The end is the data size of 100, not the capacity, so this lands on 90 and the last byte
    // read is 99. Going back 20 from there gives 80.
    s.Seek(-10, kSeekEnd);
    EXPECT_EQ(s.Read(buffer, 10), 10);
    EXPECT_EQ(buffer[9], 99);
    s.Seek(-20, kSeekCurrent);
    EXPECT_EQ(s.GetPosition(), 80);
}

// New storage is twice the sum of the old capacity and the bytes written, plus 2. Growing this way
// leaves spare room, so a run of small writes does not reallocate each time.
TEST(MemoryStream, GrowthRule)
{
    TMemoryStream s;
    ASSERT_EQ(s.Write("0123456789", 10), 10);
    EXPECT_EQ(s.GetSize(), 10);
    EXPECT_EQ(s.GetCapacity(), 22);  // 2 x (0 + 10) + 2
    s.Write("ab", 2);                // fits: no new storage
    EXPECT_EQ(s.GetCapacity(), 22);
    EXPECT_EQ(s.GetSize(), 12);
    s.Seek(0, kSeekStart);
    s.Write("XY", 2);                // overwrites in place
    // The size is the furthest byte written, so overwriting the start leaves it at 12.
    EXPECT_EQ(s.GetSize(), 12);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.GetPointer(0)), 12), "XY23456789ab");
    // A count of zero or less writes nothing and reports 0, with no abort.
    EXPECT_EQ(s.Write("z", 0), 0);
    EXPECT_EQ(s.Write("z", -3), 0);

    // A write past the end after a seek fills the gap with zeros.
    s.Seek(20, kSeekStart);
    s.Write("!", 1);
    // The byte at 20 makes the size 21. Bytes 12 to 19 were never written and have to be cleared,
    // or old storage contents would show through.
    EXPECT_EQ(s.GetSize(), 21);
    EXPECT_EQ(s.GetCapacity(), 22);  // still fits
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.GetPointer(12)), 9), std::string(8, '\0') + "!");
    // Writing at a negative position does nothing.
    s.Seek(-1, kSeekStart);
    EXPECT_EQ(s.Write("?", 1), 0);

    // SetSize reserves just what was asked for, without the doubling that Write applies.
    EXPECT_EQ(s.SetSize(100), 0);
    EXPECT_EQ(s.GetCapacity(), 100);  // exactly
    EXPECT_EQ(s.GetSize(), 100);
    EXPECT_EQ(s.SetSize(3), 0);
    EXPECT_EQ(s.GetSize(), 3);

    s.Open("named", kStreamReadWrite);
    // Opening by name drops the earlier contents and starts empty; the name is a label, as no file
    // is involved.
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_STREQ(s.GetName().GetString(), "named");
    s.Write("q", 1);
    EXPECT_EQ(s.Close(), 0);
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.GetPosition(), 0);
}

TEST(MemoryStream, ForeignBufferMovesToOwnedStorage)
{
    uint8_t foreign[4] = {1, 2, 3, 4};
    TMemoryStream s;
    s.OpenBuffer(foreign, 4);
    EXPECT_EQ(s.GetMode(), 3u);
    // A capacity of -1 marks a buffer that belongs to the caller, which the stream may write into
    // but must not free or enlarge.
    EXPECT_EQ(s.GetCapacity(), -1);
    EXPECT_EQ(s.GetSize(), 4);
    uint8_t two[2];
    EXPECT_EQ(s.Read(two, 2), 2);
    EXPECT_EQ(two[1], 2);

    s.Seek(0, kSeekStart);
    EXPECT_EQ(s.Write("ABCDEFGH", 8), 8);
    EXPECT_EQ(s.GetSize(), 8);
    // Eight bytes do not fit in four, so the data moves to storage of the stream's own. The
    // foreign buffer counts as capacity 0 in the growth rule: 2 x (0 + 8) + 2 = 18.
    EXPECT_EQ(s.GetCapacity(), 18);
    EXPECT_NE(s.GetPointer(0), foreign);
    const uint8_t untouched[4] = {1, 2, 3, 4};
    EXPECT_EQ(memcmp(foreign, untouched, 4), 0);

    // Writes within a foreign buffer go into it.
    uint8_t other[4] = {0, 0, 0, 0};
    s.OpenBuffer(other, 4);
    s.Seek(1, kSeekStart);
    // Position 1 plus 2 bytes ends at 3, within the 4 available, so no new storage is needed and
    // the caller's array changes.
    EXPECT_EQ(s.Write("xy", 2), 2);
    EXPECT_EQ(other[1], 'x');
    EXPECT_EQ(s.GetCapacity(), -1);
    s.Close();  // forgets the foreign buffer, never frees it
    EXPECT_EQ(other[2], 'y');
}

class MappedStreamTest : public ::testing::Test
{
protected:
    TScratchFolder scratch;
};

TEST_F(MappedStreamTest, ReadsAFileInWholePages)
{
    TScratchFolder::WriteFile("m.bin", "mapped contents");
    TMemoryMappedStream s;
    // Open returns 0 for success here, the reverse of TFileStream, where 1 means opened.
    ASSERT_EQ(s.Open("m.bin", kStreamRead), 0);
    EXPECT_TRUE(s.IsOpen());
    // A mapping covers whole pages, so a 15-byte file reports a full page. The true file length
    // cannot be read from this stream.
    EXPECT_EQ(s.GetSize(), static_cast<int>(sysconf(_SC_PAGESIZE)));
    char buffer[16] = {};
    EXPECT_EQ(s.Read(buffer, 6), 6);
    EXPECT_STREQ(buffer, "mapped");
    EXPECT_EQ(memcmp(s.GetData(), "mapped contents", 15), 0);
    s.Seek(-2, kSeekEnd);
    // The last two bytes of the page lie past the file's end but inside the view, so they count as
    // readable.
    EXPECT_EQ(s.Read(buffer, 16), 2);
    s.Seek(-7, kSeekStart);
    EXPECT_EQ(s.Read(buffer, 16), 0);
    EXPECT_EQ(s.Close(), 0);
    EXPECT_EQ(s.Close(), 1);
    EXPECT_FALSE(s.IsOpen());
}

TEST_F(MappedStreamTest, ReadAtCopiesWhatTheViewHolds)
{
    const int page = static_cast<int>(sysconf(_SC_PAGESIZE));
    // Three full pages and 100 bytes make a view of four pages, which leaves room to test reads
    // past the file's end that are still inside the view.
    std::string bytes(static_cast<size_t>(3 * page + 100), '\0');
    // The i / 251 term keeps the pattern from repeating every 256 bytes, so a copy taken from the
    // wrong page does not match by chance.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    TScratchFolder::WriteFile("r.bin", bytes);
    TMemoryMappedStream s;
    ASSERT_EQ(s.Open("r.bin", kStreamRead), 0);
    ASSERT_EQ(s.GetSize(), 4 * page);
    const struct
    {
        uint32_t offset;
        int n, copied;
    } cases[] = {
        {0, 10, 10},
        {static_cast<uint32_t>(page - 3), page + 6, page + 6},           // across pages
        {static_cast<uint32_t>(3 * page + 50), 200, 200},                // past the file's end: zeros
        {static_cast<uint32_t>(4 * page - 8), 100, 8},                   // past the view's end
        {static_cast<uint32_t>(4 * page), 10, 0},
        {0, 0, 0},
    };
    for (const auto& c : cases)
    {
        // One byte more than requested, filled with x, shows whether the copy ran past the count
        // it returned.
        std::vector<char> out(static_cast<size_t>(c.n) + 1, 'x');
        EXPECT_EQ(s.ReadAt(c.offset, out.data(), c.n), c.copied) << c.offset;
        if (c.copied > 0)
        {
            EXPECT_EQ(memcmp(out.data(), s.GetData() + c.offset, static_cast<size_t>(c.copied)), 0) << c.offset;
        }
        EXPECT_EQ(out[static_cast<size_t>(c.copied)], 'x') << c.offset;  // nothing beyond
    }
    EXPECT_EQ(s.GetPosition(), 0);  // the stream's position is its own
}

TEST_F(MappedStreamTest, ReadAtRangesFillEachBufferInTurn)
{
    const int page = static_cast<int>(sysconf(_SC_PAGESIZE));
    std::string bytes(static_cast<size_t>(2 * page + 300), '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 11 + i / 253);
    TScratchFolder::WriteFile("ranges.bin", bytes);
    TMemoryMappedStream s;
    ASSERT_EQ(s.Open("ranges.bin", kStreamRead), 0);
    // A plain copy of the whole view, including the zeros after the file's end, against which each
    // buffer is compared.
    const std::string view(reinterpret_cast<const char*>(s.GetData()), static_cast<size_t>(s.GetSize()));
    // Range sizes from the offset on; more than one system vector's worth (64) in the last case.
    const struct
    {
        // The sizes are taken up in order from the offset. In the third case 20 bytes remain: the
        // first range takes 8, the second gets 12 of its 40 and the last gets none.
        uint32_t offset;
        std::vector<int> sizes;
        int copied;
    } cases[] = {
        {5, {10, 1, page, 7}, page + 18},
        {static_cast<uint32_t>(2 * page + 250), {40, 100, 30}, 170},  // past the file's end: the view's zeros
        {static_cast<uint32_t>(3 * page - 20), {8, 40, 8}, 20},       // cut at the view's end
        {static_cast<uint32_t>(3 * page), {8}, 0},
        {0, std::vector<int>(70, 33), 70 * 33},
        {9, {0, 12}, 0},  // an empty range ends the ranges
    };
    for (const auto& c : cases)
    {
        std::vector<std::vector<char>> buffers;
        std::vector<TMemoryMappedStream::TRange> ranges;
        for (int n : c.sizes)
            buffers.emplace_back(static_cast<size_t>(n) + 1, 'x');
        for (size_t i = 0; i < buffers.size(); ++i)
            ranges.push_back({buffers[i].data(), c.sizes[i]});
        EXPECT_EQ(s.ReadAt(c.offset, ranges.data(), static_cast<int>(ranges.size())), c.copied) << c.offset;
        // Each buffer holds its stretch of the view, as far as the copy reached, and nothing beyond.
        int at = 0;
        for (size_t i = 0; i < buffers.size(); ++i)
        {
            // How much of this range the copy should have reached. With 20 copied, the 40-byte
            // range starting at 8 expects min(40, 12) = 12, and the range after it gives 20 - 48 <
            // 0 and so 0.
            const int filled = std::max(0, std::min(c.sizes[i], c.copied - at));
            if (filled > 0)
            {
                EXPECT_EQ(std::string(buffers[i].data(), static_cast<size_t>(filled)),
                          view.substr(c.offset + static_cast<size_t>(at), static_cast<size_t>(filled)))
                    << c.offset << " range " << i;
            }
            EXPECT_EQ(buffers[i][static_cast<size_t>(filled)], 'x') << c.offset << " range " << i;
            // Advances by the requested size, not the filled one, so once a range is cut short
            // every later range comes out as empty.
            at += c.sizes[i];
        }
    }
}

TEST_F(MappedStreamTest, WritesReachTheFile)
{
    TScratchFolder::WriteFile("w.bin", "........");
    TMemoryMappedStream s;
    ASSERT_EQ(s.Open("w.bin", kStreamRead | kStreamWrite), 0);
    s.Seek(2, kSeekStart);
    EXPECT_EQ(s.Write("ok", 2), 2);
    EXPECT_EQ(s.Write("x", 0), 0);
    // The file is read back after the mapping is closed. It still has 8 bytes, as writing through
    // the view does not lengthen it to a full page.
    s.Close();
    EXPECT_EQ(TScratchFolder::ReadFile("w.bin"), "..ok....");
}

TEST_F(MappedStreamTest, OpenFailures)
{
    TLogRecorder log;
    TMemoryMappedStream s;
    // The result tells the failing step: 1 when the file cannot be opened, 2 when the mapping
    // cannot be made. In the log, 2 is the system error for a missing file.
    EXPECT_EQ(s.Open("missing.bin", kStreamRead), 1);
    EXPECT_EQ(log.Count("LogWinError(): error: 2: CreateFile: "), 1);
    TScratchFolder::WriteFile("empty.bin", "");
    // The system refuses to map zero bytes and reports error 22, an invalid argument, although the
    // file itself opened.
    EXPECT_EQ(s.Open("empty.bin", kStreamRead), 2);
    EXPECT_EQ(log.Count("LogWinError(): error: 22: CreateFileMapping(read): "), 1);
    EXPECT_EQ(s.Open("Local\\onda-missing-block", kStreamRead), 2);
    EXPECT_EQ(log.Count("LogWinError(): error: 2: CreateFileMapping(write): "), 1);
    EXPECT_FALSE(s.IsOpen());
}

TEST_F(MappedStreamTest, NamedSharedMemory)
{
    // A name of this process alone: other test runs may use the same block name at the same time.
    const std::string block = "onda-test-block-" + std::to_string(getpid());
    const std::string shmName = "/ondarine." + block;
    // O_EXCL makes creation fail if the name exists already, so the test cannot attach to a block
    // left by another process.
    const int fd = shm_open(shmName.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    // A new shared memory object has length zero and could not be mapped, so it gets a size first.
    ASSERT_EQ(ftruncate(fd, 100), 0);
    close(fd);

    TMemoryMappedStream writer, reader;
    // Both prefixes lead to the same block. The result is kept rather than asserted at once, so
    // that the name is removed below even when an open fails.
    const bool opened = writer.Open(("Global\\" + block).c_str(), kStreamWrite) == 0 &&
                        reader.Open(("Local\\" + block).c_str(), kStreamRead) == 0;
    shm_unlink(shmName.c_str());  // the open mappings stay
    ASSERT_TRUE(opened);
    writer.Write("shared", 6);
    char buffer[7] = {};
    // The reader has a mapping of its own, so finding the text there proves that both streams
    // share the same memory.
    EXPECT_EQ(reader.Read(buffer, 6), 6);
    EXPECT_STREQ(buffer, "shared");
    memset(buffer, 0, sizeof(buffer));
    // ReadAt takes its own offset and leaves the position alone, so it returns the text again
    // although Read has moved on.
    EXPECT_EQ(reader.ReadAt(0, buffer, 6), 6);
    EXPECT_STREQ(buffer, "shared");
    writer.Close();
    reader.Close();
}

// Runs in a death test's child. If the open fails it exits without the expected message, so the
// test fails instead of passing for the wrong reason.
void WriteReadOnlyMapping(const std::string& path)
{
    PrepareDeathChild();
    TMemoryMappedStream s;
    if (s.Open(path.c_str(), kStreamRead) != 0)
        _exit(3);
    s.Write("x", 1);
}

void WritePastTheMapping(const std::string& path)
{
    PrepareDeathChild();
    TMemoryMappedStream s;
    if (s.Open(path.c_str(), kStreamRead | kStreamWrite) != 0)
        _exit(3);
    // Two bytes remain before the end and three are written. A mapping has a fixed size, so this
    // aborts where a TMemoryStream would grow.
    s.Seek(s.GetSize() - 2, kSeekStart);
    s.Write("xyz", 3);
}

TEST_F(MappedStreamTest, WriteFaultsAreFatalErrors)
{
    TScratchFolder::WriteFile("r.bin", "read only");
    const std::string path = scratch.path + "/r.bin";
    EXPECT_DEATH(WriteReadOnlyMapping(path), "abort in TMemoryMappedStream::Write: invalid stream mode");
    EXPECT_DEATH(WritePastTheMapping(path), "\\(73\\) : abort in TMemoryMappedStream::Write: unable to grow memory mapped file");
    EXPECT_EQ(TScratchFolder::ReadFile("r.bin"), "read only");
}
}  // namespace
