// Writes the seed corpus of the trade fuzz target with the trade system's own writers over the
// trade level: fuzz_seeds_trade CORPUS_FOLDER. The output is checked in; run this again when a
// format changes. Each seed starts with the reader's byte (see fuzz_trade.cpp).
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "farm/gamelogic/economy/trade_level.h"
#include "farm/gamelogic/economy/trade_links.h"
#include "farm/gamelogic/savecontext.h"

namespace
{
// Sets up a small game in the trade level and turns its state, along with hand-filled messages,
// into seed files. Reader byte 0 goes with saves, 1 with the sync state, 2 with item creation, 3
// with drop and release, and 4 with storage changes. The saves are taken before the two items are
// put in motion and the sync state after it, so that order decides what the seeds hold. Seed
// writes below gCorpus, which main sets before the first call, and ends the program when a file
// can't be written.
std::string gCorpus;

void Seed(const char* name, uint8_t reader, const std::vector<uint8_t>& bytes)
{
    const std::string dir = gCorpus + "/trade";
    // The result is ignored because the folder exists from the second seed on. mkdir makes one
    // level only, so the corpus folder itself must already exist; if it doesn't, the fopen below
    // fails and reports it.
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    // An empty payload skips the second write and leaves a file of just the reader byte. fclose is
    // checked too, since buffered bytes may reach the disk only then.
    if (!f || fwrite(&reader, 1, 1, f) != 1 || (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) ||
        fclose(f) != 0)
    {
        perror(path.c_str());
        exit(1);
    }
}

std::vector<uint8_t> Bytes(const TMemoryStream& stream)
{
    return std::vector<uint8_t>(stream.data.data, stream.data.data + stream.data.count);
}

TMatrix At(float x, float y, float z)
{
    TMatrix m = TMatrix::cIdentity;
    m.SetTranslation(TVector(x, y, z, 1));
    return m;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: fuzz_seeds_trade CORPUS_FOLDER\n");
        return 2;
    }
    gCorpus = argv[1];
    const std::string folder = std::filesystem::temp_directory_path().string() + "/fuzz_seeds_trade";
    std::filesystem::create_directories(folder);
    TTradeLinks links;
    std::string path, error;
    if (BuildTradeLevel(folder, &path, &error) != 0 || LoadTradeLevel(path) != 0)
    {
        fprintf(stderr, "the trade level does not load: %s\n", error.c_str());
        return 1;
    }
    // A game: the creation points' items, a bale on the shelf, corn in the bin, a moving sack.
    gTradeSystem.CreateClean();
    gTradeSystem.CreateStart();
    TTradeItem* bale = gTradeSystem.CreateItem(TName("plantproduct.bale.grass"), At(20, 0.5f, 0), 0, 1, -1);
    TTradeItem* sack = gTradeSystem.CreateItem(TName("plantproduct.grain.corn"), At(5, 0.5f, 5), 1, 1, -1);
    TTradeItemClass* corn = gTradeSystem.FindClass(TName("plantproduct.grain.corn"));
    // Only storages that count by amount get the 20 of corn; the others keep what they have.
    for (int i = 0; i < __StorageCount(); ++i)
        if (__StorageAt(i)->StorageType == kStorageAmountBased)
            __StorageAt(i)->AddAmount(corn, 20.0f);
    // Both pointers are checked here, before AddMoving uses them further down.
    if (!bale || !sack)
    {
        fprintf(stderr, "the trade level makes no items\n");
        return 1;
    }
    // One game state is saved in three formats, chosen by the version given to the context.
    for (int version : {int(kGameSaveVersion), 11, 9})
    {
        TMemoryStream stream;
        stream.Open(nullptr, 0);
        TGameSaveContext context(&stream, version, 1);
        if (gTradeSystem.OnSaveGame(&context) != 0)
            return 1;
        std::vector<uint8_t> bytes = Bytes(stream);
        // The version is stored less 5, so 11 becomes 6 and 9 becomes 4. Seed then puts the reader
        // byte before it, and the version 11 file starts with 0, 6.
        bytes.insert(bytes.begin(), uint8_t(version - 5));
        Seed(("save_v" + std::to_string(version)).c_str(), 0, bytes);
    }
    gTradeSystem.AddMoving(sack);
    gTradeSystem.AddMoving(bale);
    {
        TMemoryStream stream;
        stream.Open(nullptr, 0);
        TGameSyncContext context(&stream);
        if (gTradeSystem.OnSaveSync(&context) != 0)
            return 1;
        Seed("sync", 1, Bytes(stream));
    }
    // The message is copied as it lies in memory, so a seed has the struct's own layout and byte
    // order. The braces initialise x, so a field not set below has no leftover value.
    auto message = [](int op, int id, TName cls, int argument, const TMatrix& m) {
        TTradeItemMessage x{};
        x.messageId = kTradeItemMessageId;
        x.size = kTradeItemMessageSize;
        x.playerIndex = 1;
        x.className = cls;
        x.itemId = id;
        x.operation = op;
        x.argument = argument;
        x.matrix = m;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&x);
        return std::vector<uint8_t>(p, p + sizeof(x));
    };
    Seed("create", 2, message(kItemOpCreate, 3000, TName("plantproduct.bale.grass"), 1, At(20, 0.5f, 0)));
    // Drop and release share reader 3 and differ in operation and argument; both leave the class
    // name and the matrix at their defaults.
    Seed("drop", 3, message(kItemOpDrop, 1000, TName(), 1, TMatrix()));
    Seed("release", 3, message(kItemOpRelease, 1000, TName(), 0, TMatrix()));
    // A change of 2 makes the restock seed and names the bale class, while -1 makes the consume
    // seed with a default name.
    for (int change : {2, -1})
    {
        // As a signed 32-bit number 0xFFFF0000 is -65536.
        TStorageChangeMessage x{kStorageMessageId, kStorageMessageSize, int32_t(0xFFFF0000u), change,
                                change > 0 ? TName("plantproduct.bale.grass") : TName()};
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&x);
        Seed(change > 0 ? "restock" : "consume", 4, std::vector<uint8_t>(p, p + sizeof(x)));
    }
    ReleaseTradeLevel();
    std::filesystem::remove_all(folder);
    return 0;
}
