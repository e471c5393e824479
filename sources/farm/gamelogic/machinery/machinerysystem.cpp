// The machinery system: slots over the level's machine props, creation, spawning, removal, brand
// counting and the machinery save chunk.
#include "farm/gamelogic/machinery/machinerysystem.h"

#include <array>
#include <cmath>
#include <cstring>
#include <iterator>

#include "core/system/log.h"
#include "engine/render/prop.h"
#include "engine/system/node.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/nodesearch.h"
#include "farm/gamelogic/savecontext.h"
#include "farm/gamelogic/savechunk.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/machinery/proxy.h"
#include "farm/gamelogic/machinery/dirtclods.h"

// Keeps the machines of a level in a fixed table of slots, one per machine prop, and creates,
// places, removes, prices, saves and loads them there. Initialize must run first, since it binds
// the props to slots and fixes the slot numbers that the save chunk relies on. A slot counts as
// occupied while its prop is shown, so creation shows a prop and release hides it again. Buying,
// level start and loading meet in CreateMachineInSlot, which fills a slot, places the machine and
// recounts the brands. Loading first recreates the machines and then reads their state in the
// order in which saving wrote it.
TMachinerySystem MachinerySystem;

// The placement of a machine's root for a show-room node's matrix: the node's offset from the body
// and the body's own offset from the root taken out.
TMatrix __ShowRoomToRoot(const TMatrix& matrix, TNode* showRoomNode, TDynamicsBody* body, const TMatrix& bodyOffset)
{
    // Without a body or its node the identity stands in, and the show-room node's world matrix is
    // then taken as its offset. The node itself must not be null; both callers test it first.
    const TMatrix& bodyWorld = body && body->pNode ? body->pNode->GetWorldMatrix() : TMatrix::cIdentity;
    TMatrix inverseBody, nodeInBody, inverseNode, inverseOffset, step, root;
    inverseBody.SetInverseOrthonormal(bodyWorld);
    nodeInBody.SetProduct(showRoomNode->GetWorldMatrix(), inverseBody);
    inverseNode.SetInverseOrthonormal(nodeInBody);
    inverseOffset.SetInverseOrthonormal(bodyOffset);
    // The node's world matrix is node-in-body times body offset times root, so the root is the
    // inverse offset times the inverse node times the wanted matrix, in that order. With shifts
    // only: a node 2 ahead of the body, a body 1 above the root and a target at height 0, depth 10
    // put the root at height -1, depth 8.
    step.SetProduct(inverseOffset, inverseNode);
    root.SetProduct(step, matrix);
    return root;
}

namespace
{
const char* const kSave = "TMachinerySystem::OnSaveGame";
const char* const kLoad = "TMachinerySystem::OnLoadGame";

constexpr float kSpawnClearance = 8.0f;
constexpr float kLoadLift = 0.05f;

// Returns 1, the chunk code's failure value, so that a caller can log and leave in one statement.
int SaveFailed(const char* what)
{
    LogError(kSave, "%s", what);
    return 1;
}

// Unlike SaveFailed this also marks the context with an error, so the failure is recorded there
// besides being returned.
int LoadFailed(TGameSaveContext* context, const char* what)
{
    LogError(kLoad, "%s", what);
    context->SetError(kSaveErrorShortRead);
    return 1;
}

bool IsExtensionItem(const TMachineShopItem& item)
{
    return !item.IsVehicle();
}

void ResetActions(TMachineAction* const* actions, int count)
{
    __ResetMachineActions(actions, count);
}

TNode* FindNode(const char* name)
{
    return gNodeManager ? gNodeManager->FindNode(TName(name)) : nullptr;
}

// Every trade storage of a machine's tree is set apart as the machine's: the machinery chunk saves
// it with its attachment or connector or among the machine's own storages, the trade system does not.
void FlagMachineStorages(TNode* root)
{
    // The bit is added with OR, so the storage's other flags survive and flagging a tree again on
    // a later creation changes nothing.
    __ForEachObjectBelow(root, [](TNodeObject* o) {
        if (auto* storage = dynamic_cast<TTradeStorage*>(o))
            storage->flags |= kStorageNotSaved;
    });
}

// The storages of a machine's tree that none of its attachments and connectors holds (a trailer's
// load on its chassis), in the tree's order, without the ones nested in another storage (they go with
// it) and without load boxes. The machinery chunk's last section saves them. Their count.
constexpr int kMachineOwnStorages = 16;
// The array passed as out must have room for kMachineOwnStorages entries. Attachments may be null,
// as they are for vehicles. The order of the result matters, because loading pairs saved storages
// with these by index alone.
int OwnStorages(TNode* root, const SArray<TExtensionAttachment*, kExtensionAttachments>* attachments,
                const SArray<TVehicleConnector*, kVehicleConnectors>& connectors, TTradeStorage** out)
{
    int count = 0;
    __ForEachObjectBelow(root, [&](TNodeObject* o) {
        auto* storage = dynamic_cast<TTradeStorage*>(o);
        // The count test keeps the callers' fixed arrays from overflowing: once 16 storages are
        // collected, further ones are passed over.
        if (!storage || storage->pParentStorage || storage->kind == kKindLoadBox || count >= kMachineOwnStorages)
            return;
        for (int i = 0; attachments && i < attachments->count; ++i)
            if ((*attachments)[i] && (*attachments)[i]->pTradeStorage == storage)
                return;
        for (int i = 0; i < connectors.count; ++i)
            if (connectors[i] && connectors[i]->pTradeStorage == storage)
                return;
        out[count++] = storage;
    });
    return count;
}

// The slots in the order the chunk's sections walk them: the implements' (32-127), then the vehicles'.
std::array<int, kMachinerySlots> MachineSlotsInChunkOrder()
{
    std::array<int, kMachinerySlots> slots;
    // With 32 vehicle slots out of 128, i = 0 gives slot 32, i = 95 gives slot 127, and i = 96
    // wraps round to slot 0.
    for (int i = 0; i < kMachinerySlots; ++i)
        slots[i] = (i + kMachineryVehicleSlots) % kMachinerySlots;
    return slots;
}

// The authority (host or single player) of the game: the host is player 0.
bool IsAuthority()
{
    return !gSession->IsActive() || gSession->GetLocalPlayerId() == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The machine props

int __TakePropData(TProp* prop, TName model)
{
    // Returns 2 when the model has no pool or no copy to give, and in both cases the prop is left
    // untouched. CreateMachineInSlot relies on that to give up without anything to undo.
    TPropDataPool* pool = gPropManager ? gPropManager->FindPropDataPool(model) : nullptr;
    if (!pool)
        return 2;
    // Every copy is held by a machine in use: the prop would show without a machine.
    if (pool->freeCount <= 0 && !prop->pPropData)
    {
        LogWarning("TMachinerySystem::CreateMachineInSlot", "every copy of '%s' is in use", model.GetString());
        return 2;
    }
    prop->SetPropDataPool(pool);
    if (prop->pNode)
        prop->pNode->SetVisible(1, 0);
    prop->Activate(0);
    return 0;
}

// Nothing but the flag and the visibility changes here. The slot keeps its prop and its last
// ShopItem, so a slot's item means something only while IsOccupied holds.
void __ReleaseProp(TProp* prop)
{
    prop->flags &= ~kPropProtected;
    if (prop->pNode)
        prop->pNode->SetVisible(0, 0);
}

// A null prop, a prop without a proxy and a proxy of the other kind all give null, so callers can
// use this and __PropExtension to find out what a prop holds.
TGameVehicle* __PropVehicle(TProp* prop)
{
    auto* proxy = dynamic_cast<TGameVehicleProxy*>(prop ? prop->pProxy : nullptr);
    return proxy ? proxy->pVehicle : nullptr;
}

TGameVehicleExtension* __PropExtension(TProp* prop)
{
    auto* proxy = dynamic_cast<TGameVehicleExtensionProxy*>(prop ? prop->pProxy : nullptr);
    return proxy ? proxy->pVehicleExtension : nullptr;
}

// ---------------------------------------------------------------------------
// Slots

TMachinerySystem::TMachinerySystem()
{
    // The clearing also wipes what the members' constructors have set up, which is why each
    // ShopItem is constructed again in place below. A new member whose initial state is not all
    // zero bytes needs the same treatment.
    memset(static_cast<void*>(this), 0, sizeof(*this));
    for (TMachinerySlot& slot : aSlot)
        new (&slot.ShopItem) TMachineShopItem();
}

// Slot numbers follow the order of the root node's children. Slots below kMachineryVehicleSlots
// serve vehicles and the rest implements, so the vehicle props have to come first in the level.
// Reordering the children would send saved machines to other props.
void TMachinerySystem::Initialize()
{
    pRefreshVehicle = nullptr;
    pRefreshExtension = nullptr;
    refreshCount = 0;
    slotCount = 0;
    shopNodeCount = farmNodeCount = 0;
    if (TNode* root = FindNode("$machineryrootnode"))
    {
        for (int i = 0; i < root->GetChildCount() && slotCount < kMachinerySlots; ++i)
        {
            TNode* child = root->GetChild(i);
            TProp* prop = nullptr;
            for (int o = 0; o < child->GetObjectCount() && !prop; ++o)
                prop = dynamic_cast<TProp*>(child->GetObject(o));
            // A child without a prop uses up no slot number, so the slot index can be smaller than
            // the child index. It also means that each slot below slotCount has a prop, which
            // CreateMachine depends on when it reads pProp untested.
            if (!prop)
                continue;
            TMachinerySlot& slot = aSlot[slotCount];
            slot.index = slotCount;
            slot.pProp = prop;
            slot.isVehicle = 0;
            ++slotCount;
        }
    }
    auto spawnNodes = [](TNode* parent, TNode** out, int32_t* count) {
        *count = 0;
        // A missing parent node leaves the count at 0, and children beyond kMachinerySpawnNodes
        // are ignored.
        for (int i = 0; parent && i < parent->GetChildCount() && *count < kMachinerySpawnNodes; ++i)
            out[(*count)++] = parent->GetChild(i);
    };
    spawnNodes(FindNode("ShopNodes"), aShopNode, &shopNodeCount);
    spawnNodes(FindNode("FarmNodes"), aFarmNode, &farmNodeCount);
}

// The range test comes first, so callers may pass any index, including those between slotCount and
// kMachinerySlots that the save and load loops run over.
bool TMachinerySystem::IsOccupied(int slot) const
{
    return slot >= 0 && slot < slotCount && aSlot[slot].pProp && aSlot[slot].pProp->IsShown();
}

TGameVehicle* TMachinerySystem::GetSlotVehicle(int slot) const
{
    return IsOccupied(slot) && slot < kMachineryVehicleSlots ? __PropVehicle(aSlot[slot].pProp)
                                                              : nullptr;
}

TGameVehicleExtension* TMachinerySystem::GetSlotExtension(int slot) const
{
    return IsOccupied(slot) && slot >= kMachineryVehicleSlots ? __PropExtension(aSlot[slot].pProp)
                                                               : nullptr;
}

int TMachinerySystem::FindSlotOfProp(TProp* prop) const
{
    for (int i = 0; i < slotCount; ++i)
        if (aSlot[i].pProp == prop)
            return i;
    return -1;
}

// Returns 0 on success, 1 when no slot of the item's kind is free, and 2 when the model has no
// copy to give. The slot number is written to outSlot on success only.
int TMachinerySystem::CreateMachine(const TMatrix& matrix, const TMachineShopItem& item, int mode, int* outSlot)
{
    if (slotCount <= 0)
        return 1;
    int first = 0;
    // Vehicles search from 0 to the smaller of slotCount and the vehicle slots, implements from
    // there to slotCount. With 20 props a vehicle may take slots 0 to 19, while an implement's
    // range from 32 to 20 is empty and the call returns 1.
    int end = slotCount < kMachineryVehicleSlots ? slotCount : kMachineryVehicleSlots;
    if (IsExtensionItem(item))
    {
        first = kMachineryVehicleSlots;
        end = slotCount;
    }
    // Only the first free slot is tried. Its result is returned even on failure, since a missing
    // model copy would fail in the next slot too.
    for (int i = first; i < end; ++i)
    {
        if (aSlot[i].pProp->IsShown())
            continue;
        aSlot[i].index = i;
        // A model without a free copy creates nothing: the buyer is told, not charged.
        const int result = CreateMachineInSlot(i, matrix, item, mode);
        if (result == 0 && outSlot)
            *outSlot = i;
        return result;
    }
    return 1;
}

int TMachinerySystem::CreateMachineInSlot(int slot, const TMatrix& matrixIn, const TMachineShopItem& item, int mode)
{
    if (slot < 0 || slot >= slotCount)
    {
        LogError("TMachinerySystem::CreateMachineInSlot", "slot %d outside the level's %d machine props", slot,
                 int(slotCount));
        return 1;
    }
    // Works on a copy whose axes are made perpendicular and of unit length, so scale or skew in a
    // level node's matrix does not reach the machine.
    TMatrix matrix = matrixIn;
    matrix.Orthonormalize(0);
    TMachinerySlot& s = aSlot[slot];
    if (s.pProp->IsShown())
        return 1;
    // The last step that can fail. Once the prop has its data and is shown, the rest runs through
    // to the return of 0, so no half-made machine has to be taken back.
    if (__TakePropData(s.pProp, item.model) != 0)
        return 2;

    // The kind is read from the proxy the prop has after taking its data, not from the item. A
    // prop with neither kind of proxy skips both branches below.
    TGameVehicle* vehicle = __PropVehicle(s.pProp);
    TGameVehicleExtension* extension = vehicle ? nullptr : __PropExtension(s.pProp);
    TNode* root = nullptr;
    if (vehicle)
    {
        vehicle->SlotIndex = slot;
        vehicle->SetShopItem(item);
        pRefreshVehicle = vehicle;
        refreshCount = kMachineryRefreshFrames;
        root = vehicle->GetNode();
        // A vehicle without connectors skips this whole block, including the show-room correction,
        // and is placed at the matrix as given.
        if (vehicle->aVehicleConnector.count > 0)
        {
            // The connectors' state of the tree is collected again for the new place.
            for (int i = 0; i < vehicle->aVehicleConnector.count; ++i)
                if (vehicle->aVehicleConnector[i])
                    vehicle->aVehicleConnector[i]->PrepareStateSave();
            if (vehicle->pBody)
                vehicle->pBody->WakeUp(100.0f);
            ResetActions(vehicle->aMachineAction.GetData(), vehicle->aMachineAction.count);
            if ((mode & kCreateShowRoom) && vehicle->pShowRoomNode)
                matrix = __ShowRoomToRoot(matrix, vehicle->pShowRoomNode, vehicle->pBody, vehicle->BodyOffset);
        }
    }
    else if (extension)
    {
        extension->SlotIndex = slot;
        extension->UpdateAppearance();
        extension->SetShopItem(item);
        pRefreshExtension = extension;
        refreshCount = kMachineryRefreshFrames;
        root = extension->GetNode();
        if (extension->aExtensionAttachment.count > 0)
        {
            for (int i = 0; i < extension->aExtensionAttachment.count; ++i)
                if (extension->aExtensionAttachment[i])
                    extension->aExtensionAttachment[i]->PrepareStateSave();
            ResetActions(extension->aMachineAction.GetData(), extension->aMachineAction.count);
            // Empties the storages the attachments hold, so that a new implement starts without a
            // load. When a game is loaded this runs before the saved state is read, so it does not
            // remove the restored contents.
            for (int i = 0; i < extension->aExtensionAttachment.count; ++i)
                if (extension->aExtensionAttachment[i] && extension->aExtensionAttachment[i]->pTradeStorage)
                    extension->aExtensionAttachment[i]->pTradeStorage->Clear();
            // Here the matrix says where the show-room node should stand, whereas _Place needs the
            // root's placement, so it is converted before the machine is placed.
            if ((mode & kCreateShowRoom) && extension->pShowRoomNode)
                matrix = __ShowRoomToRoot(matrix, extension->pShowRoomNode, extension->pBody, extension->BodyOffset);
        }
    }
    // The property takes the bit pattern of a float in an integer. Passing 1.0f directly would
    // convert it to the integer 1 instead of the pattern 0x3F800000.
    const float one = 1.0f;
    uint32_t bits;
    memcpy(&bits, &one, 4);
    s.pProp->SetValue(TName("player").value, bits);
    if (root)
        FlagMachineStorages(root);

    s.isVehicle = item.IsVehicle() ? 1 : 0;
    _Place(slot, matrix, mode & kCreateMoveOnly);
    // This copy is the one OnSaveGame writes, while CountBrands reads the items of the machines
    // themselves. Those were set by SetShopItem above, so the recount below already includes the
    // new machine.
    s.ShopItem = item;
    CountBrands();
    return 0;
}

void TMachinerySystem::_Place(int slot, const TMatrix& matrix, int moveOnly)
{
    if (TGameVehicle* v = __PropVehicle(aSlot[slot].pProp))
    {
        v->Teleport(matrix, moveOnly, 1);
        v->Teleport(matrix, moveOnly, 0);
    }
    else if (TGameVehicleExtension* e = __PropExtension(aSlot[slot].pProp))
    {
        e->Reset(matrix, moveOnly, 1);
        e->Reset(matrix, moveOnly, 0);
    }
}

// Tries the farm's or the shop's nodes in their order and uses the first one with no machine close
// by. When every node is taken nothing is created and 1 is returned. If CreateMachine fails at the
// free node, its result is passed on without trying another node.
int TMachinerySystem::SpawnMachine(int farm, const TMachineShopItem& item, int* outSlot)
{
    TNode* const* nodes = farm ? aFarmNode : aShopNode;
    const int count = farm ? farmNodeCount : shopNodeCount;
    for (int n = 0; n < count; ++n)
    {
        const TVector at = nodes[n]->GetWorldMatrix().GetTranslation();
        bool taken = false;
        for (int i = 0; i < slotCount && !taken; ++i)
        {
            if (!IsOccupied(i))
                continue;
            // Where the machine's body puts it now (its nodes follow at the next node update).
            TVector position;
            if (TGameVehicle* v = __PropVehicle(aSlot[i].pProp))
                position = v->GetRootMatrix().GetTranslation();
            else if (TGameVehicleExtension* e = __PropExtension(aSlot[i].pProp))
                position = __RootOfBody(e->BodyOffset, e->pBody).GetTranslation();
            else
                continue;
            const TVector d = position - at;
            // Squares are compared to avoid a root, and height counts as well. An offset of (6, 0,
            // 5) gives 61, below 64, so the node is taken; (6, 0, 6) gives 72 and leaves it free.
            // A distance of exactly 8 is free too.
            taken = d.x * d.x + d.y * d.y + d.z * d.z < kSpawnClearance * kSpawnClearance;
        }
        if (!taken)
            return CreateMachine(nodes[n]->GetWorldMatrix(), item, 0, outSlot);
    }
    return 1;
}

void TMachinerySystem::CreateLevelMachines()
{
    // Without a manager the loop does not run. The results are not looked at, so a preset that
    // cannot be created does not stop the ones after it.
    TGameLogicManager* g = gGameLogicManager;
    for (int i = 0; g && i < g->aCreateMachinery.count; ++i)
        CreateStartMachine(reinterpret_cast<const TCreateMachinery*>(g->aCreateMachinery[i]));
}

int TMachinerySystem::CreateStartMachine(const TCreateMachinery* preset)
{
    if (!preset)
        return 1;
    // A preset without a node puts its machine at the level's origin.
    const TMatrix matrix = preset->pNode ? preset->pNode->GetWorldMatrix() : TMatrix::cIdentity;
    return CreateMachine(matrix, preset->item, 2, nullptr);
}

// Searches the occupied vehicle slots for the one whose vehicle has this proxy. Returns 1 for a
// null proxy or when no such slot is found, for instance because the machine has already been
// released.
int TMachinerySystem::RemoveMachine(TGameVehicleProxy* proxy)
{
    if (!proxy)
        return 1;
    for (int i = 0; i < kMachineryVehicleSlots && i < slotCount; ++i)
    {
        TGameVehicle* v = GetSlotVehicle(i);
        if (!v || v->pProxy != proxy)
            continue;
        // The local player leaves the vehicle first.
        if (v->IsLocallyDriven() && gGameLogicManager)
            gGameLogicManager->ExitVehicle(0);
        ReleaseSlot(i);
        return 0;
    }
    return 1;
}

int TMachinerySystem::RemoveMachine(TGameVehicleExtensionProxy* proxy)
{
    if (!proxy)
        return 1;
    for (int i = kMachineryVehicleSlots; i < slotCount; ++i)
    {
        TGameVehicleExtension* e = GetSlotExtension(i);
        if (!e || e->pProxy != proxy)
            continue;
        // The couplings are undone from both ends, connectors with their hooks and then
        // attachments with their hitch, before the slot is released. Otherwise another machine
        // could stay coupled to an implement that is no longer shown.
        for (int c = 0; c < e->aVehicleConnector.count; ++c)
        {
            TVehicleConnector* connector = e->aVehicleConnector[c];
            if (!connector)
                continue;
            connector->Disconnect(0);
            for (int h = 0; h < connector->Hook.aHook.count; ++h)
                if (connector->Hook.aHook[h])
                    connector->Hook.aHook[h]->Disconnect();
        }
        for (int a = 0; a < e->aExtensionAttachment.count; ++a)
        {
            TExtensionAttachment* attachment = e->aExtensionAttachment[a];
            if (!attachment)
                continue;
            attachment->Disconnect();
            // A hook hitch the attachment holds lets go.
            THookHitch* hitch = attachment->pHookHitch;
            if (hitch && hitch->pHookAttached)
                hitch->pHookAttached->Disconnect();
        }
        ReleaseSlot(i);
        return 0;
    }
    return 1;
}

// An index out of range is ignored, so ReleaseAll and the removals can call this without checks of
// their own.
void TMachinerySystem::ReleaseSlot(int index)
{
    if (index < 0 || index >= slotCount || !aSlot[index].pProp)
        return;
    // The authority skips a prop that is already hidden. A client in a session goes on regardless,
    // clearing the protection flag and hiding the prop again.
    if (IsAuthority() && !aSlot[index].pProp->IsShown())
        return;
    __ReleaseProp(aSlot[index].pProp);
}

void TMachinerySystem::ReleaseAll()
{
    for (int i = 0; i < slotCount; ++i)
        ReleaseSlot(i);
}

void TMachinerySystem::Update()
{
    UpdateRefresh();
    __ThrowQueuedDirtClods();
}

// Renews the appearance of the latest created vehicle and implement for some updates after
// creation. Both share one counter, so creating either kind starts it anew for both.
void TMachinerySystem::UpdateRefresh()
{
    if (refreshCount == 0)
        return;
    --refreshCount;
    // The update that reaches zero only drops the pointers. A count of 3 therefore refreshes on
    // two updates and ends on the third.
    if (refreshCount < 1)
    {
        pRefreshVehicle = nullptr;
        pRefreshExtension = nullptr;
        return;
    }
    if (pRefreshVehicle)
        pRefreshVehicle->RefreshAppearance();
    if (pRefreshExtension)
        pRefreshExtension->UpdateAppearance();
}

// A vehicle sells for 70 percent of the price in its own item, cut to a whole number: 999 gives
// 699.3 and so 699. No vehicle gives 0.
int32_t TMachinerySystem::GetSellPrice(const TGameVehicle* vehicle)
{
    return vehicle ? int32_t(vehicle->ShopItem.price * 0.7f) : 0;
}

int32_t TMachinerySystem::GetSellPrice(const TGameVehicleExtension* implement)
{
    // The implement's copy may come from an older save or another player: the level's item of its
    // model sets the price.
    const TMachineShopItem* item = implement ? FindShopItemByModel(implement->ShopItem.model) : nullptr;
    // An implement brings 60 percent, so 999 gives 599. A model that is not among the shop items
    // sells for 0.
    return item ? int32_t(item->price * 0.6f) : 0;
}

void TMachinerySystem::SetShowRoomMachines(TGameVehicle* vehicle, TGameVehicleExtension* extension)
{
    pShowRoomVehicle = vehicle;
    pShowRoomExtension = extension;
}

// Counts vehicles and implements by brand over the manager's lists and feeds two achievement
// counters. Only the counts are reset, not the table's entries, so a brand keeps its place and may
// stand there with a count of 0.
void TMachinerySystem::CountBrands()
{
    for (int i = 0; i < brandCount; ++i)
        aBrand[i].count = 0;
    auto count = [this](TName brand) {
        if (brand.IsEmpty())
            return;
        for (int i = 0; i < brandCount; ++i)
            if (aBrand[i].brand == brand)
            {
                ++aBrand[i].count;
                return;
            }
        // A brand not met before takes the next free entry, starting at 1. Once the table is full,
        // further new brands are not counted.
        if (brandCount < kMachineryBrands)
            aBrand[brandCount++] = {brand, 1};
    };
    if (TGameLogicManager* g = gGameLogicManager)
    {
        for (int i = 0; i < g->aGameVehicle.count; ++i)
            count(TGameVehicle::From(g->aGameVehicle[i])->ShopItem.brand);
        for (int i = 0; i < g->aGameVehicleExtension.count; ++i)
            count(TGameVehicleExtension::From(g->aGameVehicleExtension[i])->ShopItem.brand);
    }
    // Three machines of one brand and one of another give highest 3 and owned 2. Entries whose
    // count has dropped to 0 do not add to owned.
    int highest = 0, owned = 0;
    for (int i = 0; i < brandCount; ++i)
    {
        if (aBrand[i].count > highest)
            highest = aBrand[i].count;
        if (aBrand[i].count > 0)
            ++owned;
    }
    // This counter is written on each recount and can fall as well as rise. The one below only
    // rises, and stops once it has reached 10: from 9, owning 12 brands stores 12, after which it
    // is left alone.
    gAchievementSystem.SetCounter(TName("machinery.brands.vehicles", 0), float(highest), 0);
    const float current = gAchievementSystem.GetCounter(TName("machinery.brands", 0));
    if (float(owned) > current && current < 10.0f)
        gAchievementSystem.SetCounter(TName("machinery.brands", 0), float(owned), 0);
}

// ---------------------------------------------------------------------------
// The save chunk

int TMachinerySystem::_SaveExtension(TGameSaveContext* context, TGameVehicleExtension* e, int version)
{
    // No counts are written for these arrays. _LoadExtension walks the arrays of the recreated
    // machine instead, so the order here and there must stay the same and a new field needs a
    // version test on the loading side.
    for (int i = 0; i < e->aExtensionAttachment.count; ++i)
        if (context->RecurseSave(e->aExtensionAttachment[i]))
            return SaveFailed("recursive save context write error (ve->aExtensionAttachment[i])");
    for (int i = 0; i < e->aVehicleConnector.count; ++i)
        if (context->RecurseSave(e->aVehicleConnector[i]))
            return SaveFailed("recursive save context write error (ve->aVehicleConnector[i])");
    for (int i = 0; i < e->aMachineAction.count; ++i)
        if (context->RecurseSave(e->aMachineAction[i]))
            return SaveFailed("recursive save context write error (ve->aMachineAction[i])");
    if (context->WriteFloat(e->dirt))
        return SaveFailed("save context write error (ve->dirt)");
    // The colours go out as raw bytes and are read back as four TColor, so the size of the array
    // is part of the save format.
    if (context->GetStream()->Write(e->VehicleColor, sizeof(e->VehicleColor)) != int(sizeof(e->VehicleColor)))
        return SaveFailed("save context write error (ve->VehicleColor)");
    return 0;
}

// The counterpart of _LoadVehicle: connectors, actions, body dirt, the dirt of each wheel, then
// colours. The number of wheels is not stored, so changing kVehicleWheels would shift everything
// that follows in older saves.
int TMachinerySystem::_SaveVehicle(TGameSaveContext* context, TGameVehicle* v, int version)
{
    for (int i = 0; i < v->aVehicleConnector.count; ++i)
        if (context->RecurseSave(v->aVehicleConnector[i]))
            return SaveFailed("recursive save context write error (gv->aVehicleConnector[i])");
    for (int i = 0; i < v->aMachineAction.count; ++i)
        if (context->RecurseSave(v->aMachineAction[i]))
            return SaveFailed("recursive save context write error (gv->aMachineAction[i])");
    if (context->WriteFloat(v->vehicledirt))
        return SaveFailed("save context write error (gv->vehicledirt)");
    for (int i = 0; i < kVehicleWheels; ++i)
        if (context->WriteFloat(v->aWheelDirt[i]))
            return SaveFailed("save context write error (gv->aWheelDirt[i])");
    if (context->GetStream()->Write(v->VehicleColor, sizeof(v->VehicleColor)) != int(sizeof(v->VehicleColor)))
        return SaveFailed("save context write error (gv->VehicleColor)");
    return 0;
}

// Writes the slot count, then for each slot a byte telling whether it is occupied, followed by
// item and root matrix if so. The machines' state comes afterwards in sections of its own, so that
// loading can create the machines before it reads any of their parts.
int TMachinerySystem::OnSaveGame(TGameSaveContext* context)
{
    if (context->WriteInt(slotCount))
        return SaveFailed("save context write error (n)");
    for (int i = 0; i < slotCount; ++i)
    {
        const uint8_t valid = IsOccupied(i) ? 1 : 0;
        if (context->GetStream()->Write(&valid, 1) != 1)
            return SaveFailed("save context write error (valid)");
        if (!valid)
            continue;
        // The item is stored as its bytes in memory, so its layout is part of the save format. The
        // loader passes them through TMachineShopItem::Take rather than copying them straight into
        // an item.
        if (context->GetStream()->Write(&aSlot[i].ShopItem, kShopItemSize) != int(kShopItemSize))
            return SaveFailed("save context write error (ma->ShopItem)");
        TMatrix mtx = TMatrix::cIdentity;
        if (TGameVehicle* v = GetSlotVehicle(i))
            mtx = v->GetRootMatrix();
        else if (TGameVehicleExtension* e = GetSlotExtension(i))
            mtx = __RootOfBody(e->BodyOffset, e->pBody);
        if (context->WriteMatrix(mtx))
            return SaveFailed("save context write error (mtx)");
    }
    // Implements come before vehicles here, unlike in the slot list above. The loops may run to
    // the full table size because the getters return null for empty slots and for those past
    // slotCount.
    for (int i = kMachineryVehicleSlots; i < kMachinerySlots; ++i)
        if (TGameVehicleExtension* e = GetSlotExtension(i))
            if (_SaveExtension(context, e, context->GetVersion()))
                return 1;
    for (int i = 0; i < kMachineryVehicleSlots; ++i)
        if (TGameVehicle* v = GetSlotVehicle(i))
            if (_SaveVehicle(context, v, context->GetVersion()))
                return 1;
    return _SaveOwnStorages(context);
}

// Returns -1 for a slot without a machine and 0 for a machine without storages of its own. The
// difference matters to the chunk: the first writes nothing, the second writes a count of 0.
int TMachinerySystem::_OwnStorages(int slot, TTradeStorage** out) const
{
    if (TGameVehicleExtension* e = GetSlotExtension(slot))
        return OwnStorages(e->GetNode(), &e->aExtensionAttachment, e->aVehicleConnector, out);
    if (TGameVehicle* v = GetSlotVehicle(slot))
        return OwnStorages(v->GetNode(), nullptr, v->aVehicleConnector, out);
    return -1;
}

// The last section: for each implement slot, then each vehicle slot, that is occupied, the count of
// the machine's own storages and a storage chunk of each. Older chunks end before it.
int TMachinerySystem::_SaveOwnStorages(TGameSaveContext* context)
{
    TTradeStorage* storages[kMachineOwnStorages];
    for (int slot : MachineSlotsInChunkOrder())
    {
        const int count = _OwnStorages(slot, storages);
        if (count < 0)
            continue;
        if (context->WriteInt(count))
            return SaveFailed("save context write error (nstorage)");
        for (int i = 0; i < count; ++i)
            if (context->RecurseSave(storages[i]))
                return SaveFailed("recursive save context write error (storage[i])");
    }
    return 0;
}

// Walks the slots as _SaveOwnStorages does and reads a count for each machine found, so the
// machines must have been recreated before this runs.
int TMachinerySystem::_LoadOwnStorages(TGameSaveContext* context)
{
    TTradeStorage* storages[kMachineOwnStorages];
    for (int slot : MachineSlotsInChunkOrder())
    {
        const int count = _OwnStorages(slot, storages);
        if (count < 0)
            continue;
        int32_t saved = 0;
        if (context->ReadInt(&saved))
            return LoadFailed(context, "load context read error (nstorage)");
        // Each saved storage takes at least a chunk's marker and size.
        if (saved < 0 || saved > __ChunkRemaining(context) / 8)
            return LoadFailed(context, "load context read error (nstorage)");
        // The loop follows the saved count so that the stream ends up at the next machine's count.
        // If the model has more storages than were saved, the extra ones are left as they are.
        for (int i = 0; i < saved; ++i)
        {
            // A storage the machine's model no longer has is stepped over.
            const int failed = i < count ? context->RecurseLoad(storages[i]) : __SkipChunk(context, kLoad);
            if (failed)
                return LoadFailed(context, "recursive load context read error (storage[i])");
        }
    }
    return 0;
}

// Each version test matches a field that older saves lack; reading it regardless would take the
// bytes of the next machine. A version 8 save, for example, gives an implement its connectors and
// dirt but no colours, although vehicles have theirs from version 8 on.
int TMachinerySystem::_LoadExtension(TGameSaveContext* context, TGameVehicleExtension* e, int version)
{
    for (int i = 0; i < e->aExtensionAttachment.count; ++i)
        if (context->RecurseLoad(e->aExtensionAttachment[i]))
            return LoadFailed(context, "recursive load context read error (ve->aExtensionAttachment[i])");
    if (version >= 5)
        for (int i = 0; i < e->aVehicleConnector.count; ++i)
            if (context->RecurseLoad(e->aVehicleConnector[i]))
                return LoadFailed(context, "recursive load context read error (ve->aVehicleConnector[i])");
    for (int i = 0; i < e->aMachineAction.count; ++i)
        if (context->RecurseLoad(e->aMachineAction[i]))
            return LoadFailed(context, "recursive load context read error (ve->aMachineAction[i])");
    if (version < 4)
        return 0;
    if (context->ReadFloat(&e->dirt))
        return LoadFailed(context, "load context read error (ve->dirt)");
    if (version >= 9)
    {
        // Read into a local array first, so a short read leaves the implement's colours as they
        // were.
        TColor colors[4];
        if (context->GetStream()->Read(colors, sizeof(colors)) != int(sizeof(colors)))
            return LoadFailed(context, "load context read error (ve->VehicleColor)");
        memcpy(e->VehicleColor, colors, sizeof(colors));
    }
    // Comes after dirt and colours, so that the appearance is updated from the loaded values.
    e->UpdateAppearance();
    return 0;
}

int TMachinerySystem::_LoadVehicle(TGameSaveContext* context, TGameVehicle* v, int version)
{
    for (int i = 0; i < v->aVehicleConnector.count; ++i)
        if (context->RecurseLoad(v->aVehicleConnector[i]))
            return LoadFailed(context, "recursive load context read error (gv->aVehicleConnector[i])");
    for (int i = 0; i < v->aMachineAction.count; ++i)
        if (context->RecurseLoad(v->aMachineAction[i]))
            return LoadFailed(context, "recursive load context read error (gv->aMachineAction[i])");
    // Before version 4 a vehicle's record ends with its actions, so dirt and colours keep the
    // values they had after creation.
    if (version < 4)
        return 0;
    if (context->ReadFloat(&v->vehicledirt))
        return LoadFailed(context, "load context read error (gv->vehicledirt)");
    for (int i = 0; i < kVehicleWheels; ++i)
        if (context->ReadFloat(&v->aWheelDirt[i]))
            return LoadFailed(context, "load context read error (gv->aWheelDirt[i])");
    if (version >= 8)
    {
        TColor colors[4];
        if (context->GetStream()->Read(colors, sizeof(colors)) != int(sizeof(colors)))
            return LoadFailed(context, "load context read error (gv->VehicleColor)");
        memcpy(v->VehicleColor, colors, sizeof(colors));
    }
    v->RefreshAppearance();
    return 0;
}

// Reads the slot list and creates its machines, then reads their state in the layout of the save's
// version. Versions below 3 restore the machines without any state. A failure returns 1 and leaves
// the machines created so far in place.
int TMachinerySystem::OnLoadGame(TGameSaveContext* context)
{
    const int version = context->GetVersion();
    int32_t n = 0;
    if (context->ReadInt(&n))
        return LoadFailed(context, "load context read error (n)");
    // The limit is the table size and not slotCount, so a save from a level with more machine
    // props is still accepted; its surplus slots are dropped further down.
    if (n < 0 || n > kMachinerySlots)
        return LoadFailed(context, "load context read error (n)");
    if (n == 0)
        return 0;
    for (int i = 0; i < n; ++i)
    {
        uint8_t valid = 0;
        if (context->GetStream()->Read(&valid, 1) != 1)
            return LoadFailed(context, "load context read error (valid)");
        // An empty slot consists of this byte alone, so there is nothing more to read for it.
        if (valid != 1)
            continue;
        uint8_t raw[kShopItemSize];
        if (context->GetStream()->Read(raw, kShopItemSize) != int(kShopItemSize))
            return LoadFailed(context, "load context read error (shopitem)");
        TMachineShopItem item;
        if (item.Take(raw, kShopItemSize, kLoad))
            return LoadFailed(context, "load context read error (shopitem)");
        TMatrix mtx;
        if (context->ReadMatrix(&mtx))
            return LoadFailed(context, "load context read error (mtx)");
        // The machine is put back slightly higher than it was saved: a height of 1.20 becomes
        // 1.25.
        TVector at = mtx.GetTranslation();
        at.y += kLoadLift;
        mtx.SetTranslation(at);
        // Tested only after item and matrix have been read, so that the stream stands at the next
        // slot's byte when this one is dropped.
        if (i >= slotCount)
        {
            LogError(kLoad, "machine slot %d outside the level's %d machine props", i, int(slotCount));
            continue;
        }
        // The result is not looked at: a machine that cannot be created leaves its slot empty, and
        // loading goes on with the next slot.
        CreateMachineInSlot(i, mtx, item, kCreateMoveOnly);
    }
    // Version 3 keeps the state in plain slot order, picks the reader by the item's category and
    // is read once. A machine of another category has nothing read for it.
    if (version == 3)
    {
        for (int i = 0; i < slotCount; ++i)
        {
            if (!IsOccupied(i))
                continue;
            const TName category = aSlot[i].ShopItem.category;
            if (category == TName("locaTractor"))
            {
                if (TGameVehicle* v = __PropVehicle(aSlot[i].pProp))
                    if (_LoadVehicle(context, v, version))
                        return 1;
            }
            else if (category == TName("locaExtension"))
            {
                if (TGameVehicleExtension* e = __PropExtension(aSlot[i].pProp))
                    if (_LoadExtension(context, e, version))
                        return 1;
            }
        }
    }
    else if (version >= 4)
    {
        TStream* stream = context->GetStream();
        // The state section is read twice from this position, with a node update after each pass,
        // so the second pass finds the machines as the first has left them. Loading a part must
        // therefore be repeatable. After the second pass the stream stands at the end of the
        // section, where the machines' own storages begin; those are read once.
        const int start = stream->GetPosition();
        for (int pass = 0; pass < 2; ++pass)
        {
            stream->Seek(start, kSeekStart);
            // The position is compared after the seek, since reading on from a wrong place would
            // fill the machines with unrelated bytes.
            if (stream->GetPosition() != start)
                return LoadFailed(context, "load context read error (seek)");
            for (int i = kMachineryVehicleSlots; i < kMachinerySlots; ++i)
                if (TGameVehicleExtension* e = GetSlotExtension(i))
                    if (_LoadExtension(context, e, version))
                        return 1;
            for (int i = 0; i < kMachineryVehicleSlots; ++i)
                if (TGameVehicle* v = GetSlotVehicle(i))
                    if (_LoadVehicle(context, v, version))
                        return 1;
            if (gNodeManager)
                gNodeManager->UpdateManager(0.0f);
        }
        // The machines' own storages: chunks saved before they were kept end here.
        if (__ChunkRemaining(context) > 0)
            return _LoadOwnStorages(context);
    }
    return 0;
}
