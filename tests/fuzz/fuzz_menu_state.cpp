// The menu object's state in the game logic manager's menu section (restored from a state save):
// the input lies at the start of a section of its full size. An accepted state holds at most 512
// image names, each once, and goes round through StoreState unchanged.
#include <vector>

#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/menus/uimain.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    std::vector<uint8_t> block(kMenuInterfaceSize, 0);
    memcpy(block.data(), data, size < block.size() ? size : block.size());
    gUIMain.imageMap.Clear();
    if (gUIMain.RestoreState(block.data(), int(block.size())) == 0)
    {
        const TImageMap restored = gUIMain.imageMap;
        if (restored.GetCount() > kImageMapSize)
            FuzzFinding("menu_state", "more image names than the map holds");
        for (int i = 1; i < restored.GetCount(); ++i)
            if (restored[i - 1].key.value >= restored[i].key.value)
                FuzzFinding("menu_state", "image names out of order or twice");
        std::vector<uint8_t> again(kMenuInterfaceSize, 0);
        gUIMain.StoreState(again.data(), int(again.size()));
        gUIMain.imageMap.Clear();
        if (gUIMain.RestoreState(again.data(), int(again.size())) != 0 ||
            gUIMain.imageMap.GetCount() != restored.GetCount())
            FuzzFinding("menu_state", "a stored state does not restore");
        for (int i = 0; i < restored.GetCount(); ++i)
            if (gUIMain.imageMap[i].key != restored[i].key || gUIMain.imageMap[i].value != restored[i].value)
                FuzzFinding("menu_state", "a stored state restores differently");
    }
    gUIMain.imageMap.Clear();
    FuzzResetNames();
    return 0;
}
