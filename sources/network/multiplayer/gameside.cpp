// The session's default game side: the game logic manager and its seams.
#include "network/multiplayer/gameside.h"

#include "core/system/log.h"
#include "engine/system/resourcemanager.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/proxy.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/playerprofile.h"
#include "network/multiplayer/messageseams.h"
#include "network/multiplayer/multiplayer.h"

namespace
{
// Gives the session its way into the game logic, looking up the global managers on every call, so
// the object keeps no state of its own. Methods that test gGameLogicManager answer neutrally when
// there is no game: nothing done, null, a count of 0, or 1 from saving and loading. The proxy
// methods go from a list and index to a level record through ProxyRecord. The player methods go
// the other way, from a synchronised object to the figure that owns it through FigureOf.
TMultiPlayerGameSeam sGameSeam;
}

// An address constant, so the pointer is already set when dynamic initialisers of other files run.
TMultiPlayerGameSeam* gMultiPlayerGameSeam = &sGameSeam;

void TMultiPlayerGameSeam::NewGame(const char* level)
{
    if (gGameLogicManager)
        gGameLogicManager->NewGame(level);
}

bool TMultiPlayerGameSeam::IsLevelInstalled(const char* level)
{
    return __IsLoadableLevelName(level);
}

bool TMultiPlayerGameSeam::IsLevelLoaded(const char* level)
{
    return __IsLoadedLevel(level);
}

int TMultiPlayerGameSeam::SaveGame(TGameSaveContext* context)
{
    // Without a game logic manager the answer is 1, a failure, since 0 means success.
    return gGameLogicManager ? gGameLogicManager->OnSaveGame(context) : 1;
}

int TMultiPlayerGameSeam::LoadGame(TGameSaveContext* context)
{
    return gGameLogicManager ? gGameLogicManager->OnLoadGame(context) : 1;
}

void TMultiPlayerGameSeam::ShowGame()
{
    HideMenuScreen();
}

void TMultiPlayerGameSeam::ExitToMenu()
{
    // The game logic leaves the game first, then the menu appears; the menu is shown even when
    // there is no manager.
    if (gGameLogicManager)
        gGameLogicManager->ExitToMenu();
    ShowMenuScreen();
}

void TMultiPlayerGameSeam::AddLogMessage(const char* key, int kind)
{
    if (gGameLogicManager)
        gGameLogicManager->status.AddLogMessage(TName(key), TName(), kind, -1);
}

void TMultiPlayerGameSeam::AddLogName(const char* key, const char16_t*, int kind)
{
    // The game status's line of a key with a name shows the key's text.
    if (gGameLogicManager)
        gGameLogicManager->status.AddLogName(TName(key), kind, 0, 0);
}

void TMultiPlayerGameSeam::AddLogText(const char16_t* text)
{
    if (gGameLogicManager)
        gGameLogicManager->status.AddLogText(text, 0, 0, 0);
}

const char16_t* TMultiPlayerGameSeam::GetProfileName()
{
    TPlayerProfile* profile = gPlayerProfileManager ? gPlayerProfileManager->GetSelectedProfile() : nullptr;
    return profile ? profile->name.GetString() : nullptr;
}

const char* TMultiPlayerGameSeam::GetRepositoryName()
{
    // Without a resource manager this gives an empty string, whereas GetProfileName gives null
    // when it has no name.
    return gResourceManager ? __GetLoadedLevel().GetString() : "";
}

void TMultiPlayerGameSeam::GetWorldObjects(TSyncObject* objects[3])
{
    // The slot order is fixed: status, trade, first player object. Only the status has a null
    // fallback here, so gGameSystems and gMultiPlayerManager must exist before the call.
    objects[0] = gGameLogicManager ? &gGameLogicManager->status : nullptr;
    objects[1] = gGameSystems->GetTradeSyncObject();
    objects[2] = gMultiPlayerManager->GetPlayerObject(0);
}

TSyncObject* TMultiPlayerGameSeam::GetLocalVehicle()
{
    void* vehicle = gGameLogicManager ? gGameLogicManager->pVehicle : nullptr;
    return vehicle ? TGameVehicle::From(vehicle)->GetSyncObject() : nullptr;
}

TSyncObject* TMultiPlayerGameSeam::GetLocalBody()
{
    void* player = gGameLogicManager ? gGameLogicManager->pPlayer : nullptr;
    return player ? static_cast<TFPPlayer*>(player)->GetSyncObject() : nullptr;
}

namespace
{
// The level record of a proxy, or null.
void* ProxyRecord(int list, int index)
{
    // The upper bound is checked per list below: with 3 proxies, index 2 is the last valid one and
    // 3 gives null. A list value other than kVehicleProxies selects the implements.
    if (!gGameLogicManager || index < 0)
        return nullptr;
    if (list == kVehicleProxies)
        return index < gGameLogicManager->aGameVehicleProxy.GetCount() ? gGameLogicManager->aGameVehicleProxy[index]
                                                                        : nullptr;
    return index < gGameLogicManager->aGameVehicleExtensionProxy.GetCount()
               ? gGameLogicManager->aGameVehicleExtensionProxy[index]
               : nullptr;
}

constexpr int kProxyClass[2] = {138, 140};
}  // namespace

int TMultiPlayerGameSeam::GetProxyCount(int list)
{
    if (!gGameLogicManager)
        return 0;
    return list == kVehicleProxies ? gGameLogicManager->aGameVehicleProxy.GetCount()
                                   : gGameLogicManager->aGameVehicleExtensionProxy.GetCount();
}

TSyncObject* TMultiPlayerGameSeam::GetProxy(int list, int index)
{
    void* record = ProxyRecord(list, index);
    // The comparison serves as the index into kProxyClass: vehicles give 0 and so class 138, the
    // other list gives 1 and so class 140.
    return record && gSyncRecordResolver ? gSyncRecordResolver(kProxyClass[list != kVehicleProxies], record)
                                         : nullptr;
}

int TMultiPlayerGameSeam::IsProxyIdle(int list, int index)
{
    void* record = ProxyRecord(list, index);
    // An index without a record counts as idle, as does a proxy without a machine below.
    if (!record)
        return 1;
    void* machine = list == kVehicleProxies
                        ? static_cast<void*>(TGameVehicleProxy::OfRecord(record)->pVehicle)
                        : static_cast<void*>(TGameVehicleExtensionProxy::OfRecord(record)->pVehicleExtension);
    return !machine || gGameMessageSeams.machinery->IsAtRest(machine);
}

void TMultiPlayerGameSeam::NextDay()
{
    if (gGameLogicManager)
        gGameLogicManager->status.NextDay();
}

namespace
{
// The player on foot of the level whose synchronised object it is, or null.
TFPPlayer* FigureOf(TSyncObject* object)
{
    // A null object is refused before the search, so it can't match a player whose own
    // synchronised object is null.
    if (!gGameLogicManager || !object)
        return nullptr;
    for (int i = 0; i < gGameLogicManager->aFPPlayer.GetCount(); ++i)
    {
        TGameRecord<kFPPlayerClassId>* record = gGameLogicManager->aFPPlayer[i];
        if (reinterpret_cast<TFPPlayer*>(record)->GetSyncObject() == object)
            return reinterpret_cast<TFPPlayer*>(record);
    }
    return nullptr;
}
}  // namespace

void TMultiPlayerGameSeam::PlacePlayerObject(TSyncObject* playerObject, const TMatrix& world)
{
    if (TFPPlayer* player = FigureOf(playerObject))
        player->SetWorldMatrix(world);
}

TInputActionState* TMultiPlayerGameSeam::GetPlayerKeyBlock(TSyncObject* playerObject)
{
    TFPPlayer* player = FigureOf(playerObject);
    // The address of the player's own state, not a copy: writes through it reach the player, and
    // it is valid only while that player exists.
    return player ? &player->keyState : nullptr;
}
