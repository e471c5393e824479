// The tutorial manager's place in the player profile: the progress bits kept there. Every other
// profile call goes on to the one installed before.

#include "farm/gamelogic/gameseams.h"
#include "farm/gamelogic/saveseams.h"
#include "farm/gamelogic/tutorial/tutorial.h"

namespace
{
class TTutorialProfile : public TProfileDataSeam
{
public:
    void GetTutorialProgress(int32_t* progress) override
    {
        if (gTutorialManager)
            *progress = int32_t(gTutorialManager->progress);
    }
    void SetTutorialProgress(int32_t progress) override
    {
        if (gTutorialManager)
            gTutorialManager->progress = uint32_t(progress);
    }
    void EndTutorial() override
    {
        if (gTutorialManager)
            gTutorialManager->Cleanup();
    }
    void SaveAchievements(uint8_t* record) override { previous->SaveAchievements(record); }
    void LoadAchievements(const uint8_t* record) override { previous->LoadAchievements(record); }
    void RegisterAchievementCounters() override { previous->RegisterAchievementCounters(); }

    TProfileDataSeam* previous = nullptr;
};

TTutorialProfile sProfile;

struct TTutorialInstall
{
    TTutorialInstall() { __InstallTutorialSeams(); }
} sTutorialInstall;
}  // namespace

void __InstallTutorialSeams()
{
    __ChainSeam(&sProfile, gSaveSeams.profileData);
}
