// The number texts in the game core's seams: the money text of every message.

#include "farm/gamelogic/gameseams.h"
#include "farm/gamelogic/status/numbertext.h"
#include "farm/gamelogic/status/status.ux.h"

namespace
{
class TStatusGame : public TMenusSeam
{
public:
    const char* GetMoneyText(int amount) override { return ::GetMoneyText(amount); }
    void StoreMenuState(void* block, int size) override { previous->StoreMenuState(block, size); }
    void RestoreMenuTables(void* block) override { previous->RestoreMenuTables(block); }

    TMenusSeam* previous = nullptr;
};

TStatusGame sGame;

struct TInstall
{
    TInstall() { __InstallStatusSeams(); }
} sInstall;
}  // namespace

void __InstallStatusSeams()
{
    __ChainSeam(&sGame, gGameSeams.menus);
}
