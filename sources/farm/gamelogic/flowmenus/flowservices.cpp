#include "farm/gamelogic/flowmenus/flowservices.h"

#include <cstdio>

#include "farm/gamelogic/flowmenus/multiplayerservices.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/menus/menuservices.h"

void EndMultiplayerGame()
{
    GetMultiplayerServices()->Disconnect();
    if (gGameLogicManager)
        gGameLogicManager->ExitToMenu();
}

int ReadDataFile(const char* path, std::string* data)
{
    constexpr size_t kLimit = 1 << 20;
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return 1;
    char buffer[16384];
    size_t n;
    while (data->size() <= kLimit && (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        data->append(buffer, n);
    std::fclose(file);
    return data->size() <= kLimit ? 0 : 1;
}

void ClearFaderHandlers()
{
    if (UX::TFader* fader = gUXManager ? gUXManager->GetFader() : nullptr)
        fader->completionEvent.Clear();
}

bool PrepareGameStart()
{
    const bool running = IsGameRunning() != 0;
    if (gGameLogicManager)
        gGameLogicManager->CreateDefaultProfile();
    bool ended = false;
    if (GetMultiplayerServices()->IsActive())
    {
        EndMultiplayerGame();
        ended = true;
    }
    return running || ended;
}
