// Loading (relinking in place) of a synthetic cluster of about 50 MB with a mix of classes and
// references close to a repository's: scene nodes with many typed and untyped references, small
// link records, node objects with a virtual-table word, resources with link arrays, and large
// mesh-like records that are mostly plain data.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/cluster/cluster.h"
#include "core/system/memory.h"

namespace
{
// An untyped reference carries the class id in its top 8 bits, so an id has to stay below 256.
enum : uint32_t
{
    kNode = 18,
    kLink = 17,
    kObject = 16,
    kResourceLink = 20,
    kResource = 21,
    kMesh = 43,
};

struct TBlock
{
    uint32_t classId;
    uint32_t size;
    uint32_t count;
};

// Together 50,344,000 bytes, about 48 MB when counted in units of 1024 x 1024. Build repeats these
// sizes and counts as literals when it draws references, so a change here has to be made there
// too.
const TBlock kBlocks[] = {
    {kNode, 224, 100000},      {kLink, 4, 200000},     {kObject, 12, 300000},
    {kResource, 68, 50000},    {kResourceLink, 8, 100000}, {kMesh, 372, 52000},
};

struct TPrototypeObject
{
    uint32_t words[4] = {0x01020304, 0, 0, 0};
};

// 56 words are the 224 bytes given for kNode in the block table and in its class info.
struct TNodeRecord
{
    uint32_t words[56];
};

class TBenchManager : public TClusterManager
{
};

// A fixed pseudo-random sequence.
struct TSequence
{
    uint32_t state = 12345;
    uint32_t Next(uint32_t n)
    {
        // The low 8 bits are dropped because those of such a generator repeat after short periods.
        // What is left is below 2^24, which bounds a useful n; the largest asked for here is
        // 300000.
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    }
};

class TBenchCluster
{
public:
    TBenchCluster()
    {
        // The bench cluster takes the place of the global one before the classes and the manager
        // are made; the destructor puts the old one back.
        saved = gCluster;
        cluster = New<TCluster>();
        gCluster = cluster;

        // The byte offsets given to AddMember have to agree with the word indexes in Build: offset
        // 8 is r[2], 32 is r[8] and 44 is r[11].
        node = New<TClassInfo>("TNode", kNode, 224, nullptr, 0);
        node->AddMember(kClusterMemberReference, 8, kNode, 1, "pParent");
        node->AddMember(kClusterMemberReference, 12, kNode, 1, "pChild");
        node->AddMember(kClusterMemberReference, 16, kNode, 1, "pNext");
        node->AddMember(kClusterMemberArray, 32, kLink, 1, "aLinks");
        // Class 0 marks an untyped reference: its target may be of any class, so the stored value
        // has to name the class itself.
        node->AddMember(kClusterMemberReference, 44, 0, 7, "aObject");
        link = New<TClassInfo>("TNodeLink", kLink, 4, nullptr, 0);
        link->AddMember(kClusterMemberReference, 0, kNode, 1, "pNode");
        object = New<TClassInfo>("TNodeObject", kObject, 12, &prototype, 1);
        object->AddMember(kClusterMemberReference, 4, kNode, 1, "pNode");
        resourceLink = New<TClassInfo>("TResourceLink", kResourceLink, 8, nullptr, 0);
        resourceLink->AddMember(kClusterMemberReference, 4, 0, 1, "pResource");
        resource = New<TClassInfo>("TResource", kResource, 68, nullptr, 0);
        resource->AddMember(kClusterMemberArray, 40, kResourceLink, 1, "aDependencies");
        resource->AddMember(kClusterMemberArray, 52, kResourceLink, 1, "aUsers");
        mesh = New<TClassInfo>("TMesh", kMesh, 372, &prototype, 1);
        mesh->AddMember(kClusterMemberReference, 8, kResource, 1, "pData");
        mesh->AddMember(kClusterMemberReference, 12, 0, 4, "pMaterial");
        mesh->AddMember(kClusterMemberVfptr, 100, kObject, 1, "__vfptr");

        manager = New<TBenchManager>();
        manager->AddArray(nodes, node);
        for (TClassInfo* info : {link, object, resource, resourceLink, mesh})
            manager->AddDynArray(info);
        cluster->BuildTypeTable();
        Build();
    }
    ~TBenchCluster()
    {
        // Arrays, manager and classes go while gCluster still points at the bench cluster; the
        // cluster itself is deleted last, after the global is restored.
        cluster->FreeArrays();
        Delete(manager);
        for (TClassInfo* info : {node, link, object, resource, resourceLink, mesh})
            Delete(info);
        gCluster = saved;
        Delete(cluster);
    }

    uint32_t Bytes() const { return uint32_t(pristine.size() * 4); }

    // Loading in place rewrites the references in working, so the stored form has to be copied
    // back before another load. Pristine is left untouched.
    void Restore() { memcpy(working.data(), pristine.data(), pristine.size() * 4); }
    void LoadInPlace() { cluster->Load(working.data(), Bytes(), kClusterLoadKeep | kClusterLoadNoNotice); }

private:
    // A typed reference is a byte offset within the block of its class: node 3 is stored as 3 *
    // 224 = 672.
    static uint32_t Typed(TSequence& random, uint32_t count, uint32_t size) { return random.Next(count) * size; }
    // An untyped reference has the class id in the top byte and an offset in words below it:
    // object 5 becomes 16 << 24 | 5 * 12 / 4, or 0x1000000F. The largest offset, just under 900000
    // words, fits the 24 bits.
    static uint32_t Untyped(TSequence& random, uint32_t classId, uint32_t count, uint32_t size)
    {
        return (classId << 24) | (random.Next(count) * size / 4);
    }

    void Build()
    {
        const uint32_t blockCount = sizeof(kBlocks) / sizeof(kBlocks[0]);
        uint64_t records = 0;
        for (const TBlock& block : kBlocks)
            records += uint64_t(block.size) * block.count;
        // The extra 4 bytes are the closing user id word.
        const uint32_t payload = uint32_t(records) + 4;
        std::vector<uint32_t>& w = pristine;
        w.reserve((20 + 8 * blockCount + payload) / 4);
        w.push_back(0x484D434F);  // "OCMH"
        w.push_back(0x3F800000);
        w.push_back(payload);
        w.push_back(blockCount);
        w.push_back(0);
        for (const TBlock& block : kBlocks)
        {
            w.push_back(block.count);
            w.push_back(block.classId);
        }
        TSequence random;
        // Null is all ones because 0 is a valid offset, that of a block's first record.
        const uint32_t null = 0xFFFFFFFF;
        for (const TBlock& block : kBlocks)
            for (uint32_t k = 0; k < block.count; ++k)
            {
                size_t at = w.size();
                w.resize(at + block.size / 4);
                uint32_t* r = &w[at];
                // Every word first gets a plain value below 1000; the switch then overwrites the
                // words that hold references.
                for (uint32_t i = 0; i < block.size / 4; ++i)
                    r[i] = random.Next(1000);
                switch (block.classId)
                {
                case kNode:
                    // Only the first node is without a parent. The others draw theirs at random,
                    // so the links do not form a proper tree.
                    r[2] = k ? Typed(random, 100000, 224) : null;
                    r[3] = random.Next(4) ? Typed(random, 100000, 224) : null;
                    r[4] = random.Next(2) ? Typed(random, 100000, 224) : null;
                    r[8] = Typed(random, 200000, 4);
                    // Two of the seven object slots are filled and five stay null.
                    for (int i = 0; i < 7; ++i)
                        r[11 + i] = i < 2 ? Untyped(random, kObject, 300000, 12) : null;
                    break;
                case kLink:
                    r[0] = Typed(random, 100000, 224);
                    break;
                case kObject:
                    r[1] = Typed(random, 100000, 224);
                    break;
                case kResource:
                    r[10] = Typed(random, 100000, 8);
                    r[13] = random.Next(2) ? Typed(random, 100000, 8) : null;
                    break;
                case kResourceLink:
                    r[1] = Untyped(random, kResource, 50000, 68);
                    break;
                case kMesh:
                    r[2] = Typed(random, 50000, 68);
                    for (int i = 0; i < 4; ++i)
                        r[3 + i] = Untyped(random, kResource, 50000, 68);
                    // Word 25 is byte 100, the vfptr member declared in the constructor; its
                    // stored value differs from the null reference.
                    r[25] = 0xFFFFFFFE;
                    break;
                }
            }
        w.push_back(0);  // no user ids
        working.resize(w.size());
    }

    TCluster* saved = nullptr;
    TCluster* cluster = nullptr;
    // The class infos of objects and meshes are given this member's address, so it has to live as
    // long as they do.
    TPrototypeObject prototype;
    TClassInfo *node, *link, *object, *resource, *resourceLink, *mesh;
    TBenchManager* manager = nullptr;
    MArray<TNodeRecord, 1, 1024> nodes;
    std::vector<uint32_t> pristine;
    std::vector<uint32_t> working;
};

// Relinking only: the stored form is restored outside the timed part.
void BM_ClusterRelink50MB(benchmark::State& state)
{
    TBenchCluster bench;
    for (auto _ : state)
    {
        state.PauseTiming();
        bench.Restore();
        state.ResumeTiming();
        bench.LoadInPlace();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bench.Bytes());
    state.counters["MB"] = double(bench.Bytes()) / (1024.0 * 1024.0);
}
// Wall time is used for the rate, so work done on other threads counts as well.
BENCHMARK(BM_ClusterRelink50MB)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
