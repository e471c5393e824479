/*
 * Describes automats and their states to the cluster system and runs the scripts of active states.
 * The member tables are filled during static initialization, before the manager's constructor
 * hands them to its two arrays. From then on each update walks the automats and runs at most one
 * script for each.
 */
#include "engine/system/automat.h"

#include <cstring>

#include "engine/system/command.h"
#include "engine/system/prototype.h"
#include "engine/system/scriptservice.h"

namespace
{
// Script functions belong to the script service; no array of them is declared until a service
// declares one, so references to them in automat states load as null meanwhile. Metadata only.
TClassInfo sScriptFunctionInfo("TScriptFunction", kClassScriptFunction, 4, nullptr, 0);
TClusterClass<TAutomatState, "TAutomatState"> sAutomatStateInfo(nullptr);
TClusterClass<TAutomat, "TAutomat"> sAutomatInfo(nullptr);

struct TAutomatMembers
{
    TAutomatMembers()
    {
        // Numbers are byte offsets and must agree with the static_asserts in automat.h. With
        // 4-byte references, aState covers 32 * 4 = 128 bytes from offset 8, so pActiveState
        // follows at 136.
        sAutomatStateInfo.AddMember(kClusterMemberReference, 4, kClassAutomat, 1, "pAutomat");
        sAutomatStateInfo.AddMember(kClusterMemberReference, 8, kClassScriptFunction, 1, "pScriptOnActivate");
        sAutomatStateInfo.AddMember(kClusterMemberReference, 12, kClassScriptFunction, 1, "pScriptOnDeactivate");
        sAutomatStateInfo.AddMember(kClusterMemberReference, 16, kClassScriptFunction, 1, "pScriptOnUpdate");
        sAutomatInfo.AddMember(kClusterMemberReference, 8, kClassAutomatState, kAutomatMaxStates, "aState");
        sAutomatInfo.AddMember(kClusterMemberReference, 136, kClassAutomatState, 1, "pActiveState");
    }
} sAutomatMembers;

TAutomatManager sAutomatManager;
}  // namespace

TAutomatManager* gAutomatManager;

TAutomatManager::TAutomatManager() : TManager(), states(), automats()
{
    gManagerManager->AddManager("Automat", "Automat", &gAutomatManager, this);
    AddArray(states, &sAutomatStateInfo);
    AddArray(automats, &sAutomatInfo);
}

TAutomatManager::~TAutomatManager() {}

void TAutomatManager::UpdateManager(float step)
{
    for (int i = 0; i < automats.GetCount(); ++i)
    {
        TAutomat* automat = automats[i];
        // Array entries, the active state and its update script may all be null, so each is tested
        // before use.
        if (!automat || !automat->pActiveState || automat->running == 0 || !automat->pActiveState->pScriptOnUpdate)
            continue;
        TVariableValue result;
        // The script gets a zeroed result to write to; its content is not used afterwards.
        memset(static_cast<void*>(&result), 0, sizeof(result));
        automat->pActiveState->pScriptOnUpdate->Run(&result);
    }
}
