// The per-frame sync message as the server (ServerSync from a player) and the host's own client
// (ClientSync) receive it. Each part of the input is one message: its first byte says where it goes
// (bit 0 clear: to the server from the peer in bits 1-2; set: to the client) and how it is made
// (bit 3 clear: the rest is the packet as it stands; set: the rest is the fixed part after the
// header, 28 bytes, and a record stream, which the target compresses into a well-formed message,
// so that the records themselves are read). Then the host runs one frame; the session must still
// hold together.
#include <zlib.h>

#include "core/compression/compression.h"
#include "fuzz.h"
#include "session_world.h"
#include "fuzz_links.h"

namespace
{
// A well-formed sync message of the sender with the fixed fields and the record stream.
std::string WellFormed(int id, int sender, const std::string& rest)
{
    TSyncRecordsHead head;
    memset(static_cast<void*>(&head), 0, sizeof(head));
    const size_t fixed = size_t(kSyncHeaderSize) - size_t(kMultiPlayerHeaderSize);
    memcpy(reinterpret_cast<char*>(&head) + kMultiPlayerHeaderSize, rest.data(), rest.size() < fixed ? rest.size() : fixed);
    head.head.id = uint16_t(id);
    head.head.size = kSyncHeaderSize;
    head.head.playerId = sender;
    const std::string records = rest.size() > fixed ? rest.substr(fixed) : "";
    if (records.empty())
        return std::string(reinterpret_cast<const char*>(&head), kSyncHeaderSize);
    std::string packed(compressBound(uLong(records.size())), '\0');
    uint32_t size = uint32_t(packed.size());
    if (CompressBuffer(records.data(), uint32_t(records.size()), packed.data(), &size) != Z_STREAM_END)
        return "";
    packed.resize(size);
    head.length = int32_t(records.size());
    head.packedLength = int32_t(size);
    return std::string(reinterpret_cast<const char*>(&head), sizeof(head)) + packed;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    JoinGameLinks();
    return FuzzSessionInput(data, size, 8, true, [](TSeededSession* seeded, const std::string& part) {
        const uint8_t route = uint8_t(part[0]);
        if (!(route & 8))
        {
            seeded->Deliver(part);
            return;
        }
        const bool toClient = route & 1;
        const int sender = toClient ? 0 : (route >> 1) & 3;
        const std::string message = WellFormed(toClient ? kClientSync : kServerSync, sender, part.substr(1));
        if (!message.empty())
            seeded->Deliver(std::string(1, char(route & 7)) + message);
    });
}
