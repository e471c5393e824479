// Session and game packets as both sides of a hosted game receive them, every handler through the
// dispatch: each part of the input is one packet, its first byte the route (bit 0 clear: to the
// server from the peer in bits 1-2; set: to the host's own client from its server) and the rest the
// bytes. After the packets the host runs one frame of its synchronisation; then the session's
// slots, names, lists and pages must still hold together.
#include "fuzz.h"
#include "session_world.h"
#include "fuzz_links.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    JoinGameLinks();
    return FuzzSessionInput(data, size, 16, true,
                            [](TSeededSession* seeded, const std::string& part) { seeded->Deliver(part); });
}
