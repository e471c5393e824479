// Memory blocks, "ONDA" compressed files, the whole-file loader and the compressed pipe.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "core/compression/compression.h"
#include "core/system/core.h"
#include "core/system/file.h"
#include "core_test_util.h"
#include "platform_test_util.h"

namespace
{
// Text-like runs mixed with noise: compresses, but not to nothing.
std::string MixedData(size_t size, uint32_t seed)
{
    // The caller's seed fixes the whole sequence, so the same size and seed give the same bytes in
    // each run and a failure can be repeated.
    std::mt19937 random(seed);
    std::string data;
    data.reserve(size);
    const char* words[] = {"field ", "tractor ", "harvest ", "wheat ", "barley ", "silo ", "\n"};
    while (data.size() < size)
    {
        // About one turn in four adds up to 16 random bytes, the others add one word. The noise
        // loop checks the size for each byte, while a word is appended whole and may run past the
        // end.
        if (random() % 4 == 0)
            for (int i = 0; i < 16 && data.size() < size; ++i)
                data += static_cast<char>(random());
        else
            data += words[random() % 7];
    }
    // Cuts off the overrun of the last word. The longest words have 8 characters, so at most 7 are
    // dropped.
    data.resize(size);
    return data;
}

std::string Loaded(const DArray<uint8_t, 0>& data)
{
    return std::string(reinterpret_cast<const char*>(data.GetData()), static_cast<size_t>(data.GetCount()));
}

// A memory stream that takes at most `room` bytes: writes past it come back short.
class TLimitedStream : public TMemoryStream
{
public:
    // The limit is on the total size of the stream, not on a single call.
    explicit TLimitedStream(int bytes) : room(bytes) {}
    int Write(const void* buffer, int n) override
    {
        // With room for 1000 bytes and 900 stored, a write of 300 passes 100 on and the next one
        // passes 0. The clamp at 0 keeps a negative count from reaching the base class.
        const int left = room - GetSize();
        return TMemoryStream::Write(buffer, n < left ? n : (left > 0 ? left : 0));
    }
    int room;
};

// In a death-test child whose files may not grow past 1 MiB: compresses into a file that cannot take
// the bytes. Exits with 0 when the failure was reported (3, logged) and the destination was left.
void CompressWithoutRoom()
{
    TLogRecorder log;
    // Growing a file past RLIMIT_FSIZE raises SIGXFSZ, which ends a process by default. When it is
    // ignored, the write fails with an error instead, and CompressFile() gets the chance to report
    // it.
    signal(SIGXFSZ, SIG_IGN);
    // The limit holds for this child only, so the parent can go on writing large files. "big.bin"
    // is larger than this, but it was written before the child started and is only read here.
    rlimit limit{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    const int result = CompressFile("big.bin", "out.onda");
    const bool logged = log.Count("CompressFile(): error: unable to compress 'big.bin' into 'out.onda'") == 1;
    // _exit() ends the child at once, without exit handlers and without flushing stdio buffers
    // inherited from the parent.
    _exit(result == 3 && logged && TScratchFolder::Exists("out.onda") ? 0 : 1);
}

// Gives each test a scratch folder and a file root for the relative names used below. The root
// belongs to a global manager, so TearDown() sets it again after each test. The folder is a
// member: it exists before SetUp() and lasts until after TearDown().
class CompressionTest : public ::testing::Test
{
protected:
    void SetUp() override { gFileStreamManager->SetRoot("."); }
    void TearDown() override { gFileStreamManager->SetRoot(""); }

    // The loader's block: the largest multiple of the file system's block not above 1,000,000.
    static int LoaderBlock(const char* name)
    {
        // The named file must exist, which is why the tests write "probe" first. The integer
        // division rounds down: with a block size of 4096, 1000000 / 4096 is 244, which gives 244
        // x 4096 = 999424.
        struct stat info;
        stat(name, &info);
        return 1000000 / static_cast<int>(info.st_blksize) * static_cast<int>(info.st_blksize);
    }

    TScratchFolder scratch;
};

TEST(CompressBuffer, RoundTripAndTooSmallDestination)
{
    const std::string data = MixedData(50000, 1);
    // compressBound() is zlib's upper limit for the packed size, so this call cannot fail for lack
    // of room, whatever the data.
    std::vector<uint8_t> packed(compressBound(static_cast<uLong>(data.size())));
    // The size argument works both ways: it carries the capacity of the destination in and the
    // number of bytes written out.
    uint32_t packedSize = static_cast<uint32_t>(packed.size());
    ASSERT_EQ(CompressBuffer(data.data(), static_cast<uint32_t>(data.size()), packed.data(), &packedSize), Z_STREAM_END);
    EXPECT_LT(packedSize, data.size());
    EXPECT_EQ(packed[0], 0x78);  // zlib header
    EXPECT_EQ(packed[1], 0xDA);  // ... of level 9

    std::vector<char> out(data.size());
    uint32_t outSize = static_cast<uint32_t>(out.size());
    ASSERT_EQ(DecompressBuffer(packed.data(), packedSize, out.data(), &outSize), Z_STREAM_END);
    EXPECT_EQ(outSize, data.size());
    EXPECT_EQ(std::string(out.data(), outSize), data);

    // A destination of 100 bytes cannot hold 50000. The call must fail, and the size must still
    // read 100 rather than some partial count.
    outSize = 100;
    EXPECT_NE(DecompressBuffer(packed.data(), packedSize, out.data(), &outSize), Z_STREAM_END);
    EXPECT_EQ(outSize, 100u);
    uint32_t tiny = 10;
    EXPECT_NE(CompressBuffer(data.data(), static_cast<uint32_t>(data.size()), packed.data(), &tiny), Z_STREAM_END);
}

TEST_F(CompressionTest, RoundTripAtBlockMultiples)
{
    TScratchFolder::WriteFile("probe", "x");
    const int block = LoaderBlock("probe");
    // Empty, a single byte, both sides of 1,000,000, and whole multiples of the loader's block
    // with one byte beyond. These are sizes of the plain data, so it is the plain load below that
    // ends exactly on a block; the packed file has another length, and the next test covers that
    // case.
    const int sizes[] = {0, 1, 999999, 1000000, 1000001, 2000000, block, 2 * block, 2 * block + 1};
    for (int size : sizes)
    {
        const std::string data = MixedData(static_cast<size_t>(size), static_cast<uint32_t>(size));
        TScratchFolder::WriteFile("plain.bin", data);
        ASSERT_EQ(CompressFile("plain.bin", "packed.onda"), 0) << size;

        const std::string packed = TScratchFolder::ReadFile("packed.onda");
        // Must stop the test on failure, since the copy below reads 16 bytes.
        ASSERT_GE(packed.size(), 16u);
        TCompressedFileHeader header;
        memcpy(&header, packed.data(), 16);
        EXPECT_EQ(memcmp(packed.data(), "ONDA", 4), 0);
        EXPECT_EQ(header.size, static_cast<uint32_t>(size));
        EXPECT_EQ(header.one, 1u);
        EXPECT_EQ(header.zero, 0u);
        // One zlib stream of the whole data, level 9.
        std::vector<char> check(static_cast<size_t>(size) + 1);
        // The buffer is one byte larger than the data. That gives the empty case a real buffer,
        // and a stream holding one byte too many would show up as a larger checkSize instead of an
        // error.
        uLongf checkSize = static_cast<uLongf>(check.size());
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(check.data()), &checkSize,
                             reinterpret_cast<const Bytef*>(packed.data()) + 16, static_cast<uLong>(packed.size() - 16)),
                  Z_OK);
        EXPECT_EQ(checkSize, static_cast<uLongf>(size));

        DArray<uint8_t, 0> loaded;
        // Starts outside the range of a progress value, so the check for exactly 1 fails if the
        // loader never writes it, also for an empty file.
        float progress = -1.0f;
        ASSERT_EQ(LoadCompressedFile("packed.onda", &loaded, &progress), 0) << size;
        EXPECT_EQ(loaded.GetCount(), size);
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
        EXPECT_TRUE(Loaded(loaded) == data) << size;
        EXPECT_EQ(progress, 1.0f);

        // The same bytes stored plainly load byte for byte.
        DArray<uint8_t, 0> plain;
        // A file that does not begin with the "ONDA" mark is taken as it is. The progress pointer
        // may be null.
        ASSERT_EQ(LoadCompressedFile("plain.bin", &plain, nullptr), 0) << size;
        EXPECT_TRUE(Loaded(plain) == data) << size;
    }
}

TEST_F(CompressionTest, StreamEndingExactlyAtABlockBoundary)
{
    TScratchFolder::WriteFile("probe", "x");
    const int block = LoaderBlock("probe");
    // Stored (level 0) deflate grows by one byte per byte of data: find the payload that makes the
    // whole file exactly one loader block, so the stream ends with the block and a read of 0 follows.
    for (int payload = block - 200; payload < block; ++payload)
    {
        // The overhead is 16 bytes of file header, 2 of zlib header, 4 of checksum and 5 for each
        // stored block of at most 65535 bytes. For a loader block of 999424 with full stored
        // blocks that is 16 x 5 + 22 = 102, so a payload of 999322 fits, well inside the 200
        // tried.
        const std::string data = MixedData(static_cast<size_t>(payload), 7);
        std::vector<uint8_t> packed(compressBound(static_cast<uLong>(payload)) + 64);
        uLongf packedSize = static_cast<uLongf>(packed.size());
        ASSERT_EQ(compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(data.data()),
                            static_cast<uLong>(payload), 0),
                  Z_OK);
        // Where one more stored block begins, the packed size jumps by more than one. A length can
        // therefore be skipped, which is why the loop may end without a match and has to fail the
        // test.
        if (16 + static_cast<int>(packedSize) != block)
            continue;
        // The header is put together by hand because CompressFile() packs at level 9, which would
        // not give a length that follows the payload.
        TCompressedFileHeader header = {kCompressedFileMagic, static_cast<uint32_t>(payload), 1, 0};
        std::string file(reinterpret_cast<char*>(&header), 16);
        file.append(reinterpret_cast<char*>(packed.data()), packedSize);
        TScratchFolder::WriteFile("exact.onda", file);
        DArray<uint8_t, 0> loaded;
        ASSERT_EQ(LoadCompressedFile("exact.onda", &loaded, nullptr), 0);
        EXPECT_TRUE(Loaded(loaded) == data);
        return;
    }
    FAIL() << "no payload filled the block exactly";
}

TEST_F(CompressionTest, DamagedFilesAreRefused)
{
    const std::string data = MixedData(300000, 3);
    TScratchFolder::WriteFile("plain.bin", data);
    ASSERT_EQ(CompressFile("plain.bin", "good.onda"), 0);
    const std::string good = TScratchFolder::ReadFile("good.onda");

    // Returns a copy of the good file with only bytes 4 to 7 replaced, the size field of the
    // header. The stream behind it stays intact, so the declared size is the only thing wrong.
    auto withSize = [&](uint32_t size) {
        std::string f = good;
        memcpy(&f[4], &size, 4);
        return f;
    };
    // Changes 64 bytes in the middle of the file. The header is untouched, so the damage is met
    // only while unpacking; XOR with a value other than zero changes every one of these bytes.
    std::string corrupt = good;
    for (size_t i = good.size() / 2; i < good.size() / 2 + 64; ++i)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);

    const struct
    {
        // Without its last 2 bytes the stream still holds all its data but not the full 4-byte
        // checksum. A declared 1 << 30 is more than deflate's best ratio of about 1032 to 1 can
        // draw from some 300000 bytes. The 10-byte file still begins with the "ONDA" mark, so it
        // counts as damaged and not as plain data.
        const char* what;
        std::string file;
    } cases[] = {
        {"truncated inside the stream", good.substr(0, good.size() / 2)},
        {"truncated checksum", good.substr(0, good.size() - 2)},
        {"corrupt", corrupt},
        {"data after the stream", good + "trailing"},
        {"declared size too small", withSize(299999)},
        {"declared size too large", withSize(300001)},
        {"absurd declared size", withSize(0xFFFFFFF0u)},
        {"size beyond what the data can give", withSize(1u << 30)},
        {"header cut short", good.substr(0, 10)},
    };
    for (const auto& c : cases)
    {
        TScratchFolder::WriteFile("bad.onda", c.file);
        DArray<uint8_t, 0> loaded;
        // The array starts with five elements, so a count of 0 afterwards shows that the failed
        // load emptied it.
        loaded.SetCount(5);
        EXPECT_EQ(LoadCompressedFile("bad.onda", &loaded, nullptr), 3) << c.what;
        EXPECT_EQ(loaded.GetCount(), 0) << c.what;  // nothing half-loaded
    }

    DArray<uint8_t, 0> loaded;
    // A missing file and a folder both give 1, apart from the 3 for damaged contents.
    EXPECT_EQ(LoadCompressedFile("missing.onda", &loaded, nullptr), 1);
    EXPECT_EQ(LoadCompressedFile(".", &loaded, nullptr), 1);
    // Short files that are not in the compressed form are plain data.
    TScratchFolder::WriteFile("short", "ONb");
    ASSERT_EQ(LoadCompressedFile("short", &loaded, nullptr), 0);
    EXPECT_EQ(Loaded(loaded), "ONb");
}

TEST_F(CompressionTest, CompressFileFailures)
{
    // The result tells the stages apart: 1 when the source cannot be opened, 2 when the
    // destination cannot, 3 when packing into it fails.
    EXPECT_EQ(CompressFile("missing.bin", "out.onda"), 1);
    TScratchFolder::WriteFile("plain.bin", "data");
    // A folder that already has the destination's name makes opening it for writing fail.
    ASSERT_EQ(__DirectoryCreate("folder", 0), 0);
    EXPECT_EQ(CompressFile("plain.bin", "folder"), 2);
    // A destination that cannot take the bytes: the failure is reported, not a success.
    TScratchFolder::WriteFile("big.bin", std::string(4000000, 'z') + MixedData(3000000, 5));
    // The run of one letter packs to a few kilobytes, but nearly half of the 3,000,000 mixed bytes
    // are noise that does not shrink. The output therefore passes the child's limit of 1 MiB. It
    // runs as a death test because the limit and the ignored signal would otherwise stay in force
    // for later tests.
    EXPECT_EXIT(CompressWithoutRoom(), ::testing::ExitedWithCode(0), "");
}

// An "ONDA" file of the stream the compressed pipe (zlib, in pieces) makes of data.
std::string PipedOndaFile(const std::string& data)
{
    TMemoryStream packed;
    TCompressedPipe pipe;
    pipe.Open(&packed, TCompressedPipe::kModeWrite);
    pipe.Write(data.data(), static_cast<int>(data.size()));
    // The pipe has to be closed before the packed bytes are taken: closing writes what is still
    // held back and the end of the zlib stream.
    pipe.Close();
    // The pipe produces only the bare zlib stream, so the header with the plain size is added
    // here.
    const TCompressedFileHeader header = {kCompressedFileMagic, static_cast<uint32_t>(data.size()), 1, 0};
    std::string file(reinterpret_cast<const char*>(&header), sizeof(header));
    file.append(reinterpret_cast<const char*>(packed.GetPointer(0)), static_cast<size_t>(packed.GetSize()));
    return file;
}

// The data of an "ONDA" file read back through the compressed pipe (zlib, in pieces).
std::string PipedBack(const std::string& file)
{
    TMemoryStream stream;
    // Skips the 16-byte file header, as the pipe expects the zlib stream from its first byte.
    stream.Write(file.data() + 16, static_cast<int>(file.size() - 16));
    // Writing left the position at the end, where the pipe would find nothing to read.
    stream.Seek(0, kSeekStart);
    TCompressedPipe pipe;
    pipe.Open(&stream, TCompressedPipe::kModeRead);
    std::string back;
    char buffer[65536];
    int n;
    while ((n = pipe.Read(buffer, sizeof(buffer))) > 0)
        back.append(buffer, static_cast<size_t>(n));
    // Read() gives 0 both at the end and after an error. The marker text keeps a failed read of an
    // empty file from passing as correct empty data.
    return pipe.HasError() ? std::string("(error)") : back;
}

// Whole files go through libdeflate, pieces through zlib: a file written either way reads back
// byte for byte either way.
TEST_F(CompressionTest, WholeAndPiecewiseStreamsReadBackThroughEachOther)
{
    // From the empty stream up to data larger than both the loader's block and the 65536-byte
    // buffer of PipedBack(), so the larger sizes take several steps.
    for (size_t size : {size_t(0), size_t(1), size_t(70000), size_t(1500000)})
    {
        const std::string data = MixedData(size, static_cast<uint32_t>(size) + 29);
        TScratchFolder::WriteFile("plain.bin", data);
        ASSERT_EQ(CompressFile("plain.bin", "whole.onda"), 0);
        TScratchFolder::WriteFile("piped.onda", PipedOndaFile(data));
        for (const char* name : {"whole.onda", "piped.onda"})
        {
            DArray<uint8_t, 0> loaded;
            ASSERT_EQ(LoadCompressedFile(name, &loaded, nullptr), 0) << name << " " << size;
            EXPECT_TRUE(Loaded(loaded) == data) << name << " " << size;
            EXPECT_TRUE(PipedBack(TScratchFolder::ReadFile(name)) == data) << name << " " << size;
        }
    }
}

// Runs the loader and the compressor in a child whose address space has room above what the
// process holds now for the data, its blocks and a reading thread, but not for the data twice over:
// both fall back to streaming through zlib in blocks. The child's exit code: 0 when the data
// compressed into "streamed.onda" and both files loaded back as the data, 3 when the limit does not
// hold here (an emulator may ignore it).
int CompressAndLoadInLittleMemory(const std::string& data)
{
    const pid_t child = fork();
    if (child == 0)
    {
        // The first number in statm is the total size of the process in pages, the quantity that
        // RLIMIT_AS limits.
        FILE* statm = fopen("/proc/self/statm", "r");
        unsigned long pages = 0;
        if (!statm || fscanf(statm, "%lu", &pages) != 1)
            _exit(2);
        fclose(statm);
        // Leaves 7/4 of the data's size above the present use. For 24 MiB of data that is 42 MiB:
        // enough for one copy and the working blocks, not for the 48 MiB of two copies.
        const rlim_t room = static_cast<rlim_t>(pages) * 4096 + data.size() * 7 / 4;
        rlimit limit{room, room};
        setrlimit(RLIMIT_AS, &limit);
        // Probes the limit: this allocation cannot succeed if the limit is enforced. If it does
        // succeed, the streaming path would not be forced and the test would prove nothing.
        void* twice = malloc(2 * data.size());
        if (twice)
            _exit(3);
        bool same = CompressFile("big.bin", "streamed.onda") == 0;
        for (const char* name : {"whole.onda", "streamed.onda"})
        {
            // Declared inside the loop so that the first result is gone before the second load;
            // two results together would not fit the limit.
            DArray<uint8_t, 0> loaded;
            same = same && LoadCompressedFile(name, &loaded, nullptr) == 0 &&
                   loaded.GetCount() == static_cast<int>(data.size()) &&
                   memcmp(loaded.GetData(), data.data(), data.size()) == 0;
        }
        // The child must not return, or it would carry on with the rest of the test program as a
        // second copy.
        _exit(same ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal gives -1, which is neither success nor the skip code, so the
    // caller's check fails.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(CompressionTest, FilesTooLargeForMemoryStreamThroughZlib)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit a limited address space";
#endif
    // Noise: its stream is as large as the data.
    std::string data(24u << 20, '\0');
    std::mt19937 random(31);
    for (char& c : data)
        c = static_cast<char>(random());
    TScratchFolder::WriteFile("big.bin", data);
    // Made in the parent, without the limit, to have the one-piece form to compare with.
    ASSERT_EQ(CompressFile("big.bin", "whole.onda"), 0);
    const int result = CompressAndLoadInLittleMemory(data);
    if (result == 3)
        GTEST_SKIP() << "address space limits do not hold here";
    ASSERT_EQ(result, 0);
    // zlib wrote the streamed file: other bytes than libdeflate's, one zlib stream of the same data.
    const std::string streamed = TScratchFolder::ReadFile("streamed.onda");
    // Different bytes show that the child really took the streaming path; equal files would mean
    // that the limit had no effect on the choice.
    EXPECT_NE(streamed, TScratchFolder::ReadFile("whole.onda"));
    EXPECT_TRUE(PipedBack(streamed) == data);
}

TEST(CompressedPipe, BothWaysOverManyBytes)
{
    const std::string data = MixedData(250000, 11);
    TMemoryStream packed;
    {
        TCompressedPipe pipe;
        ASSERT_EQ(pipe.Open(&packed, TCompressedPipe::kModeWrite), 1);
        EXPECT_TRUE(pipe.IsOpen());
        size_t done = 0;
        // The pieces grow as 1, 10, 37, 118, 361 and so on, so the pipe gets both tiny writes and
        // large ones. std::min() cuts the last piece to what is left.
        size_t chunk = 1;
        while (done < data.size())
        {
            const size_t n = std::min(chunk, data.size() - done);
            ASSERT_EQ(pipe.Write(data.data() + done, static_cast<int>(n)), static_cast<int>(n));
            done += n;
            chunk = chunk * 3 + 7;
        }
        // The position counts plain bytes, while the size is that of the packed stream underneath.
        EXPECT_EQ(pipe.GetPosition(), static_cast<int>(data.size()));
        // Seeking to the present position is accepted and changes nothing. Any move elsewhere is
        // fatal, as the death test at the end shows.
        EXPECT_EQ(pipe.Seek(static_cast<int>(data.size()), kSeekStart), 0);
        EXPECT_EQ(pipe.GetSize(), packed.GetSize());
        EXPECT_EQ(pipe.Close(), 0);
        EXPECT_FALSE(pipe.IsOpen());
    }
    ASSERT_GT(packed.GetSize(), 0);
    EXPECT_LT(packed.GetSize(), static_cast<int>(data.size()));

    // A plain zlib stream: the library reads it back too.
    std::vector<char> check(data.size());
    uLongf checkSize = static_cast<uLongf>(check.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(check.data()), &checkSize, packed.GetPointer(0),
                         static_cast<uLong>(packed.GetSize())),
              Z_OK);
    EXPECT_EQ(std::string(check.data(), checkSize), data);

    // The same memory stream served as the destination, so its position must go back to the start
    // before reading.
    packed.Seek(0, kSeekStart);
    TCompressedPipe reader;
    ASSERT_EQ(reader.Open(&packed, TCompressedPipe::kModeRead), 1);
    std::string back;
    // Not a divisor of the data's size: 250000 is 35 x 7000 + 5000, so the data cannot come out in
    // full buffers only.
    char buffer[7000];
    int n;
    while ((n = reader.Read(buffer, sizeof(buffer))) > 0)
        back.append(buffer, static_cast<size_t>(n));
    EXPECT_TRUE(back == data);
    EXPECT_FALSE(reader.HasError());
    EXPECT_EQ(reader.Close(), 0);
}

TEST_F(CompressionTest, PipeOverFiles)
{
    const std::string data = MixedData(120000, 13);
    {
        // The pipe is declared after the file and so is destroyed before it. The block ends both,
        // which closes the file before it is opened again for reading.
        TFileStream file("piped.z", kStreamWrite);
        TCompressedPipe pipe;
        ASSERT_EQ(pipe.Open(&file, TCompressedPipe::kModeWrite), 1);
        pipe.Write(data.data(), static_cast<int>(data.size()));
        EXPECT_EQ(pipe.Close(), 0);
    }
    TLogRecorder log;
    TFileStream file("piped.z", kStreamRead);
    TCompressedPipe pipe;
    ASSERT_EQ(pipe.Open(&file, TCompressedPipe::kModeRead), 1);
    // Asks for 100 bytes more than there are: the read must return the real count, and the next
    // one 0.
    std::vector<char> back(data.size() + 100);
    EXPECT_EQ(pipe.Read(back.data(), static_cast<int>(back.size())), static_cast<int>(data.size()));
    EXPECT_EQ(std::string(back.data(), data.size()), data);
    EXPECT_EQ(pipe.Read(back.data(), 10), 0);
    EXPECT_EQ(log.Count("TFileStream::Read(): error:"), 0);  // the file was read to its end, not past it
}

TEST(CompressedPipe, OpenErrors)
{
    TLogRecorder log;
    // One pipe serves all the refused calls, so each failed Open() must leave it closed and ready
    // for another try.
    TCompressedPipe pipe;
    EXPECT_EQ(pipe.Open(nullptr, 1), 0);
    EXPECT_TRUE(log.Contains("TCompressedPipe::Open(): error: Null source stream set for compression pipe"));
    TFileStream closed;
    EXPECT_EQ(pipe.Open(&closed, 1), 0);
    EXPECT_TRUE(log.Contains("TCompressedPipe::Open(): error: Source stream not opened for compression pipe"));
    TMemoryStream memory;
    EXPECT_EQ(pipe.Open(&memory, 3), 0);
    EXPECT_TRUE(log.Contains("TCompressedPipe::Open(): error: Invalid mode set for the compression pipe"));
    // Opening by name is refused as well. The checks below then pin down what a closed pipe
    // answers: nothing read or written, position and size 0, -1 for SetSize(), and 0 for Close(),
    // which is no error here.
    EXPECT_EQ(pipe.Open("name", kStreamRead), 0);
    EXPECT_FALSE(pipe.IsOpen());
    EXPECT_EQ(pipe.GetPosition(), 0);
    EXPECT_EQ(pipe.GetSize(), 0);
    EXPECT_EQ(pipe.SetSize(5), -1);
    char c;
    EXPECT_EQ(pipe.Read(&c, 1), 0);
    EXPECT_EQ(pipe.Write(&c, 1), 0);
    EXPECT_EQ(pipe.Close(), 0);
}

TEST(CompressedPipe, CorruptInputEndsWithAnError)
{
    std::string garbage = MixedData(100000, 17);
    // A zlib header is valid when its two bytes, read as one big-endian number, divide by 31:
    // 0x789C is 30876 = 31 x 996. Reading therefore gets past the header and fails in the data.
    garbage[0] = 0x78;
    garbage[1] = static_cast<char>(0x9C);  // a valid header, then nonsense
    TMemoryStream source;
    source.Write(garbage.data(), static_cast<int>(garbage.size()));
    source.Seek(0, kSeekStart);
    TLogRecorder log;
    TCompressedPipe pipe;
    ASSERT_EQ(pipe.Open(&source, TCompressedPipe::kModeRead), 1);
    char buffer[4096];
    // The count only keeps the loop from running for ever if the error were never noticed.
    int reads = 0;
    while (pipe.Read(buffer, sizeof(buffer)) > 0 && reads < 1000)
        ++reads;
    EXPECT_LT(reads, 1000);
    EXPECT_TRUE(pipe.HasError());
    // The error sticks: further reads give 0, Close() returns 1, and the message is logged once
    // although Read() is called again.
    EXPECT_EQ(pipe.Read(buffer, sizeof(buffer)), 0);
    EXPECT_EQ(pipe.Close(), 1);
    EXPECT_EQ(log.Count("TCompressedPipe::Read(): error: corrupt compressed data"), 1);

    // A stream cut short ends with an error too: its data is incomplete.
    const std::string data = MixedData(100000, 19);
    std::vector<uint8_t> packed(compressBound(100000));
    uLongf size = static_cast<uLongf>(packed.size());
    compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(data.data()), 100000, 9);
    TMemoryStream cut;
    // Half of a valid stream unpacks correctly up to the cut. The read must hand out that part,
    // fewer than 100000 bytes, and still flag the error.
    cut.Write(packed.data(), static_cast<int>(size / 2));
    cut.Seek(0, kSeekStart);
    TCompressedPipe partial;
    ASSERT_EQ(partial.Open(&cut, TCompressedPipe::kModeRead), 1);
    std::vector<char> out(100000);
    const int got = partial.Read(out.data(), 100000);
    EXPECT_GT(got, 0);
    EXPECT_LT(got, 100000);
    EXPECT_TRUE(partial.HasError());
    EXPECT_EQ(partial.Read(out.data(), 100000), 0);
    EXPECT_EQ(partial.Close(), 1);
}

TEST(CompressedPipe, WriteFailureIsReported)
{
    TLimitedStream full(1000);
    TLogRecorder log;
    TCompressedPipe pipe;
    ASSERT_EQ(pipe.Open(&full, TCompressedPipe::kModeWrite), 1);
    const std::string data = MixedData(300000, 23);
    int accepted = 0;
    // Offers 3,000,000 bytes to a stream with room for 1000. The noise in the data keeps the
    // packed size far above that, so the failure appears during the writes and not only at
    // Close().
    for (int i = 0; i < 10; ++i)
        accepted += pipe.Write(data.data(), static_cast<int>(data.size()));
    EXPECT_LT(accepted, 10 * static_cast<int>(data.size()));
    EXPECT_TRUE(pipe.HasError());
    EXPECT_EQ(pipe.Close(), 1);
    // Ten writes, one message: writes after the first failure do not report it again.
    EXPECT_EQ(log.Count("TCompressedPipe::Write(): error: unable to write"), 1);
}

void SeekAway()
{
    PrepareDeathChild();
    TMemoryStream memory;
    TCompressedPipe pipe;
    pipe.Open(&memory, TCompressedPipe::kModeWrite);
    pipe.Write("abc", 3);
    // The position is 3 after the write, so this asks for a real move.
    pipe.Seek(0, kSeekStart);
}

TEST(CompressedPipeDeathTest, SeekingElsewhereIsFatal)
{
    // The expected text is a regular expression, hence the escaped brackets.
    EXPECT_DEATH(SeekAway(), "\\(114\\) : abort in TCompressedPipe::Seek: not supported in compress stream");
}
}  // namespace
