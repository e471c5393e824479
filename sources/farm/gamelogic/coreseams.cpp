/*
 * Holds one default object for each seam and the global table that points at them, so a call
 * through the table finds an object before a system installs its own.
 */
#include "farm/gamelogic/coreseams.h"

#include "engine/input/input.h"
#include "farm/gamelogic/playerprofile.h"

namespace
{
TCoreMachinerySeam sMachinery;
TCoreEconomySeam sEconomy;
TCoreFieldsSeam sFields;
TCoreHudSeam sHud;
TKeySyncSeam sKeySync;
}  // namespace

constexpr TCoreSeams kDefaultCoreSeams = {&sMachinery, &sEconomy, &sFields, &sHud, &sKeySync};

// Constant-initialised: valid for every static initialiser.
constinit TCoreSeams gCoreSeams = kDefaultCoreSeams;

// Only the pointers change back; nothing is deleted, so an installed object stays with its
// installer.
void TCoreSeams::Reset()
{
    *this = kDefaultCoreSeams;
}

void TCoreHudSeam::SaveSelectedProfile()
{
    if (!gPlayerProfileManager)
        return;
    if (TPlayerProfile* profile = gPlayerProfileManager->GetSelectedProfile())
        gPlayerProfileManager->SaveProfile(profile);
}

void TKeySyncSeam::Update(TSyncObject*, TInputActionState* state, int count, TInputAction* const* actions)
{
    if (state && actions)
        state->Pack(count, actions, 0);
}
