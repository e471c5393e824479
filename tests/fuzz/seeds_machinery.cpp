// Writes the seed corpora of the shop-item, coupling-chunk and machinery-chunk fuzz targets from the records' own
// types and writers:
// fuzz_seeds_machinery CORPUS_FOLDER. The output is checked in; run this again when the record changes.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/shopitem.h"
#include "farm/gamelogic/savecontext.h"

namespace
{
// Ends the program on the first failure, so callers need no check. The folder itself must exist,
// since mkdir adds only the target's level below it.
void SeedBytes(const std::string& folder, const char* target, const char* name, const void* data, size_t size)
{
    const std::string dir = folder + "/" + target;
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    // The close is checked as well, because buffered bytes may reach the disk only then and fail
    // there.
    if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0)
    {
        perror(path.c_str());
        exit(1);
    }
}

// The seed is the item's memory image, so a change to the fields or their layout in
// TMachineShopItem changes the seeds too.
void Seed(const std::string& folder, const char* name, const TMachineShopItem& item)
{
    SeedBytes(folder, "shop_item", name, &item, sizeof(item));
}

// A coupling chunk: the record kind (0 connector, 1 attachment), the version, the payload.
template <class T>
void SeedChunk(const std::string& folder, const char* name, uint8_t kind, T& record)
{
    TMemoryStream stream;
    // The version goes into a single byte, so the reader sees only the low eight bits of
    // kGameSaveVersion.
    const uint8_t head[2] = {kind, uint8_t(kGameSaveVersion)};
    stream.Write(head, 2);
    TGameSaveContext context(&stream, kGameSaveVersion, 1);
    // A non-zero result means the record could not be written; no partial chunk is left as a seed.
    if (record.OnSaveGame(&context))
        exit(1);
    SeedBytes(folder, "coupling_chunk", name, stream.GetPointer(0), size_t(stream.GetSize()));
}

void CouplingSeeds(const std::string& folder)
{
    // The four seeds share these objects and change them in between, so the order of the SeedChunk
    // calls matters: each connector seed builds on the state the previous one left.
    static TGameVehicleExtension implement;
    static TExtensionAttachment attachment;
    static THookHitch hitch;
    static TVehicleConnector connector;
    static THook hook;
    implement.SlotIndex = 40;
    attachment.pExtension = &implement;
    attachment.Status = kAttachmentCoupled;
    attachment.Shaft.ispower = 1;
    attachment.Shaft.Status = kShaftCoupled;
    SeedChunk(folder, "connector-free", 0, connector);
    connector._Status = mcsConnected;
    connector.Hydraulics.MovingState = msUp;
    connector.Hydraulics.angle = 30.0f;
    connector.pExtAttachment = &attachment;
    SeedChunk(folder, "connector-three-point", 0, connector);
    attachment.pHookHitch = &hitch;
    hitch.Id = TCouplingRef::Make(kRefHookHitch, 0);
    // Stores the hook and raises the count in one step: with a count of 0 it lands in slot 0 and
    // the count becomes 1.
    connector.Hook.aHook[connector.Hook.aHook.count++] = &hook;
    connector.pAttachedWith = &hook;
    SeedChunk(folder, "connector-hook", 0, connector);
    // Dropped only after the connector seeds, which are written with the extension linked; the
    // attachment's own record keeps its hook hitch.
    attachment.pExtension = nullptr;
    SeedChunk(folder, "attachment", 1, attachment);
}
// The machinery chunk's payload: the save version, the slot count, the slots (a tractor in slot 0
// and a second one in slot 5, past a level of four props).
void MachineryChunkSeeds(const std::string& folder)
{
    TMachineShopItem tractor;
    tractor.name = tractor.model = TName("tractor110");
    tractor.category = TName("locaTractor");
    const TMatrix place = TMatrix::cIdentity;
    for (int version : {2, int(kGameSaveVersion)})
    {
        // The braces make a vector of one element holding the version, not a vector of that many
        // bytes.
        std::vector<uint8_t> bytes{uint8_t(version)};
        auto raw = [&](const void* p, size_t n) {
            bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        };
        const int32_t n = 6;
        raw(&n, 4);
        for (int slot = 0; slot < n; ++slot)
        {
            // An empty slot is just its zero flag. The payload is therefore 1 + 4 + 6 bytes plus
            // two tractors with their matrices.
            const uint8_t valid = slot == 0 || slot == 5;
            raw(&valid, 1);
            if (valid)
                raw(&tractor, sizeof(tractor)), raw(&place, sizeof(place));
        }
        // Both files have the same slots and differ in the leading version byte.
        SeedBytes(folder, "machinery_chunk", version == 2 ? "version-2" : "current", bytes.data(), bytes.size());
    }
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: fuzz_seeds_machinery CORPUS_FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    MachineryChunkSeeds(folder);
    Seed(folder, "default", TMachineShopItem());
    TMachineShopItem full;
    full.name.SetValue(0x1234);
    full.category = TName::FromText("locaExtension");
    full.optionCount = 8;
    for (int i = 0; i < 8; ++i)
    {
        TMachineShopOption& o = full.options[i];
        o.kind = i < 4 ? kShopOptionColor : kShopOptionUpgrade;
        // The shift gives each option another colour: 0xFF0000FF for option 0, 0x7F80007F for
        // option 1, 0x0FF0000F for option 4.
        o.colors[0] = 0xFF0000FFu >> i;
        o.colors[3] = 0x80FFFFFFu;
        o.action = i % 2 ? TName::FromText("FrontLoader") : TName::FromText("Beacon");
        o.price = float(i) * 100.0f;
        // Selects options 0, 3 and 6, so both kinds have a selected entry.
        o.selected = i % 3 == 0;
    }
    Seed(folder, "eight-options", full);
    // A purchase the host accepts: one colour (the second) and the first upgrade.
    TMachineShopItem purchase = full;
    // Options 0 to 3 are colours and 4 to 7 upgrades, so index 1 is the second colour and 4 the
    // first upgrade.
    for (int i = 0; i < 8; ++i)
        purchase.options[i].selected = i == 1 || i == 4;
    Seed(folder, "purchase", purchase);
    TMachineShopItem nine = full;
    // Only the count changes: the loop above filled options 0 to 7, so the ninth is announced but
    // never filled.
    nine.optionCount = 9;
    Seed(folder, "nine-options", nine);
    CouplingSeeds(folder);
    return 0;
}
