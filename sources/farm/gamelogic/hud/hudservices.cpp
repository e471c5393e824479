// The game's answers to the machine-actions window, and the window in the game core's seams.

#include "farm/gamelogic/hud/hudservices.h"

#include <algorithm>
#include <vector>

#include "core/system/core.h"
#include "core/system/format.h"
#include "core/system/timer.h"
#include "engine/input/input.h"
#include "engine/render/texture.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamestatus.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/hud/machineaction.ux.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "farm/gamelogic/machinery/machineseams.h"
#include "farm/gamelogic/machinery/shopitem.h"
#include "farm/gamelogic/showroom/showroom.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "farm/gamelogic/numbertext.h"
#include "farm/gamelogic/syncobject.h"
#include "ux/ux.text.h"

namespace
{
// Answers the questions the machine-action buttons and window ask of the game, and carries out
// their requests. Machines cross the interface as untyped pointers, so methods that take one first
// look it up in the game logic manager's records through VehicleOf or ExtensionOf, then branch on
// which lookup succeeded. Coupling goes through gCouplingSeam, and selling through the machinery
// system. Callers reach the object through GetMachineHudServices, which returns this default until
// another is installed. Many methods give a neutral answer, such as zero, null or an empty name,
// while the manager they need does not exist.
TMachineHudServices sGameServices;
TMachineHudServices* sServices = &sGameServices;

// Walks the vehicle records and compares addresses, so the pointer is not dereferenced before it
// has matched a live record. A null machine, a missing manager or an extension's pointer gives
// null. Each call is a linear search, which matters when calling it inside loops.
TGameVehicle* VehicleOf(void* machine)
{
    for (int i = 0; machine && gGameLogicManager && i < gGameLogicManager->aGameVehicle.count; ++i)
        if (TGameVehicle::From(gGameLogicManager->aGameVehicle[i]) == machine)
            return TGameVehicle::From(machine);
    return nullptr;
}

// The same search over the extension records; a vehicle's pointer gives null here, which is how
// callers tell the two kinds apart.
TGameVehicleExtension* ExtensionOf(void* machine)
{
    for (int i = 0; machine && gGameLogicManager && i < gGameLogicManager->aGameVehicleExtension.count; ++i)
        if (TGameVehicleExtension::From(gGameLogicManager->aGameVehicleExtension[i]) == machine)
            return TGameVehicleExtension::From(machine);
    return nullptr;
}
}  // namespace

int TMachineHudServices::GetPlayerMode()
{
    if (!gGameLogicManager)
        return 0;
    // The vehicle is tested first, so driving wins even when a player object is also set.
    return gGameLogicManager->pVehicle ? 2 : gGameLogicManager->pPlayer ? 1 : 0;
}

// The buildings window's placement mode is not part of this program: no building is ever placed.
int TMachineHudServices::IsPlacingBuilding() { return 0; }

void* TMachineHudServices::GetDrivenVehicle() { return gGameLogicManager ? gGameLogicManager->pVehicle : nullptr; }

TVector TMachineHudServices::GetPlayerPosition()
{
    TNode* body = gGameLogicManager && gGameLogicManager->pPlayer
                      ? reinterpret_cast<TFPPlayer*>(gGameLogicManager->pPlayer)->GetBodyNode()
                      : nullptr;
    // Without a player or a body node the answer is the world origin, which a caller cannot tell
    // from a real position there.
    return body ? body->GetWorldMatrix().GetTranslation() : TVector(0, 0, 0, 1);
}

// The machines are the game logic manager's vehicle and extension records, vehicles first.
int TMachineHudServices::GetMachineCount()
{
    return gGameLogicManager ? gGameLogicManager->aGameVehicle.count + gGameLogicManager->aGameVehicleExtension.count
                             : 0;
}

void* TMachineHudServices::GetMachine(int index)
{
    if (!gGameLogicManager || index < 0)
        return nullptr;
    // Indices run through the vehicles and then continue into the extensions. With 3 vehicles and
    // 2 extensions, index 4 becomes 4 - 3 = 1, the second extension, and index 5 becomes 2, which
    // is past the end and gives null. An index holds only while no machine is added or removed.
    const int vehicles = gGameLogicManager->aGameVehicle.count;
    if (index < vehicles)
        return TGameVehicle::From(gGameLogicManager->aGameVehicle[index]);
    index -= vehicles;
    return index < gGameLogicManager->aGameVehicleExtension.count
               ? TGameVehicleExtension::From(gGameLogicManager->aGameVehicleExtension[index])
               : nullptr;
}

TVector TMachineHudServices::GetMachinePosition(void* machine)
{
    if (TGameVehicle* v = VehicleOf(machine))
        return v->GetPosition();
    if (TGameVehicleExtension* e = ExtensionOf(machine))
        return e->GetPosition();
    return TVector(0, 0, 0, 1);
}

int TMachineHudServices::GetMachineKind(void* machine)
{
    return VehicleOf(machine) ? kMachineVehicle : ExtensionOf(machine) ? kMachineExtension : kMachineNone;
}

// A machine's name is its root node's (the level names the tractor "Lynx").
TName TMachineHudServices::GetMachineName(void* machine)
{
    TNode* node = nullptr;
    if (TGameVehicle* v = VehicleOf(machine))
        node = v->GetNode();
    else if (TGameVehicleExtension* e = ExtensionOf(machine))
        node = e->GetNode();
    return node ? node->GetName() : TName();
}

TName TMachineHudServices::GetShopItemName(void* machine)
{
    TGameVehicleExtension* e = ExtensionOf(machine);
    // The item is matched by the extension's model, so vehicles, whose extension lookup fails, get
    // an empty name.
    const TMachineShopItem* item = e ? FindShopItemByModel(e->ShopItem.model) : nullptr;
    return item ? item->name : TName();
}

// Hands out a pointer into the machine's own list rather than a copy, so it must not outlive the
// machine. Entries can be null and callers have to check each one, as GetAllMachineActions does.
int TMachineHudServices::GetMachineActions(void* machine, TMachineAction* const** actions)
{
    *actions = nullptr;
    SArray<TMachineAction*, kMachineActions>* list = nullptr;
    if (TGameVehicle* v = VehicleOf(machine))
        list = &v->aMachineAction;
    else if (TGameVehicleExtension* e = ExtensionOf(machine))
        list = &e->aMachineAction;
    if (!list)
        return 0;
    *actions = list->GetData();
    // The clamp keeps a caller's loop inside the fixed array whatever the stored count says.
    return std::clamp(list->count, 0, int(kMachineActions));
}

namespace
{
// The extensions coupled through a machine's connectors, depth first, each once.
void CollectCoupled(const SArray<TVehicleConnector*, kVehicleConnectors>& connectors, void** out, int capacity, int* n)
{
    // The count n is shared by all levels of the recursion, so the capacity limits the whole tree
    // and not each branch. The caller must have checked gCouplingSeam, which is used here without
    // a test.
    for (int i = 0; i < std::clamp(connectors.count, 0, int(kVehicleConnectors)) && *n < capacity; ++i)
    {
        TExtensionAttachment* a = connectors[i] ? gCouplingSeam->ConnectorAttachment(connectors[i]) : nullptr;
        if (!a || gCouplingSeam->AttachmentStatus(a) != kAttachmentCoupled)
            continue;
        TGameVehicleExtension* e = gCouplingSeam->AttachmentExtension(a);
        // Searching what has been collected so far drops duplicates and also ends the recursion if
        // couplings form a loop.
        if (!e || std::find(out, out + *n, static_cast<void*>(e)) != out + *n)
            continue;
        // The extension is stored before its own connectors are followed. If a vehicle holds A and
        // C, and A holds B, the order is A, B, C.
        out[(*n)++] = e;
        CollectCoupled(e->aVehicleConnector, out, capacity, n);
    }
}
}  // namespace

// The starting vehicle is not part of the result, and an extension passed as the start gives 0,
// since only vehicles are looked up.
int TMachineHudServices::CollectCoupledMachines(void* vehicle, void** out, int capacity)
{
    int n = 0;
    if (TGameVehicle* v = VehicleOf(vehicle); v && gCouplingSeam)
        CollectCoupled(v->aVehicleConnector, out, capacity, &n);
    return n;
}

int TMachineHudServices::GetAttachmentStorage(void* extension, TTradeStorage** storage)
{
    *storage = nullptr;
    TGameVehicleExtension* e = ExtensionOf(extension);
    // A return of 1 means that the attachment exists; its storage can still be null, so callers
    // check both.
    if (!e || e->aExtensionAttachment.count < 1 || !e->aExtensionAttachment[0])
        return 0;
    *storage = e->aExtensionAttachment[0]->pTradeStorage;
    return 1;
}

// Reads only the vehicle's own connectors and does not go on to coupled extensions. Connectors
// without a storage are skipped, so positions in out do not correspond to connector numbers.
int TMachineHudServices::GetConnectorStorages(void* vehicle, TTradeStorage** out, int capacity)
{
    int n = 0;
    if (TGameVehicle* v = VehicleOf(vehicle))
        for (int i = 0; i < std::clamp(v->aVehicleConnector.count, 0, int(kVehicleConnectors)) && n < capacity; ++i)
            if (v->aVehicleConnector[i] && v->aVehicleConnector[i]->pTradeStorage)
                out[n++] = v->aVehicleConnector[i]->pTradeStorage;
    return n;
}

int TMachineHudServices::GetWholesaleEntryCount(TTradeStorage* storage)
{
    // The type is checked before the wholesale data is read; a null storage or one of another type
    // counts as empty.
    return storage && storage->StorageType == kStorageWholesale ? storage->StorageWholeSale.mClassAmount.GetCount() : 0;
}

// A wholesale entry: the circle icon of its class, and "amount/maximum" with thousands groups.
void TMachineHudServices::GetWholesaleEntry(TTradeStorage* storage, int index, TName* icon, char16_t* caption, int size)
{
    *icon = TName();
    if (size > 0)
        caption[0] = 0;
    // Icon and caption were cleared above, so a bad index leaves both empty instead of holding the
    // previous entry's values.
    if (index < 0 || index >= GetWholesaleEntryCount(storage))
        return;
    const auto& entry = storage->StorageWholeSale.mClassAmount[index];
    char name[128];
    FormatStringN(name, sizeof(name), "ui.tradeitem.circle.%s.FD13", entry.key ? entry.key->Name.GetString() : "");
    *icon = TName(name);
    char amount[32], maximum[32], text[64];
    FormatFloat(amount, sizeof(amount), entry.value.amount, 0, nullptr, kNumberGroups);
    FormatFloat(maximum, sizeof(maximum), entry.value.maxamount, 0, nullptr, kNumberGroups);
    FormatStringN(text, sizeof(text), "%s/%s", amount, maximum);
    int i = 0;
    // Widens the text byte by byte, keeping one place for the terminator: a size of 8 copies at
    // most 7 characters. The cast through uint8_t stops bytes above 127 from being sign-extended.
    // With size 0 the loop does not run and nothing is written.
    for (; text[i] && i < size - 1; ++i)
        caption[i] = char16_t(uint8_t(text[i]));
    if (size > 0)
        caption[i] = 0;
}

// Set by the entry test of the showroom's render step.
int TMachineHudServices::IsShowroomInRange() { return TShowRoom::sEntryInRange; }

int TMachineHudServices::GetSellPrice(void* machine)
{
    if (TGameVehicle* v = VehicleOf(machine))
        return TMachinerySystem::GetSellPrice(v);
    return TMachinerySystem::GetSellPrice(ExtensionOf(machine));
}

int TMachineHudServices::IsCoupled(void* machine)
{
    if (!gCouplingSeam)
        return 0;
    // An extension is judged by its first attachment and a vehicle by its first connector; further
    // ones are not looked at.
    if (TGameVehicleExtension* e = ExtensionOf(machine))
        return e->aExtensionAttachment.count > 0 && e->aExtensionAttachment[0] &&
               gCouplingSeam->AttachmentStatus(e->aExtensionAttachment[0]) == kAttachmentCoupled;
    TGameVehicle* v = VehicleOf(machine);
    return v && v->aVehicleConnector.count > 0 && v->aVehicleConnector[0] &&
           gCouplingSeam->ConnectorStatus(v->aVehicleConnector[0]) == kConnectorConnected;
}

void TMachineHudServices::Uncouple(void* machine)
{
    // This test also guards the lines below: when it passes, the seam exists and entry 0 of the
    // attachment or connector list is present, so they are used without further checks.
    if (!IsCoupled(machine))
        return;
    if (TGameVehicleExtension* e = ExtensionOf(machine))
        gCouplingSeam->AttachmentDisconnect(e->aExtensionAttachment[0]);
    else
        gCouplingSeam->ConnectorDisconnect(VehicleOf(machine)->aVehicleConnector[0], 0);
}

// The machinery system sells the machine by its proxy.
int TMachineHudServices::RemoveMachine(void* machine)
{
    if (TGameVehicle* v = VehicleOf(machine))
        return MachinerySystem.RemoveMachine(v->pProxy);
    if (TGameVehicleExtension* e = ExtensionOf(machine))
        return MachinerySystem.RemoveMachine(e->pProxy);
    // An unknown machine reports 1, since 0 means that the removal succeeded.
    return 1;
}

void TMachineHudServices::AddMoney(float amount, TName reason, TName item)
{
    if (gGameLogicManager)
        gGameLogicManager->status.AddMoney(amount, reason, item, 0);
}

// The actions of every machine, vehicles first (the list is kept between frames).
int TMachineHudServices::GetAllMachineActions(TMachineAction* const** actions)
{
    // Being static, the list keeps its capacity between calls, but every call refills it. The
    // pointer handed out is valid only until the next call.
    static std::vector<TMachineAction*> all;
    all.clear();
    for (int i = 0, n = GetMachineCount(); i < n; ++i)
    {
        TMachineAction* const* list = nullptr;
        const int count = GetMachineActions(GetMachine(i), &list);
        for (int k = 0; k < count; ++k)
            if (list[k])
                all.push_back(list[k]);
    }
    *actions = all.data();
    return int(all.size());
}

int TMachineHudServices::IsControlAvailable(TMachineAction* action, int control)
{
    return action && action->isControlAvailable(control);
}

void TMachineHudServices::ControlAction(TMachineAction* action, int control, int source, void* machine)
{
    if (!action)
        return;
    // The request names the machine by its proxy's synchronised object.
    void* proxy = nullptr;
    if (TGameVehicle* v = VehicleOf(machine))
        proxy = v->pProxy;
    else if (TGameVehicleExtension* e = ExtensionOf(machine))
        proxy = e->pProxy;
    // The action runs even when no synchronised object is found; it then receives null for the
    // machine.
    action->Control(control, source, proxy && gCouplingSeam ? gCouplingSeam->ProxySyncObject(proxy) : nullptr, 0);
}

int TMachineHudServices::IsTutorialRunning() { return gTutorialManager && gTutorialManager->IsRunning() ? 1 : 0; }

// The stage stays open until the tutorial's last stage has begun (the tutorial is then complete).
int TMachineHudServices::GetOpenTutorialStage(int* kind, TName* action, int* control)
{
    // On a return of 0 the three outputs are left untouched, so callers must test the result
    // before reading them.
    if (!gTutorialManager || !gTutorialManager->current || (gTutorialManager->flags & kTutorialCompleted))
        return 0;
    const TTutorialStage* stage = gTutorialManager->current->currentStage;
    if (!stage)
        return 0;
    *kind = stage->type;
    *action = stage->ActionStage.action;
    *control = stage->ActionStage.control;
    return 1;
}

void TMachineHudServices::BindInputs(TInputAction* action, TInput* primary, TInput* secondary)
{
    if (action)
        action->Bind(primary, secondary);
}

void TMachineHudServices::ResolveInputs(TInputAction* action)
{
    if (action)
        action->ResolveInputs();
}

void TMachineHudServices::SetRawInputHook(TInputMethods* hook)
{
    if (gInputManager)
        gInputManager->SetInputMethods(hook);
}

TName TMachineHudServices::GetInputName(TInput* input) { return input ? *input->GetName() : TName(); }

float TMachineHudServices::GetTime() { return gTimer ? float(gTimer->GetRealTime()) : 0.0f; }

TTexture* TMachineHudServices::FindTexture(TName name)
{
    return gTextureManager ? gTextureManager->FindTexture(name) : nullptr;
}

const char16_t* TMachineHudServices::Localize(TName key) { return __GetNameText(key); }

TMachineHudServices* GetMachineHudServices() { return sServices; }
// The installed object is not owned: it must stay alive until it is replaced, and replacing it
// does not delete it.
void SetMachineHudServices(TMachineHudServices* services) { sServices = services ? services : &sGameServices; }
