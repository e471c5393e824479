// Writes the seed corpus of the menu state target with the menu object's own writer:
// fuzz_seeds_menus CORPUS_FOLDER. The output is checked in; run this again when the state changes.
// The section's unused tail (zeros) is left out: the target fills the section up with zeros.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/menus/uimain.h"

namespace
{
void Seed(const std::string& corpus, const char* name)
{
    std::vector<uint8_t> block(kMenuInterfaceSize, 0);
    gUIMain.StoreState(block.data(), int(block.size()));
    size_t used = block.size();
    while (used > 0 && block[used - 1] == 0)
        --used;
    const std::string dir = corpus + "/menu_state";
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(block.data(), 1, used, f) != used || fclose(f) != 0)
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
        fprintf(stderr, "fuzz_seeds_menus CORPUS_FOLDER\n");
        return 1;
    }
    mkdir(argv[1], 0755);
    Seed(argv[1], "start");
    gUIMain.menuScreen = 0;
    for (const char* name : {"ui.tractor", "ui.trailer", "ui.bale"})
        gUIMain.FindImageSlot(TName(name));
    gUIMain.imageMap[1].value = 4;
    Seed(argv[1], "three-images");
    return 0;
}
