// Writes the seed corpus of the shop-item fuzz target from the record's own type:
// fuzz_seeds_machinery CORPUS_FOLDER. The output is checked in; run this again when the record changes.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "farm/gamelogic/machinery/shopitem.h"

namespace
{
void Seed(const std::string& folder, const char* name, const TMachineShopItem& item)
{
    const std::string dir = folder + "/shop_item";
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(&item, 1, sizeof(item), f) != sizeof(item) || fclose(f) != 0)
    {
        perror(path.c_str());
        exit(1);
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
    Seed(folder, "default", TMachineShopItem());
    TMachineShopItem full;
    full.name.SetValue(0x1234);
    full.category = TName::FromText("locaExtension");
    full.optionCount = 8;
    for (int i = 0; i < 8; ++i)
    {
        TMachineShopOption& o = full.options[i];
        o.kind = i < 4 ? kShopOptionColor : kShopOptionUpgrade;
        o.colors[0] = 0xFF0000FFu >> i;
        o.colors[3] = 0x80FFFFFFu;
        o.action = i % 2 ? TName::FromText("FrontLoader") : TName::FromText("Beacon");
        o.price = float(i) * 100.0f;
        o.selected = i % 3 == 0;
    }
    Seed(folder, "eight-options", full);
    TMachineShopItem nine = full;
    nine.optionCount = 9;
    Seed(folder, "nine-options", nine);
    return 0;
}
