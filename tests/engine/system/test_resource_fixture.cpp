// Test world of the resource tests.

#include "engine/system/test_resource_world.h"

#include "core/system/memory.h"

// Provides a resource whose load result is chosen by its mode, an array holder for such resources,
// and a builder for cluster images that contain them. A load either reports through SetLoaded at
// once, waits for the test to do so, or starts a read whose result arrives in OnResourceData.
// Buffers for those reads are counted in a shared byte total, which ReleaseBuffer lowers again.
// The image builder writes records and their two-way links in the layout that the block headers
// announce.
int64_t gTestResourceBytes = 0;
// Gets one name value per data callback, in arrival order, whatever the mode or result.
std::vector<int32_t> gTestDataOrder;

namespace
{
// The objects here are constructed from top to bottom: the class info takes the prototype's
// address, the registration describes that info, and the holder uses it last. Keep this order.
TTestResource sTestResourcePrototype;
TClassInfo sTestResourceInfo("TTestResource", kTestResourceClassId, kTestResourceSize, &sTestResourcePrototype, 1);
struct TTestResourceRegistration
{
    TTestResourceRegistration() { TResource::DescribeClass(&sTestResourceInfo); }
} sTestResourceRegistration;
TTestResourceHolder sTestHolder;
}  // namespace

TTestResourceHolder* gTestHolder = &sTestHolder;

void TTestResource::OnResourceLoad()
{
    switch (mode)
    {
    case kTestLoadAtOnce:
        SetLoaded(1, 0);
        break;
    case kTestLoadFails:
        SetLoaded(0, 0);
        break;
    case kTestLoadThreaded:
    case kTestLoadCompressed:
    {
        // bufferSize is also what ReleaseBuffer subtracts later, so it must not change while the
        // buffer exists.
        bufferSize = mode == kTestLoadThreaded ? dataSize : expected;
        // An empty read still allocates one byte, so buffer is not null and gets freed, while the
        // byte total grows by 0.
        buffer = static_cast<uint8_t*>(MemoryAlloc(bufferSize ? bufferSize : 1));
        gTestResourceBytes += bufferSize;
        uint32_t flags = kReadThreaded | (mode == kTestLoadCompressed ? uint32_t(kReadCompressed) : 0u);
        // If the read can't start, the load ends here as failed. Otherwise the resource stays
        // loading until OnResourceData reports the result.
        if (ReadData(buffer, 0, 0, 7, flags, bufferSize) != 0)
        {
            ReleaseBuffer();
            SetLoaded(0, 0);
        }
        break;
    }
    // Modes such as kTestLoadLater do nothing, which leaves the resource loading until a test
    // calls SetLoaded.
    default:
        break;
    }
}

void TTestResource::ReleaseBuffer()
{
    // Makes a repeated release harmless, for example an unload after a failed read has already
    // freed the buffer.
    if (!buffer)
        return;
    MemoryFree(buffer);
    gTestResourceBytes -= bufferSize;
    buffer = nullptr;
    bufferSize = 0;
}

void TTestResource::OnResourceUnload()
{
    ++unloadCalls;
    ReleaseBuffer();
}

void TTestResource::OnResourceData(int userValue, int result)
{
    ++dataCalls;
    lastUser = userValue;
    lastResult = result;
    gTestDataOrder.push_back(name.value);
    // The other modes just record the call; their state is left to whoever calls SetLoaded.
    if (mode == kTestLoadThreaded || mode == kTestLoadCompressed)
    {
        if (result != kResourceDataRead)
            ReleaseBuffer();  // a failed load keeps nothing
        SetLoaded(result == kResourceDataRead ? 1 : 0, 0);
    }
}

TTestResourceHolder::TTestResourceHolder()
{
    AddArray(resources, &sTestResourceInfo);
}

void TTestResourceHolder::Make(int n)
{
    // Frees the old elements first, so the n resources are all new and carry nothing over from an
    // earlier call.
    resources.DeleteAndFree();
    resources.SetCount(n);
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    // Without the i >> 8 term the bytes would repeat every 256. With seed 0, byte 0 is 0 and byte
    // 256 is 1, so data shifted by a whole 256 bytes is noticed.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + seed + (i >> 8));
    return bytes;
}

// Dependencies are indices into records and are used unchecked, so each must be below the number
// of records.
std::vector<uint8_t> BuildClusterImage(const std::vector<TTestResourceRecord>& records, bool linksLast)
{
    // Links: for each record its dependency links, then its user links.
    const int n = int(records.size());
    std::vector<std::vector<std::pair<int, int>>> users(n);  // (user record, index in its dependencies)
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < int(records[i].dependencies.size()); ++k)
            users[records[i].dependencies[k]].push_back({i, k});
    // Positions of each record's first link. If record 0 depends on record 1, depFirst is {0, 1},
    // userFirst is {1, 1} and linkCount is 2, since each dependency is stored once from either
    // end.
    std::vector<uint32_t> depFirst(n), userFirst(n);
    uint32_t linkCount = 0;
    for (int i = 0; i < n; ++i)
    {
        depFirst[i] = linkCount;
        linkCount += uint32_t(records[i].dependencies.size());
        userFirst[i] = linkCount;
        linkCount += uint32_t(users[i].size());
    }
    // Packs a reference: class id in the top 8 bits, and below it the record's offset in the
    // block, counted in 4-byte words.
    auto any = [](int record) { return (uint32_t(kTestResourceClassId) << 24) | uint32_t(record * kTestResourceSize / 4); };

    TRepositoryImage image;
    image.bytes.clear();
    image.Append("OCMH", 4);
    float one = 1.0f;
    image.Append(&one, 4);
    image.U32(0);  // payload, set below
    image.U32(2);
    image.U32(0);
    const uint32_t blocks[2][2] = {{linkCount, uint32_t(kResourceLinkClassId)}, {uint32_t(n), uint32_t(kTestResourceClassId)}};
    for (int b = 0; b < 2; ++b)
    {
        // The headers are swapped by the same flag that orders the data below; both must agree.
        image.U32(blocks[linksLast ? 1 - b : b][0]);
        image.U32(blocks[linksLast ? 1 - b : b][1]);
    }
    const uint32_t payloadStart = uint32_t(image.bytes.size());
    auto writeLinks = [&] {
        for (int i = 0; i < n; ++i)
        {
            for (int k = 0; k < int(records[i].dependencies.size()); ++k)
            {
                int d = records[i].dependencies[k];
                // Finds this link's place among the users of d. Comparing k as well as i keeps two
                // dependencies on the same record apart.
                int back = 0;
                for (int u = 0; u < int(users[d].size()); ++u)
                    if (users[d][u] == std::make_pair(i, k))
                        back = u;
                image.U32(uint32_t(back));  // back index, ready 0
                image.U32(any(d));
            }
            for (int u = 0; u < int(users[i].size()); ++u)
            {
                image.U32(uint32_t(users[i][u].second));
                image.U32(any(users[i][u].first));
            }
        }
    };
    auto writeRecords = [&] {
        for (int i = 0; i < n; ++i)
        {
            const TTestResourceRecord& r = records[i];
            const uint32_t deps = uint32_t(r.dependencies.size()), us = uint32_t(users[i].size());
            image.U32(0xDEADBEEF);  // virtual table: restored from the prototype
            image.U32(uint32_t(TName(r.name).value));
            image.U32(uint32_t(r.type));
            image.U32(r.repositoryId);
            image.U32(r.offset);
            image.U32(r.size);
            image.U32(0);
            // A filled array has all ones, its count, and the byte offset of its first link at 8
            // bytes per link. An empty one has 0, 0 and all ones.
            image.U32(deps ? 0xFFFFFFFFu : 0);
            image.U32(deps);
            image.U32(deps ? depFirst[i] * 8 : 0xFFFFFFFFu);
            image.U32(us ? 0xFFFFFFFFu : 0);
            image.U32(us);
            image.U32(us ? userFirst[i] * 8 : 0xFFFFFFFFu);
            image.U32(0);                   // ready users, ready dependencies
            image.U32(kResourceNotListed);  // list index, unused
            image.U32(0);                   // 0.0
            image.U32(0);                   // state
            for (int w = 0; w < (int(kTestResourceSize) - int(kResourceRecordSize)) / 4; ++w)
                image.U32(w == 3 ? 0xFFFFFFFFu : 0);  // lastResult -1
        }
    };
    if (linksLast)
    {
        writeRecords();
        writeLinks();
    }
    else
    {
        writeLinks();
        writeRecords();
    }
    image.U32(0);  // no user ids
    // Fills in the payload size at byte 8, behind the 4-byte tag and the float. It includes the
    // final zero word, so it has to come last.
    image.Put(8, uint32_t(image.bytes.size()) - payloadStart);
    return image.bytes;
}
