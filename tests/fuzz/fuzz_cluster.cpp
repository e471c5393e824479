// Cluster data: loaded over objects built at run time (as state saves load it, refusals change
// nothing) and loaded in place with relinking (as repositories load it, refusals are fatal).
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/cluster/cluster.h"
#include "core/cluster/cluster_world.h"
#include "core/stream/stream.h"
#include "fuzz.h"

namespace
{
// The objects a load finds (two nodes, three links and a holder) in a root cluster of their own, and
// the words of the data loaded in place over them.
struct TFuzzWorld
{
    TFuzzWorld()
    {
        // Made as the engine makes objects: their leading word is their class's.
        for (int32_t value : {1, 2})
            *world.nodeManager->nodes.Add() = {kNodeVtable, nullptr, nullptr, nullptr, value, 0};
        world.Item(kLinkId)->SetArray(links, 3);
        world.Item(kHolderId)->SetArray(&holder, 1);
    }
    // Loads the bytes in place with relinking; false when the load stopped with a fatal error.
    bool LoadInPlace(const void* data, size_t size)
    {
        words.assign((size + 3) / 4 + 1, 0);
        memcpy(words.data(), data, size);
        try
        {
            root.cluster->Load(words.data(), uint32_t(size), 0);
        }
        catch (const TFuzzFatal&)
        {
            return false;
        }
        return true;
    }
    // The world's objects written as cluster data.
    std::string Save()
    {
        std::string bytes;
        FuzzWriteBytes(&bytes, [&](TStream* stream) {
            TClusterManager* managers[] = {world.nodeManager, world.sectionManager};
            root.cluster->Save(stream, managers, 2);
            return 0;
        });
        return bytes;
    }

    TScopedRootCluster root;
    TTestWorld world;
    TTestLink links[3] = {};
    TTestHolder holder = {};
    std::vector<uint32_t> words;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    bool accepted = false;
    {
        TFuzzWorld fuzz;
        TMemoryStream stream;
        stream.Write(data, int(size));
        stream.Seek(0, kSeekStart);
        accepted = fuzz.root.cluster->LoadFromStream(&stream) == 0;
    }
    // In place only what the shared check accepted: a refusal there is a fatal error, whose call
    // stack dump costs more than a hundred loads under emulation. Over the same objects both loads
    // check the same words against the same arrays, so the in-place load must accept it too.
    if (!accepted)
        return 0;
    auto fuzz = std::make_unique<TFuzzWorld>();
    if (!fuzz->LoadInPlace(data, size))
        FuzzFinding("cluster", "the in-place load refused data that the load over objects accepted");
    // Follow every relinked reference of the loaded records. A reference to a node (a static class)
    // names a whole node; a link array (dynamic) may start inside a record, so its words are read as
    // bytes.
    TTestWorld& world = fuzz->world;
    for (int i = 0; i < world.NodeCount(); ++i)
    {
        TTestNode* node = world.Node(i);
        if (node->pParent)
        {
            bool named = false;
            for (int j = 0; j < world.NodeCount() && !named; ++j)
                named = world.Node(j) == node->pParent;
            if (!named)
                FuzzFinding("cluster", "a node's pParent names no node");
        }
        volatile int32_t sink = node->pParent ? node->pParent->value : 0;
        if (node->pLinks)
            for (int k = 0; k < node->linkCount && k < 4; ++k)
            {
                int32_t value;
                memcpy(&value, reinterpret_cast<const char*>(node->pLinks) + k * sizeof(TTestLink) +
                                   offsetof(TTestLink, data),
                       sizeof(value));
                sink = value;
            }
        (void)sink;
    }
    FuzzRoundTrip(
        "cluster", [&](std::string* out) { *out = fuzz->Save(); return true; },
        [&](const std::string& bytes) {
            fuzz.reset();
            fuzz = std::make_unique<TFuzzWorld>();
            return fuzz->LoadInPlace(bytes.data(), bytes.size());
        });
    return 0;
}
