// Repository files: the writer, fixtures written from the format tables, header checks,
// dependencies (mapped, streamed, loaded), reading resource bytes and refusing bad ranges.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/system/core_test_util.h"
#include "core/system/namemanager.h"
#include "engine/system/repositorywriter.h"
#include "engine/system/test_resource_fixture.h"

namespace
{
// The three blocks differ in length and in the second argument to Pattern(), so that bytes taken
// from the wrong resource do not compare equal.
const std::vector<uint8_t> kPlain = Pattern(3000, 1);
const std::vector<uint8_t> kPacked = Pattern(5000, 2);
const std::vector<uint8_t> kSmall = Pattern(16, 3);

// Three resources in the holder: "plain", "packed" (compressed, depends on "small"), "small".
void MakeResources()
{
    gTestHolder->Make(3);
    gTestHolder->Get(0)->Init("plain", kResourceMesh);
    gTestHolder->Get(1)->Init("packed", kResourceMaterial);
    gTestHolder->Get(2)->Init("small", kResourceTexture);
    // The link is made between objects already in the holder, so both resources must exist first.
    // It gives "packed" one dependency and "small" one user, which the readers check after a load.
    gTestHolder->Get(1)->AddDependency(gTestHolder->Get(2), 0);
}

// Writes the three resources and the cluster data; 0 on success.
int WriteRepository(const std::string& path, uint32_t id, uint32_t flags, std::vector<uint32_t> dependencies = {},
                    int compressWhole = 0)
{
    MakeResources();
    TRepositoryWriter writer;
    // A failed open returns 1 at once and leaves the three resources in the holder.
    if (writer.Open(path.c_str(), id, flags, dependencies.data(), int(dependencies.size())))
        return 1;
    writer.AddResource(gTestHolder->Get(0), kPlain.data(), uint32_t(kPlain.size()), 0);
    // The last argument asks for compressed storage, so this resource has to be read back with
    // kReadCompressed and a buffer for all 5000 bytes.
    writer.AddResource(gTestHolder->Get(1), kPacked.data(), uint32_t(kPacked.size()), 1);
    writer.AddResource(gTestHolder->Get(2), kSmall.data(), uint32_t(kSmall.size()), 0);
    // The holder brings the resource records into the cluster data. Without it a load would find
    // the bytes in the file but no resources that refer to them.
    TClusterManager* managers[] = {gTestHolder, gResourceManager};
    writer.AddCluster(managers, 2);
    int result = writer.Close(compressWhole);
    // Emptied once the file is written, so the resources a test later finds in the holder can only
    // have come from a load.
    gTestHolder->resources.DeleteAndFree();
    return result;
}

TTestResource* Find(const char* name)
{
    // Compares names and returns the first match. When several loaded files carry the same names,
    // the caller has to check repositoryId to know which one it got.
    for (int i = 0; i < gTestHolder->Count(); ++i)
        if (gTestHolder->Get(i)->GetName() == TName::FromText(name))
            return gTestHolder->Get(i);
    return nullptr;
}

// The three resources read back with the given flags.
void ExpectResourcesReadable()
{
    // Expects freshly loaded resources: the counters checked below start from their stored values,
    // so a second run on the same records would find dataCalls at 2.
    ASSERT_EQ(gTestHolder->Count(), 3);
    TTestResource* plain = Find("plain");
    TTestResource* packed = Find("packed");
    TTestResource* small = Find("small");
    ASSERT_TRUE(plain && packed && small);
    EXPECT_EQ(plain->GetType(), kResourceMesh);
    // The virtual table comes from the prototype, so the test class's operations run.
    EXPECT_EQ(plain->mode, kTestLoadAtOnce);
    const uint8_t* bytes = static_cast<const uint8_t*>(plain->GetData(0, 0));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + kPlain.size()), kPlain);

    std::vector<uint8_t> out(kPacked.size());
    // Offset 0 and size 0 ask for the whole resource. The value 5 is handed through to the data
    // callback, and the last argument is the capacity of the buffer in uncompressed bytes.
    EXPECT_EQ(packed->ReadData(out.data(), 0, 0, 5, kReadCompressed, uint32_t(out.size())), 0);
    EXPECT_EQ(out, kPacked);
    EXPECT_EQ(packed->dataCalls, 1);
    EXPECT_EQ(packed->lastUser, 5);

    std::vector<uint8_t> part(6);
    // Reads six bytes from offset 4, which are bytes 4 to 9 of the block. With kReadNoCallback the
    // resource is not told, so its dataCalls stays 0.
    EXPECT_EQ(small->ReadData(part.data(), 4, 6, 0, kReadNoCallback), 0);
    EXPECT_EQ(part, std::vector<uint8_t>(kSmall.begin() + 4, kSmall.begin() + 10));
    EXPECT_EQ(small->dataCalls, 0);

    // Links came through the cluster data.
    ASSERT_EQ(packed->GetDependencyCount(), 1);
    // The pointer must lead to the object in the holder and not to a copy, and the user list of
    // "small" has to point back in the same way.
    EXPECT_EQ(packed->GetDependency(0), small);
    ASSERT_EQ(small->users.count, 1);
    EXPECT_EQ(small->users.data[0].pResource, packed);
    // Load() returns false on success. Loading "packed" brings in its dependency as well, so
    // "small" is loaded without a call of its own.
    EXPECT_FALSE(packed->Load());
    EXPECT_TRUE(small->IsLoaded());
    EXPECT_EQ(small->readyUsers, 1);
}
}  // namespace

TEST_F(ResourceTest, WrittenRepositoryLoadsWithResourcesAndLinks)
{
    ASSERT_EQ(WriteRepository(Path("one.data"), 7, 0), 0);
    EXPECT_EQ(gResourceManager->LoadRepository(Path("one.data").c_str(), 0), 0);
    EXPECT_EQ(gCrashTrack.phase, 7);  // repository loading, last step
    EXPECT_EQ(gCrashTrack.index, 6);
    TRepository* repository = gResourceManager->FindRepository(7);
    ASSERT_NE(repository, nullptr);
    EXPECT_EQ(repository->name, TName::FromText(Path("one.data").c_str()));
    // With one repository present, the manager's repository name is the name of that repository.
    EXPECT_EQ(gResourceManager->GetRepositoryName(), repository->name);
    ExpectResourcesReadable();
    // Adding a link to a loaded resource copies its foreign link array first.
    Find("plain")->AddDependency(Find("small"), 0);
    EXPECT_EQ(Find("small")->users.count, 2);
    // The link that came with the cluster data must outlive the growth of the user list, which now
    // holds both "packed" and "plain".
    EXPECT_EQ(Find("packed")->GetDependency(0), Find("small"));
}

TEST_F(ResourceTest, CompressedRepositoryFileLoads)
{
    ASSERT_EQ(WriteRepository(Path("packed.data"), 8, 0, {}, 1), 0);
    FILE* f = fopen(Path("packed.data").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char magic[4];
    ASSERT_EQ(fread(magic, 1, 4, f), 4u);
    fclose(f);
    // A wholly compressed file starts with "ONDA" in capitals, unlike the "ondarine" signature of
    // a plain repository.
    EXPECT_EQ(memcmp(magic, "ONDA", 4), 0);
    gResourceManager->LoadRepository(Path("packed.data").c_str(), 0);
    ASSERT_NE(gResourceManager->FindRepository(8), nullptr);
    // The file was written with flags 0, yet the loaded repository is locked. Appending a resource
    // to it is refused, as the append test at the end shows.
    EXPECT_TRUE(gResourceManager->FindRepository(8)->flags & kRepositoryLocked);
    ExpectResourcesReadable();
}

TEST_F(ResourceTest, HandWrittenRepositoryLoads)
{
    // Header, resource bytes, cluster data: field by field from the format tables.
    TRepositoryImage image;
    // The arguments are the signature, the version, the flags and the repository id; an optional
    // list of dependency ids and a cluster data offset may follow.
    image.Header("ondarine", 1002, 0, 9);
    const std::vector<uint8_t> first = Pattern(100, 9), second = Pattern(40, 10);
    uint32_t a = image.Append(first.data(), first.size());
    uint32_t b = image.Append(second.data(), second.size());
    image.Align(4);
    // Appending nothing returns the current end of the image, which after the alignment is where
    // the cluster data will start.
    uint32_t cluster = image.Append(nullptr, 0);
    // Each entry gives name, type, repository id, offset, size and the indices of its
    // dependencies. The {1} makes "first" depend on entry 1, "second".
    std::vector<uint8_t> data = BuildClusterImage({{"first", kResourceMesh, 9, a, 100, {1}}, {"second", kResourceTexture, 9, b, 40, {}}});
    image.Append(data.data(), data.size());
    // Bytes 28 to 31 of the header hold the offset of the cluster data. It is filled in afterwards
    // because it is known only once the resource bytes are in place.
    image.Put(28, cluster);
    image.Save(Path("hand.data"));

    gResourceManager->LoadRepository(Path("hand.data").c_str(), 0);
    ASSERT_EQ(gTestHolder->Count(), 2);
    TTestResource* r0 = gTestHolder->Get(0);
    TTestResource* r1 = gTestHolder->Get(1);
    EXPECT_EQ(r0->GetName(), TName::FromText("first"));
    EXPECT_EQ(r0->GetDependency(0), r1);
    EXPECT_EQ(r0->lastResult, -1);
    std::vector<uint8_t> out(40);
    EXPECT_EQ(r1->ReadData(out.data(), 0, 0, 0, kReadNoCallback), 0);
    EXPECT_EQ(out, second);
    // The load follows the link from the hand-made data, so the second resource becomes loaded
    // too.
    EXPECT_FALSE(r0->Load());
    EXPECT_TRUE(r1->IsLoaded());
}

TEST_F(ResourceTest, HeaderErrorsStopTheLoad)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TRepositoryImage image;
    image.Header("ondbuild", 1002, 0, 1);
    image.Save(Path("build.data"));
    image.Header("ondarine", 1001, 0, 1);
    image.Save(Path("old.data"));
    image.Header("ondarine", 1002, 0, 1, {2, 3});
    // The fixed header takes 40 bytes and two ids would bring the file to 48. Cutting it at 44
    // leaves room for one id only.
    image.bytes.resize(44);  // two dependency ids declared, one present
    image.Save(Path("short.data"));
    // The last argument is the cluster data offset. 0x4000 is 16384, far beyond the end of this
    // small file.
    image.Header("ondarine", 1002, 0, 1, {}, 0x4000);
    image.Save(Path("cluster.data"));

    // Death tests run again in a fresh scratch folder: names are relative to it.
    EXPECT_DEATH(
        {
            PrepareDeathChild();
            gResourceManager->LoadRepository("build.data", 0);
        },
        "'build.data' header error: incorrect signature");
    // The expected text is a regular expression, so the parentheses of the message are escaped,
    // with the backslash doubled for the string literal.
    EXPECT_DEATH(
        {
            PrepareDeathChild();
            gResourceManager->LoadRepository("old.data", 0);
        },
        "'old.data' header error: incorrect version \\(version 1002 expected\\)");
    EXPECT_DEATH(
        {
            PrepareDeathChild();
            gResourceManager->LoadRepository("short.data", 0);
        },
        "header error: 2 dependencies do not fit the file");
    EXPECT_DEATH(
        {
            PrepareDeathChild();
            gResourceManager->LoadRepository("cluster.data", 0);
        },
        "header error: cluster data offset 0x4000 does not lie in the file");
    EXPECT_DEATH(
        {
            PrepareDeathChild();
            gResourceManager->LoadRepository("missing.data", 0);
        },
        "missing resource 'missing.data'");
}

TEST_F(ResourceTest, HeaderCheckWithoutFileNameAnswersFalse)
{
    TRepositoryHeader header{};
    // Copies exactly eight characters, without a terminating zero.
    memcpy(header.signature, "ondarine", 8);
    header.version = 1002;
    // Without a file name the check answers through its result, where LoadRepository() ends the
    // process on the same mistakes.
    EXPECT_TRUE(header.isValid(nullptr));
    header.version = 1001;
    EXPECT_FALSE(header.isValid(nullptr));
    // The version is put right again before the signature is spoiled, so each of the two fields is
    // seen to fail by itself.
    memcpy(header.signature, "ondbuild", 8);
    header.version = 1002;
    EXPECT_FALSE(header.isValid(nullptr));
}

TEST_F(ResourceTest, DependenciesAreMappedStreamedOrLoaded)
{
    // Each dependency carries cluster data of its own; only the fully loaded one installs it.
    ASSERT_EQ(WriteRepository(Path("mapped.data"), 21, kRepositoryMapped), 0);
    ASSERT_EQ(WriteRepository(Path("streamed.data"), 22, kRepositoryStreamed), 0);
    ASSERT_EQ(WriteRepository(Path("loaded.data"), 23, 0), 0);
    // The main repository is a header with three dependency ids and no resources, so whatever
    // turns up in the holder came from a dependency.
    TRepositoryImage main;
    main.Header("ondarine", 1002, 0, 20, {21, 22, 23});
    main.Save(Path("main.data"));
    // The header stores ids only, so each id needs a file name before the load starts. An id
    // without one is either skipped with a warning or ends the process.
    gResourceManager->Associate(21, Path("mapped.data").c_str());
    gResourceManager->Associate(22, Path("streamed.data").c_str());
    gResourceManager->Associate(23, Path("loaded.data").c_str());

    gResourceManager->LoadRepository(Path("main.data").c_str(), 0);
    TRepository* mapped = gResourceManager->FindRepository(21);
    TRepository* streamed = gResourceManager->FindRepository(22);
    TRepository* loaded = gResourceManager->FindRepository(23);
    ASSERT_TRUE(mapped && streamed && loaded && gResourceManager->FindRepository(20));
    // The repository is found under 21 although its id field is 0. Only the fully loaded
    // dependency carries its own id there, so this field is no way to identify a mapped or
    // streamed one.
    EXPECT_EQ(mapped->id, 0u);
    EXPECT_TRUE(mapped->HasData());
    EXPECT_NE(dynamic_cast<TMemoryMappedStream*>(mapped->stream), nullptr);
    EXPECT_EQ(streamed->id, 0u);
    EXPECT_FALSE(streamed->HasData());
    EXPECT_NE(dynamic_cast<TFileStream*>(streamed->stream), nullptr);
    EXPECT_EQ(loaded->id, 23u);
    EXPECT_TRUE(loaded->HasData());
    EXPECT_EQ(gResourceManager->GetExpectedCount(), 5);

    // The resources in the holder are those of the loaded dependency (repository id 23).
    ASSERT_EQ(gTestHolder->Count(), 3);
    // All three dependencies contain a "plain", and the id 23 shows which file this one belongs
    // to.
    EXPECT_EQ(Find("plain")->repositoryId, 23);
    ExpectResourcesReadable();

    // The same resource records read through the mapping and through the stream.
    for (int32_t id : {21, 22})
    {
        TTestResource* plain = Find("plain");
        // Points the resource at another file. The repository pointer has to be cleared along with
        // the id, or the next read could go on using the one found before. The offsets stay right
        // because the three files were written with the same resources in the same order.
        plain->repositoryId = id;
        plain->repository = nullptr;
        // With the pages locked the bytes are copied from the view; without, read from the file.
        for (uint32_t lock : {uint32_t(kReadLockPages), 0u})
        {
            std::vector<uint8_t> out(kPlain.size());
            EXPECT_EQ(plain->ReadData(out.data(), 0, 0, 0, kReadNoCallback | lock), 0);
            EXPECT_EQ(out, kPlain) << id << " " << lock;
        }
        TTestResource* packed = Find("packed");
        packed->repositoryId = id;
        packed->repository = nullptr;
        std::vector<uint8_t> inflated(kPacked.size());
        // The compressed bytes also have to be inflated when they come from a mapping or a file
        // stream, with the same result as from a fully loaded repository.
        EXPECT_EQ(packed->ReadData(inflated.data(), 0, 0, 0, kReadNoCallback | kReadCompressed, uint32_t(inflated.size())),
                  0);
        EXPECT_EQ(inflated, kPacked) << id;
    }
}

TEST_F(ResourceTest, UnassociatedDependencyIds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TLogRecorder log;
    TRepositoryImage image;
    image.Header("ondarine", 1002, 0, 30, {100001});
    image.Save(Path("optional.data"));
    gResourceManager->LoadRepository(Path("optional.data").c_str(), 0);
    // 100001 is 0x186a1. An id of this kind may stay without a file: the load logs a warning and
    // goes on, and repository 30 is there afterwards.
    EXPECT_TRUE(log.Contains("TResourceManager::LoadRepository(): warning: 0x186a1: unassociated repository id"));
    EXPECT_NE(gResourceManager->FindRepository(30), nullptr);

    // The small id 0x44 is a required one, so the same lack of a file ends the process.
    image.Header("ondarine", 1002, 0, 31, {0x44});
    image.Save(Path("needed.data"));
    const std::string needed = "needed.data";
    EXPECT_DEATH(
        {
            PrepareDeathChild();
            gResourceManager->LoadRepository(needed.c_str(), 0);
        },
        "0x0044: unassociated repository id");
}

TEST_F(ResourceTest, DependencyCycleIsRefused)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TRepositoryImage image;
    // Repository 40 needs 41 and 41 needs 40 again.
    image.Header("ondarine", 1002, 0, 40, {41});
    image.Save(Path("a.data"));
    image.Header("ondarine", 1002, 0, 41, {40});
    image.Save(Path("b.data"));
    gResourceManager->Associate(40, "a.data");
    gResourceManager->Associate(41, "b.data");
    const std::string a = "a.data";
    // The cycle is noticed by its depth and not as a cycle: 40 loads 41, which loads 40, and so on
    // until the nesting passes 16.
    EXPECT_DEATH(
        {
            PrepareDeathChild();
            gResourceManager->LoadRepository(a.c_str(), 0);
        },
        "nest deeper than 16");
}

TEST_F(ResourceTest, KeepingLoadKeepsEverythingAndClearingLoadKeepsFlaggedRepositories)
{
    ASSERT_EQ(WriteRepository(Path("first.data"), 50, kRepositoryKeep), 0);
    TRepositoryImage image;
    image.Header("ondarine", 1002, 0, 51);
    image.Save(Path("second.data"));
    image.Header("ondarine", 1002, 0, 52);
    image.Save(Path("third.data"));

    gResourceManager->LoadRepository(Path("first.data").c_str(), 0);
    EXPECT_FALSE(Find("packed")->Load());
    // The two loaded resources are "packed" and its dependency "small". "plain" is in the holder
    // but was never loaded, so it does not count.
    EXPECT_EQ(gResourceManager->GetResourceCount(), 2);

    // With kRepositoryLoadKeep the new repository joins the present ones, and loaded resources
    // stay loaded.
    gResourceManager->LoadRepository(Path("second.data").c_str(), kRepositoryLoadKeep);
    EXPECT_EQ(gResourceManager->GetResourceCount(), 2);
    EXPECT_TRUE(Find("packed")->IsLoaded());
    EXPECT_EQ(gResourceManager->GetRepositoryCount(), 2);

    gResourceManager->LoadRepository(Path("third.data").c_str(), 0);
    // A load without the keep flag unloads the resources even of a repository that is itself kept.
    EXPECT_EQ(gResourceManager->GetResourceCount(), 0);
    EXPECT_NE(gResourceManager->FindRepository(50), nullptr);  // flag 0x01
    // Repository 51 was added by a keeping load, but that protects only what was there at the
    // time. It has no keep flag of its own, so the next clearing load removes it.
    EXPECT_EQ(gResourceManager->FindRepository(51), nullptr);
    EXPECT_NE(gResourceManager->FindRepository(52), nullptr);
    // The name still comes from the kept repository and not from the one loaded last.
    EXPECT_EQ(gResourceManager->GetRepositoryName(), TName::FromText(Path("first.data").c_str()));
    // Loaded again after a clearing load: the kept record is replaced.
    gResourceManager->LoadRepository(Path("first.data").c_str(), 0);
    // Repository 52 is cleared away, and 50 appears once: its new record takes the place of the
    // kept one.
    EXPECT_EQ(gResourceManager->GetRepositoryCount(), 1);
    ExpectResourcesReadable();
}

TEST_F(ResourceTest, RepositoryKeepsItsFileNameWhenTheLoadReplacesTheNamePool)
{
    // The name manager as it stands, put back at the end.
    std::vector<std::vector<char>> names(3);
    for (int i = 0; i < 3; ++i)
    {
        void* data = nullptr;
        int size = 0;
        ASSERT_EQ(gNameManager->GetSection(i, &data, &size), 0);
        // GetSection() hands out a pointer and a size, and the loads below replace what lies
        // there. The bytes are therefore copied into vectors of their own.
        names[i].assign(static_cast<char*>(data), static_cast<char*>(data) + size);
    }

    // Cluster data that carries the name manager's sections: loading it replaces the name pool.
    // The file is renamed afterwards, so its name is not among the saved names.
    MakeResources();
    TRepositoryWriter writer;
    ASSERT_EQ(writer.Open(Path("named.data").c_str(), 60, 0, nullptr, 0), 0);
    writer.AddResource(gTestHolder->Get(0), kPlain.data(), uint32_t(kPlain.size()), 0);
    // Putting the name manager into the cluster data is what makes a load of this file replace the
    // name pool.
    TClusterManager* managers[] = {gNameManager, gTestHolder, gResourceManager};
    writer.AddCluster(managers, 3);
    ASSERT_EQ(writer.Close(), 0);
    gTestHolder->resources.DeleteAndFree();
    ASSERT_EQ(rename(Path("named.data").c_str(), Path("renamed.data").c_str()), 0);
    TRepositoryImage outer;
    // Repository 61 has only 60 as a dependency, so in the second case the pool is replaced in the
    // middle of the outer load, after that load was given its own file name.
    outer.Header("ondarine", 1002, 0, 61, {60});
    outer.Save(Path("outer.data"));
    gResourceManager->Associate(60, Path("renamed.data").c_str());

    // Loaded itself, and loaded fully as the dependency of another repository.
    struct TCase
    {
        const char* file;
        int32_t id;
    } cases[] = {{"renamed.data", 60}, {"outer.data", 61}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.file);
        // The file name as a command hands it over: a text of the name pool.
        const std::string path = Path(c.file);
        // This pointer leads into the pool that the load is about to replace, so it must not be
        // read after the call. The separate string in path is what the results are compared with.
        const char* pooled = TName(path.c_str()).GetString();
        ASSERT_EQ(path, pooled);
        gResourceManager->LoadRepository(pooled, 0);
        TRepository* repository = gResourceManager->FindRepository(c.id);
        ASSERT_NE(repository, nullptr);
        EXPECT_EQ(repository->name, TName::FromText(path.c_str()));
        // Besides the name value, the text itself is compared, to show that the name resolves in
        // the new pool.
        EXPECT_EQ(path, repository->name.GetString());
    }

    // What the loads brought in is released before the saved sections are put back, so that later
    // tests find the names they started with.
    gResourceManager->UnloadAll();
    gCluster->FreeArrays();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(gNameManager->SetSection(i, names[i].data(), int(names[i].size())), 0);
}

TEST_F(ResourceTest, RepositoryNameWithoutRepositories)
{
    // An empty manager still answers with a usable name instead of an empty or null one.
    EXPECT_EQ(gResourceManager->GetRepositoryName(), TName::FromText("unnamedrepository"));
    EXPECT_STREQ(gResourceManager->GetRepositoryName().GetString(), "unnamedrepository");
}

TEST_F(ResourceTest, RequestedRepositoryLoadsOnUpdate)
{
    TRepositoryImage image;
    image.Header("ondarine", 1002, 0, 60);
    image.Save(Path("later.data"));
    // The request only notes the file. Nothing is loaded until the next UpdateManager() call,
    // which also clears the request.
    gResourceManager->RequestRepository(Path("later.data").c_str());
    EXPECT_TRUE(gResourceManager->HasRequestedRepository());
    EXPECT_EQ(gResourceManager->FindRepository(60), nullptr);
    gResourceManager->UpdateManager(0.1f);
    EXPECT_FALSE(gResourceManager->HasRequestedRepository());
    EXPECT_NE(gResourceManager->FindRepository(60), nullptr);
}

namespace
{
class TRepositoryListener : public TResourceMethods
{
public:
    // Stores the text as a string of its own, so the pointer is not needed once the call returns.
    void OnRepositoryLoad(const char* name) override { names.push_back(name); }
    std::vector<std::string> names;
};
}  // namespace

TEST_F(ResourceTest, ListenersHearOfClearingLoadsOnly)
{
    TRepositoryListener listener;
    gResourceManager->AddMethod(&listener);
    TRepositoryImage image;
    image.Header("ondarine", 1002, 0, 61);
    image.Save(Path("x.data"));
    image.Header("ondarine", 1002, 0, 62);
    image.Save(Path("y.data"));
    gResourceManager->LoadRepository(Path("x.data").c_str(), 0);
    gResourceManager->LoadRepository(Path("y.data").c_str(), kRepositoryLoadKeep);
    // The first load clears and is reported; the second runs with kRepositoryLoadKeep and is not,
    // which leaves one name.
    ASSERT_EQ(listener.names.size(), 1u);
    EXPECT_EQ(listener.names[0], Path("x.data"));
}

TEST_F(ResourceTest, StreamedGetDataSharesOneScratchBuffer)
{
    ASSERT_EQ(WriteRepository(Path("s.data"), 70, kRepositoryStreamed), 0);
    TRepositoryImage main;
    main.Header("ondarine", 1002, 0, 71, {70});
    main.Save(Path("m.data"));
    // The dependency is streamed, so its bytes are not in memory and GetData() has to read them
    // from the file into a buffer.
    gResourceManager->Associate(70, Path("s.data").c_str());
    gResourceManager->LoadRepository(Path("m.data").c_str(), 0);
    TRepository* streamed = gResourceManager->FindRepository(70);
    ASSERT_NE(streamed, nullptr);
    const uint8_t* a = static_cast<const uint8_t*>(streamed->GetData(0, 8));
    ASSERT_NE(a, nullptr);
    // Checked before the next GetData() call, because that call overwrites the same buffer.
    EXPECT_EQ(memcmp(a, "ondarine", 8), 0);
    const uint8_t* b = static_cast<const uint8_t*>(streamed->GetData(8, 4));
    // Both calls return the same address. A caller that needs two pieces at once has to copy the
    // first.
    EXPECT_EQ(a, b);
    uint32_t version;
    memcpy(&version, b, 4);
    EXPECT_EQ(version, 1002u);
    // Four bytes from two before the end would run two bytes past the file, so the request is
    // refused as a whole and not cut short.
    EXPECT_EQ(streamed->GetData(streamed->GetSize() - 2, 4), nullptr);
}

TEST_F(ResourceTest, CompressedBytesFillTheUncompressedSize)
{
    // A compressed resource written from the table: header (unused, 1000, compressed size), zlib stream.
    const std::vector<uint8_t> source = Pattern(1000, 4);
    DArray<uint8_t, 0> stored;
    ASSERT_EQ(TRepositoryWriter::CompressResourceBytes(source.data(), 1000, &stored), 0);
    TRepositoryImage image;
    image.Header("ondarine", 1002, 0, 80);
    uint32_t at = image.Append(stored.data, size_t(stored.count));
    image.Save(Path("c.data"));
    gResourceManager->LoadRepository(Path("c.data").c_str(), 0);

    TTestResource r;
    r.Init("c");
    r.repositoryId = 80;
    // The resource is set up by hand with the offset and the compressed length, since this file
    // has no cluster data to describe it.
    r.dataOffset = at;
    r.dataSize = uint32_t(stored.count);
    std::vector<uint8_t> out(1200, 0xEE);
    // The capacity of 1200 is larger than the 1000 bytes stored. The read succeeds and writes only
    // what the resource holds, so byte 1000 keeps its 0xEE.
    EXPECT_EQ(r.ReadData(out.data(), 0, 0, 0, kReadCompressed | kReadNoCallback, 1200), 0);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 1000), source);
    EXPECT_EQ(out[1000], 0xEE);
}

TEST_F(ResourceTest, BadRangesAndDamagedBytesAreRefused)
{
    const std::vector<uint8_t> source = Pattern(1000, 5);
    DArray<uint8_t, 0> stored;
    ASSERT_EQ(TRepositoryWriter::CompressResourceBytes(source.data(), 1000, &stored), 0);
    TRepositoryImage image;
    image.Header("ondarine", 1002, 0, 81);
    const uint32_t good = image.Append(stored.data, size_t(stored.count));
    std::vector<uint8_t> overstated(stored.data, stored.data + stored.count);
    // The compressed size is the third word of the header, bytes 8 to 11. Setting its two low
    // bytes to 0xFF makes it at least 65535, far more than the bytes at hand.
    overstated[8] = 0xFF;  // compressed size beyond the stored bytes
    overstated[9] = 0xFF;
    const uint32_t bad = image.Append(overstated.data(), overstated.size());
    std::vector<uint8_t> damaged(stored.data, stored.data + stored.count);
    // The header ends at byte 12, so bytes 20 and 21 lie inside the zlib stream while the sizes in
    // front of it stay correct.
    damaged[20] ^= 0x55;
    damaged[21] ^= 0x55;
    const uint32_t broken = image.Append(damaged.data(), damaged.size());
    // Taken after the last append, so the cases below can be placed exactly around the end of the
    // file.
    const uint32_t fileSize = uint32_t(image.bytes.size());
    image.Save(Path("bad.data"));
    gResourceManager->LoadRepository(Path("bad.data").c_str(), 0);

    struct TCase
    {
        // In the wrapping case 0xFFFFFFF0 + 0x20 gives 0x10 in 32 bits. A check that only compared
        // this sum with the file size would accept it.
        uint32_t offset, size, capacity, flags;
    } cases[] = {
        {fileSize - 10, 20, 0, 0},                        // runs past the end of the file
        {fileSize + 100, 4, 0, 0},                        // starts past the end
        {0xFFFFFFF0u, 0x20, 0, 0},                        // wraps around
        {good, uint32_t(stored.count), 999, kReadCompressed},   // 1000 bytes do not fit
        {bad, uint32_t(stored.count), 1000, kReadCompressed},   // compressed size beyond the stored bytes
        {broken, uint32_t(stored.count), 1000, kReadCompressed},// damaged stream
        {good, 8, 1000, kReadCompressed},                 // shorter than its header
    };
    // The buffer is larger than each capacity given, and the filler 0xAB makes a write beyond the
    // limit visible.
    std::vector<uint8_t> out(2000, 0xAB);
    for (const TCase& c : cases)
    {
        TTestResource r;
        r.Init("bad");
        r.repositoryId = 81;
        r.dataOffset = c.offset;
        r.dataSize = c.size;
        EXPECT_EQ(r.ReadData(out.data(), 0, 0, 1, c.flags, c.capacity), 1) << c.offset;
        // A refused read returns 1 and must not reach the data callback, which would otherwise
        // work on bytes that were never delivered.
        EXPECT_EQ(r.dataCalls, 0);
        // GetData() takes neither flags nor a capacity, so it is tried only where the range itself
        // is bad. The compressed cases lie inside the file and fail for other reasons.
        if (!(c.flags & kReadCompressed))
        {
            EXPECT_EQ(r.GetData(0, 0), nullptr);
        }
    }
    // Nothing was written beyond the capacity given.
    EXPECT_EQ(out[999], 0xAB);
    EXPECT_EQ(out[1000], 0xAB);
    // Ranges inside the resource are checked too.
    TTestResource r;
    r.Init("inside");
    r.repositoryId = 81;
    // The 16 bytes lie well within the file, so what is refused below is refused because of the
    // resource's own size.
    r.dataOffset = 0;
    r.dataSize = 16;
    // 10 + 7 = 17 is one byte more than the resource has.
    EXPECT_EQ(r.ReadData(out.data(), 10, 7, 0, 0), 1);
    // An offset behind the end is refused even though no size is given.
    EXPECT_EQ(r.ReadData(out.data(), 17, 0, 0, 0), 1);
    // Size 0 is the whole data size: from offset 4 it runs past the resource.
    out.assign(out.size(), 0xAB);
    // The size becomes 16, and 4 + 16 = 20 passes the end.
    EXPECT_EQ(r.ReadData(out.data(), 4, 0, 0, 0), 1);
    EXPECT_EQ(out[0], 0xAB);
    EXPECT_EQ(r.GetData(12, 5), nullptr);
    // 12 + 4 = 16 ends exactly at the last byte and is allowed, while 12 + 5 just above is not.
    EXPECT_NE(r.GetData(12, 4), nullptr);
}

TEST_F(ResourceTest, OptionalRepositoryThatIsNotLoadedReadsNothing)
{
    TTestResource r;
    r.Init("optional");
    // An id of the optional kind whose repository is absent. ReadData() reports success without
    // touching the buffer or calling back, so a result of 0 alone does not mean that data arrived;
    // GetData() shows it with a null pointer.
    r.repositoryId = 100005;
    r.dataSize = 10;
    uint8_t out[10] = {7};
    gResourceManager->thread.threadedReads = 0;
    EXPECT_EQ(r.ReadData(out, 0, 0, 0, 0), 0);
    EXPECT_EQ(r.GetData(0, 0), nullptr);
    EXPECT_EQ(r.dataCalls, 0);
    EXPECT_EQ(out[0], 7);
    // 99 is not an optional id, so the same read now fails.
    r.repositoryId = 99;
    EXPECT_EQ(r.ReadData(out, 0, 0, 0, 0), 1);
}

TEST_F(ResourceTest, InconsistentLinksInClusterDataAreRefused)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TRepositoryImage image;
    image.Header("ondarine", 1002, 0, 90);
    image.Align(16);
    const uint32_t cluster = uint32_t(image.bytes.size());
    // "a" depends on entry 1, "b", and the links are built to agree with each other. The one
    // changed byte below is then the only thing wrong with the file.
    std::vector<uint8_t> data = BuildClusterImage({{"a", kResourceMesh, 90, 0, 0, {1}}, {"b", kResourceTexture, 90, 0, 0, {}}});
    // The dependency link of "a" (link record 0) claims back index 5 in the user list of "b".
    data[20 + 16] = 5;
    image.Append(data.data(), data.size());
    image.Put(28, cluster);
    image.Save(Path("links.data"));
    const std::string path = "links.data";
    EXPECT_DEATH(
        {
            PrepareDeathChild();
            gResourceManager->LoadRepository(path.c_str(), 0);
        },
        "inconsistent resource links");

    // The link block ends the file, and the user list of "b" (record 1) counts one link more than the
    // block holds: its last link would lie past the end of the file.
    image.Header("ondarine", 1002, 0, 91);
    image.Align(16);
    const uint32_t lastCluster = uint32_t(image.bytes.size());
    // The extra argument puts the link block at the end of the data, so a count that is too large
    // leads out of the file and not into other records.
    data = BuildClusterImage({{"a", kResourceMesh, 91, 0, 0, {1}}, {"b", kResourceTexture, 91, 0, 0, {}}}, true);
    // Adding kTestResourceSize moves the position from record 0 to record 1. "b" has one user, and
    // the count is raised from 1 to 2.
    data[20 + 16 + kTestResourceSize + 44] = 2;
    image.Append(data.data(), data.size());
    image.Put(28, lastCluster);
    image.Save(Path("overrun.data"));
    const std::string overrun = "overrun.data";
    // The message must name the record and the resource at fault. The brackets are escaped because
    // the text is a regular expression.
    EXPECT_DEATH(
        {
            PrepareDeathChild();
            gResourceManager->LoadRepository(overrun.c_str(), 0);
        },
        "TTestResource\\[1\\] 'b': inconsistent resource links");
}

TEST_F(ResourceTest, AppendingToRepositoryStream)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TRepository repository;
    repository.id = 95;
    repository.flags = kRepositoryKeep | kRepositoryResident;
    TFileStream* stream = new TFileStream();
    // Open() returns 1 on success and 0 on failure, the reverse of the load and read calls in
    // these tests. Opening for reading and writing does not create the file; opening for writing
    // does.
    ASSERT_EQ(stream->Open(Path("append.data").c_str(), kStreamReadWrite | kStreamUnlocked), 0);  // missing file
    ASSERT_EQ(stream->Open(Path("append.data").c_str(), kStreamWrite | kStreamUnlocked), 1);
    // Ten bytes are already in the file, so the appended resource has to start at offset 10.
    stream->Write("0123456789", 10);
    repository.stream = stream;
    TTestResource r;
    r.Init("cooked");
    // The write calls below take no repository, so what they need is remembered from here until
    // __ResourceEnd(). The three have to be called in this order, one resource at a time.
    TRepository::__ResourceBegin(&repository, &r);
    TRepository::__ResourceWrite("abc", 3);
    // An empty write is allowed and adds nothing: 3 + 0 + 2 bytes give the size 5.
    TRepository::__ResourceWrite("", 0);
    TRepository::__ResourceWrite("de", 2);
    // Fills in where the resource now lies: the repository id, the offset at which the writing
    // began and the number of bytes written.
    EXPECT_EQ(TRepository::__ResourceEnd(&repository, &r), 0);
    EXPECT_EQ(r.repositoryId, 95);
    EXPECT_EQ(r.dataOffset, 10u);
    EXPECT_EQ(r.dataSize, 5u);
    // Closed before the file is read back, so that all written bytes have reached it.
    stream->Close();
    EXPECT_EQ(TScratchFolder::ReadFile(Path("append.data")), "0123456789abcde");

    // The flag is checked in __ResourceBegin(), before a byte is written.
    repository.flags |= kRepositoryLocked;
    EXPECT_DEATH(
        {
            PrepareDeathChild();
            TRepository::__ResourceBegin(&repository, &r);
        },
        "unable to add new resource 'cooked' into locked repository '.*append.data' \\(repository is probably "
        "compressed\\)");
    // The test deletes the stream itself. Clearing the pointer first leaves the repository without
    // a reference to a deleted object when it goes out of scope.
    repository.stream = nullptr;
    delete stream;
}
