// Cluster data: loaded over objects built at run time (as state saves load it, refusals change
// nothing) and loaded in place with relinking (as repositories load it, refusals are fatal).
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/cluster/cluster.h"
#include "core/cluster/cluster_fixture.h"
#include "core/stream/stream.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    bool accepted = false;
    {
        TScopedRootCluster root;
        TTestWorld world;
        world.nodeManager->nodes.Add()->value = 1;
        world.nodeManager->nodes.Add()->value = 2;
        TTestLink links[3] = {};
        TTestHolder holder = {};
        world.Item(kLinkId)->SetArray(links, 3);
        world.Item(kHolderId)->SetArray(&holder, 1);
        TMemoryStream stream;
        stream.Write(data, int(size));
        stream.Seek(0, kSeekStart);
        accepted = root.cluster->LoadFromStream(&stream) == 0;
    }
    // In place only what the shared check accepted: a refusal there is a fatal error, whose call
    // stack dump costs more than a hundred loads under emulation.
    if (accepted)
    {
        TScopedRootCluster root;
        TTestWorld world;
        std::vector<uint32_t> words((size + 3) / 4 + 1);
        memcpy(words.data(), data, size);
        try
        {
            root.cluster->Load(words.data(), uint32_t(size), 0);
            // Follow every relinked reference of the loaded records. A reference to a node (a
            // static class) names a whole node; a link array (dynamic) may start inside a record, so
            // its words are read as bytes.
            for (int i = 0; i < world.NodeCount(); ++i)
            {
                TTestNode* node = world.Node(i);
                if (node->pParent)
                {
                    bool named = false;
                    for (int j = 0; j < world.NodeCount() && !named; ++j)
                        named = world.Node(j) == node->pParent;
                    if (!named)
                    {
                        fprintf(stderr, "fuzz_cluster: node %d: pParent names no node\n", i);
                        abort();
                    }
                }
                volatile int32_t sink = node->pParent ? node->pParent->value : 0;
                if (node->pLinks)
                    for (int k = 0; k < node->linkCount && k < 4; ++k)
                    {
                        int32_t data;
                        memcpy(&data, reinterpret_cast<const char*>(node->pLinks) + k * sizeof(TTestLink) +
                                          offsetof(TTestLink, data),
                               sizeof(data));
                        sink = data;
                    }
                (void)sink;
            }
        }
        catch (const TFuzzFatal&)
        {
        }
    }
    return 0;
}
