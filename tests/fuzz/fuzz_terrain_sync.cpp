// Terrain chunks as a client receives them from the host, over the pages of the terrain targets'
// base terrain. Each part of the input is one delivery: its first byte says how it is made (0: the rest
// is one packet as it stands; 1: the rest is page records, which the target packs into a batch and
// sends in chunks of (second byte + 1) x 16 bytes with the third byte as the batch's page count).
// The terrain must keep its pages.
#include <zlib.h>

#include "core/compression/compression.h"
#include "fuzz.h"
#include "session_world.h"
#include "fuzz_links.h"

namespace
{
void DeliverBatch(TSeededSession* seeded, const std::string& part)
{
    if (part.size() < 3)
        return;
    const int chunk = (uint8_t(part[1]) + 1) * 16;
    const int pages = uint8_t(part[2]);
    const std::string records = part.substr(3);
    std::string packed(compressBound(uLong(records.size())), '\0');
    uint32_t size = uint32_t(packed.size());
    if (CompressBuffer(records.data(), uint32_t(records.size()), packed.data(), &size) != Z_STREAM_END)
        return;
    packed.resize(size);
    const int32_t lengths[2] = {int32_t(records.size()), int32_t(size)};
    const std::string batch = std::string(reinterpret_cast<const char*>(lengths), 8) + packed;
    for (size_t at = 0; at < batch.size(); at += size_t(chunk))
    {
        TClientTerrainSync head = __NewMessage<TClientTerrainSync>(kClientTerrainSync, pages);
        head.size = kTerrainChunkHeaderSize;
        head.sent = pages;
        head.pages = pages;
        head.offset = int32_t(at);
        head.total = int32_t(batch.size());
        head.length = int32_t(batch.size() - at < size_t(chunk) ? batch.size() - at : size_t(chunk));
        seeded->Deliver(std::string(1, '\1') + std::string(reinterpret_cast<const char*>(&head), sizeof(head)) +
                        batch.substr(at, size_t(head.length)));
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    JoinGameLinks();
    return FuzzSessionInput(data, size, 8, false, [](TSeededSession* seeded, const std::string& part) {
        if (part[0] == 1)
            DeliverBatch(seeded, part);
        else
            seeded->Deliver(std::string(1, '\1') + part.substr(1));
    });
}
