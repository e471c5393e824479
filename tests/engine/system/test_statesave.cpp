// State saves: five listener passes with position stamps, the header, refusals, the repository
// switch, the commands, and saves that fail without harming the previous save.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include "core/compression/compression.h"
#include "engine/system/command_fixture.h"
#include "engine/system/statesave.h"
#include "engine/system/test_resource_fixture.h"

namespace
{
// Writes `bytes[pass]` in each pass and expects to read them back.
class TStateRecorder : public TStateMethods
{
public:
    explicit TStateRecorder(int tag) : tag(tag) {}
    int OnStateSave(int pass, TStream* stream) override
    {
        calls.push_back(pass);
        // Packs the two crash track values into one number: phase 8 with index 1001 gives 801001.
        // Only saving records them, so a load leaves this list as it was.
        tracks.push_back(gCrashTrack.phase * 100000 + gCrashTrack.index);
        for (int i = 0; i < sizes[pass]; ++i)
        {
            // The value mixes tag, pass and offset, so a read from the wrong place normally fails
            // the comparison in OnStateLoad. Tag 2, pass 1, offset 4 gives 37.
            uint8_t b = uint8_t(tag * 16 + pass + i);
            stream->Write(&b, 1);
        }
        // Failure is reported after the bytes are written, so a failing save has already produced
        // output. The 7 itself does not reach the caller: the tests expect 3 from both __Save and
        // __Load.
        return failPass == pass ? 7 : 0;
    }
    int OnStateLoad(int pass, TStream* stream) override
    {
        calls.push_back(pass);
        // A read size of -1 reads back as much as was written. Zero or more overrides it, which
        // lets a test leave the stream at the wrong position.
        const int n = readSizes[pass] >= 0 ? readSizes[pass] : sizes[pass];
        for (int i = 0; i < n; ++i)
        {
            uint8_t b = 0;
            stream->Read(&b, 1);
            if (b != uint8_t(tag * 16 + pass + i))
                ++mismatches;
        }
        return failPass == pass ? 7 : 0;
    }
    int tag;
    int sizes[5] = {0, 0, 0, 0, 0};
    int readSizes[5] = {-1, -1, -1, -1, -1};
    // No pass has the number -1, so nothing fails until a test picks a pass from 0 to 4.
    int failPass = -1;
    int mismatches = 0;
    // Grows over saves and loads alike, so tests clear it before the load they want to check.
    std::vector<int> calls;
    std::vector<int> tracks;
};

// The state manager is global, so this fixture points it at a directory of its own and empties its
// listener list around each test.
class StateTest : public ResourceTest
{
protected:
    void SetUp() override
    {
        ResourceTest::SetUp();
        // Kept as a string of its own, because the next call replaces the directory and TearDown
        // needs the old one.
        savedDirectory = gStateManager->GetSaveDirectory();
        gStateManager->SetSaveDirectory("saves");
        gStateManager->listeners.count = 0;
    }
    void TearDown() override
    {
        // The recorders are locals of the test bodies and are gone by now, so the list is emptied
        // by its count without touching the entries.
        gStateManager->listeners.count = 0;
        gStateManager->SetSaveDirectory(savedDirectory.c_str());
        ResourceTest::TearDown();
    }
    // The uncompressed state of a save.
    static std::vector<uint8_t> Inflate(const char* path)
    {
        DArray<uint8_t, 0> bytes;
        // EXPECT and not ASSERT, because a gtest ASSERT can only be used in a function that
        // returns void.
        EXPECT_EQ(LoadCompressedFile(path, &bytes, nullptr), 0) << path;
        return std::vector<uint8_t>(bytes.data, bytes.data + bytes.count);
    }
    // Copies the bytes because stamps can lie at unaligned offsets such as 43. There is no bounds
    // check, so callers need at least four bytes from `at` on.
    static uint32_t U32(const std::vector<uint8_t>& b, size_t at)
    {
        uint32_t v = 0;
        memcpy(&v, &b[at], 4);
        return v;
    }
    // Stores a state image as a compressed save file.
    void StoreState(const std::vector<uint8_t>& image, const char* name)
    {
        // The result is ignored because the directory may already exist from an earlier save or
        // call.
        mkdir("saves", 0755);
        TScratchFolder::WriteFile("plain.state", std::string(image.begin(), image.end()));
        // A failure here leaves only this helper; the calling test runs on.
        ASSERT_EQ(CompressFile("plain.state", (std::string("saves/") + name + ".save").c_str()), 0);
    }
    std::string savedDirectory;
};
}  // namespace

TEST_F(StateTest, RoundTripThroughFivePassesWithStamps)
{
    TStateRecorder a(1), b(2);
    a.sizes[0] = 3;
    a.sizes[3] = 2;
    b.sizes[1] = 5;
    gStateManager->AddMethod(&a);
    gStateManager->AddMethod(&b);
    ASSERT_EQ(gStateManager->__Save("first"), 0);
    EXPECT_FALSE(TScratchFolder::Exists("saves/first.save.comp"));
    EXPECT_FALSE(TScratchFolder::Exists("saves/first.save.tmp"));
    EXPECT_EQ(a.calls, (std::vector<int>{0, 1, 2, 3, 4}));
    // Crash track 8 with 1000 x (pass + 1) + listener index.
    EXPECT_EQ(b.tracks, (std::vector<int>{801001, 802001, 803001, 804001, 805001}));

    // Header, then each listener's bytes followed by the position where they ended.
    std::vector<uint8_t> image = Inflate("saves/first.save");
    // A stamp follows only where a listener wrote something: ten calls, but three stamps. Three
    // bytes after the 40 byte header end at 43, the stamp fills 43 to 46, five bytes end at 52,
    // and two more after that stamp end at 58.
    ASSERT_EQ(image.size(), 40u + 3 + 4 + 5 + 4 + 2 + 4);
    EXPECT_EQ(memcmp(image.data(), "TSST", 4), 0);
    EXPECT_EQ(U32(image, 4), 103u);
    // The test body loads no repository, and the header then carries this name. The load below
    // still runs the listeners instead of switching.
    EXPECT_STREQ(reinterpret_cast<const char*>(&image[8]), "unnamedrepository");
    EXPECT_EQ(U32(image, 43), 43u);
    EXPECT_EQ(U32(image, 52), 52u);
    EXPECT_EQ(U32(image, 58), 58u);

    a.calls.clear();
    // __Load takes the path of the file, while __Save takes the bare name and adds directory and
    // extension.
    ASSERT_EQ(gStateManager->__Load("saves/first.save"), 0);
    EXPECT_EQ(a.calls, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(a.mismatches + b.mismatches, 0);
}

TEST_F(StateTest, RefusedHeaders)
{
    TStateRecorder a(1);
    gStateManager->AddMethod(&a);
    std::vector<uint8_t> image(40, 0);
    memcpy(image.data(), "TSSX", 4);
    // The version is a 32-bit value at offset 4; setting its low byte is enough on a little-endian
    // machine.
    image[4] = 103;
    StoreState(image, "magic");
    memcpy(image.data(), "TSST", 4);
    image[4] = 102;
    StoreState(image, "version");
    // Cuts the header inside the repository name. The version is still 102 here, yet the expected
    // result is 1, so the length is judged before the version.
    StoreState(std::vector<uint8_t>(image.begin(), image.begin() + 20), "short");
    EXPECT_EQ(gStateManager->__Load("saves/magic.save"), 1);
    EXPECT_EQ(gStateManager->__Load("saves/version.save"), 2);
    EXPECT_EQ(gStateManager->__Load("saves/short.save"), 1);
    EXPECT_EQ(gStateManager->__Load("saves/none.save"), 1);
    EXPECT_TRUE(a.calls.empty());
}

TEST_F(StateTest, ListenerThatReadsTooLittleEndsWithStampError)
{
    TStateRecorder a(1), b(2);
    a.sizes[2] = 4;
    b.sizes[2] = 1;
    gStateManager->AddMethod(&a);
    gStateManager->AddMethod(&b);
    ASSERT_EQ(gStateManager->__Save("s"), 0);
    // The save put a's bytes at 40 to 43 and the stamp 44 behind them. Reading none leaves the
    // stream at 40, so the next stamp is taken from the wrong place.
    a.readSizes[2] = 0;  // reads nothing where it wrote 4 bytes
    a.calls.clear();
    EXPECT_EQ(gStateManager->__Load("saves/s.save"), 4);
    a.readSizes[2] = -1;
    a.failPass = 1;
    b.calls.clear();
    EXPECT_EQ(gStateManager->__Load("saves/s.save"), 3);
    // Pass 0 reaches both listeners; in pass 1 a fails first, so b is not called again.
    EXPECT_EQ(b.calls, (std::vector<int>{0}));  // stops at the first failing listener
}

TEST_F(StateTest, FailedSaveKeepsThePreviousSave)
{
    TStateRecorder a(1);
    a.sizes[0] = 10;
    gStateManager->AddMethod(&a);
    ASSERT_EQ(gStateManager->__Save("keep"), 0);
    const std::string before = TScratchFolder::ReadFile("saves/keep.save");

    // The new size makes a save that does go through differ from the old file.
    a.sizes[0] = 20;
    // By pass 2 the 20 bytes of pass 0 are already written, so the failure comes in the middle of
    // a save.
    a.failPass = 2;
    EXPECT_EQ(gStateManager->__Save("keep"), 3);
    EXPECT_EQ(TScratchFolder::ReadFile("saves/keep.save"), before);
    EXPECT_FALSE(TScratchFolder::Exists("saves/keep.save.comp"));

    // The compressed file cannot be written: failure, and again the old save stays.
    a.failPass = -1;
    // A directory under the temporary file's name keeps that file from being created.
    ASSERT_EQ(mkdir("saves/keep.save.tmp", 0755), 0);
    EXPECT_EQ(gStateManager->__Save("keep"), 1);
    EXPECT_EQ(TScratchFolder::ReadFile("saves/keep.save"), before);
    EXPECT_FALSE(TScratchFolder::Exists("saves/keep.save.comp"));
    rmdir("saves/keep.save.tmp");
    EXPECT_EQ(gStateManager->__Save("keep"), 0);
    EXPECT_NE(TScratchFolder::ReadFile("saves/keep.save"), before);
}

TEST_F(StateTest, LongRepositoryNameIsStoredCutAndLoadsAgain)
{
    const std::string name = "repository-with-a-name-of-forty-chars.da";  // 40 characters
    ASSERT_EQ(name.size(), 40u);
    TRepositoryImage image;
    image.Header("ondarine", 1002, 0, 5);
    image.Save(Path(name.c_str()));
    gResourceManager->LoadRepository(name.c_str(), 0);
    TStateRecorder a(1);
    a.sizes[4] = 2;
    gStateManager->AddMethod(&a);
    ASSERT_EQ(gStateManager->__Save("long"), 0);
    std::vector<uint8_t> state = Inflate("saves/long.save");
    // The name field takes 32 bytes, offsets 8 to 39: 31 characters and the closing zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&state[8])), name.substr(0, 31));
    EXPECT_EQ(state[8 + 31], 0);

    a.calls.clear();
    EXPECT_EQ(gStateManager->__Load("saves/long.save"), 0);
    // The cut name has to count as the repository in use. Taken for another one, it would ask for
    // a switch.
    EXPECT_FALSE(gResourceManager->HasRequestedRepository());
    // The result 0 alone is not enough, since a load that only switches the repository returns 0
    // as well.
    EXPECT_EQ(a.calls.size(), 5u);
    EXPECT_EQ(a.mismatches, 0);
}

TEST_F(StateTest, SaveOfAnotherRepositorySwitchesAndLoadsNoState)
{
    TRepositoryImage image;
    image.Header("ondarine", 1002, 0, 6);
    image.Save(Path("other.data"));
    image.Header("ondarine", 1002, 0, 7);
    image.Save(Path("this.data"));
    gResourceManager->LoadRepository("other.data", 0);
    TStateRecorder a(1);
    a.sizes[0] = 1;
    gStateManager->AddMethod(&a);
    ASSERT_EQ(gStateManager->__Save("other"), 0);

    gResourceManager->LoadRepository("this.data", 0);
    a.calls.clear();
    // Success here means that the switch was requested; the state itself is not read, so no
    // listener runs.
    EXPECT_EQ(gStateManager->__Load("saves/other.save"), 0);
    EXPECT_TRUE(a.calls.empty());
    EXPECT_STREQ(gResourceManager->GetRequestedRepository(), "other.data");

    // A stored repository that names no file selects nothing.
    gResourceManager->requestedRepository.Set("");
    remove("other.data");
    EXPECT_EQ(gStateManager->__Load("saves/other.save"), 5);
    EXPECT_FALSE(gResourceManager->HasRequestedRepository());
    EXPECT_TRUE(a.calls.empty());
}

TEST_F(StateTest, Commands)
{
    TOutputCapture output;
    gCommandManager->ExecuteLine("state.save one two");
    // Has to come before the first successful save, otherwise it would find a file to load.
    gCommandManager->ExecuteLine("state.loadlast");
    gCommandManager->ExecuteLine("state.save alpha");
    gCommandManager->ExecuteLine("state.load beta");
    ASSERT_EQ(output.errors.size(), 3u);
    EXPECT_NE(output.errors[0].find("command does not take 2 parameter (1 expected)"), std::string::npos);
    EXPECT_NE(output.errors[1].find("unable to load"), std::string::npos);
    EXPECT_NE(output.errors[2].find("unable to load"), std::string::npos);
    EXPECT_TRUE(TScratchFolder::Exists("saves/alpha.save"));

    TCompletionList candidates, descriptions;
    gCommandManager->Complete("state.load al", &candidates, &descriptions);
    ASSERT_EQ(candidates.GetCount(), 1);
    // The candidate is the whole command line with the extension dropped and a space added.
    EXPECT_STREQ(candidates[0].GetString(), "state.load alpha ");
    EXPECT_STREQ(descriptions[0].GetString(), "");
}

TEST_F(StateTest, LoadLastTakesTheNewestSave)
{
    TStateRecorder a(1);
    gStateManager->AddMethod(&a);
    // Saved in this order so that "new" is neither the last one written nor first or last by name.
    for (const char* name : {"old", "new", "mid"})
        ASSERT_EQ(gStateManager->__Save(name), 0);
    struct timeval times[2] = {{1000000, 0}, {1000000, 0}};
    utimes("saves/old.save", times);
    times[0].tv_sec = times[1].tv_sec = 3000000;
    utimes("saves/new.save", times);
    times[0].tv_sec = times[1].tv_sec = 2000000;
    utimes("saves/mid.save", times);
    // "new" is recognised by its contents: a different repository name.
    std::vector<uint8_t> image = Inflate("saves/new.save");
    // 22 bytes are the 21 characters and the closing zero, which ends the name before any rest of
    // the old one.
    memcpy(&image[8], "nosuchrepository.data", 22);
    StoreState(image, "new");
    // Storing the file again gave it the present time, so the chosen time is set once more.
    times[0].tv_sec = times[1].tv_sec = 3000000;
    utimes("saves/new.save", times);
    // Only "new" names a missing repository, so 5 proves that it was picked; the other two would
    // load with 0.
    EXPECT_EQ(gStateManager->__LoadLast(), 5);
    remove("saves/new.save");
    EXPECT_EQ(gStateManager->__LoadLast(), 0);
}
