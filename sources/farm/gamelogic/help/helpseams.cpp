// The help system's place in the game: the level's help points at cluster load, the render queue
// before a cluster is cleared, and the help chunk of saved games. Every other call goes on to the
// seam installed before.

#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gameseams.h"
#include "farm/gamelogic/help/helpmessage.h"
#include "farm/gamelogic/saveseams.h"

namespace
{
class THelpProgress : public TProgressSeam
{
public:
    void AddCounter(const char* name, float value) override { previous->AddCounter(name, value); }
    void SetCounter(const char* name, float value) override { previous->SetCounter(name, value); }
    float GetCounter(const char* name) override { return previous->GetCounter(name); }
    void AchievementsBindLevel() override { previous->AchievementsBindLevel(); }
    void AchievementsRefreshTexts() override { previous->AchievementsRefreshTexts(); }
    void ImportStoreAchievements(TStoreSeam* store) override { previous->ImportStoreAchievements(store); }
    int ProfilesInitialize(int value) override { return previous->ProfilesInitialize(value); }
    int LeaderboardIsInitialized() override { return previous->LeaderboardIsInitialized(); }
    int LeaderboardInitialize(int a, int b, int c) override { return previous->LeaderboardInitialize(a, b, c); }
    void HelpInitialize() override
    {
        HelpMessageSystem->Initialize(gGameLogicManager ? gGameLogicManager->GetSettings() : nullptr);
    }
    void HelpRemoveFromRenderQueue() override { HelpMessageSystem->OnClusterClear(); }

    TProgressSeam* previous = nullptr;
};

class THelpSave : public TSaveSystemsSeamChain
{
public:
    int SaveChunk(int system, TGameSaveContext* context) override
    {
        return system == kSaveHelpMessageSystem ? HelpMessageSystem->OnSaveGame(context)
                                                : previous->SaveChunk(system, context);
    }
    int LoadChunk(int system, TGameSaveContext* context) override
    {
        return system == kSaveHelpMessageSystem ? HelpMessageSystem->OnLoadGame(context)
                                                : previous->LoadChunk(system, context);
    }
};

THelpProgress sProgress;
THelpSave sSave;

struct THelpInstall
{
    THelpInstall() { __InstallHelpSeams(); }
} sHelpInstall;
}  // namespace

void __InstallHelpSeams()
{
    static THelpMessageSystem system;
    HelpMessageSystem = &system;
    __ChainSeam(&sProgress, gGameSeams.progress);
    __ChainSeam(&sSave, gSaveSeams.systems);
}
