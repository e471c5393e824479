// Key states of driven vehicles and bodies, from a client to the host.
#include "network/multiplayer/keyinfosync.h"

#include <cstring>

#include "core/system/log.h"
#include "engine/input/input.h"
#include "engine/ui/uimanager.h"
#include "farm/gamelogic/syncobject.h"
#include "network/multiplayer/gamemessages.h"

namespace
{
// Game input is blocked while a text field takes the keys (buffered input) or the interface takes
// them (the pointer is over it).
bool InputBlocked()
{
    return (gInputManager && gInputManager->bufferedUse > 0) || (gUIManager && gUIManager->WantsFocus());
}

// Whether keys of the object are taken here at all.
bool KeysTaken(TSyncObject* object)
{
    return !(object && object->IsControlledRemotely()) && !InputBlocked();
}

// The keys a machine packed last, and of which object.
TSyncObject* sPackedObject = nullptr;
TInputActionState sPacked[TKeyInfoSync::kMaxBlocks];
}  // namespace

TKeyInfoSync::TKeyInfoSync() : count(0), blocks(), firstActions(), actionCounts(), actions() {}

int TKeyInfoSync::Add(int firstAction, TInputActionState* block, int actionCount, TInputAction* const* objectActions)
{
    if (!block)
        return 1;
    if (count >= kMaxBlocks)
    {
        LogError("TKeyInfoSync::Add", "a seventh block refused");
        return 1;
    }
    blocks[count] = block;
    firstActions[count] = firstAction;
    actionCounts[count] = actionCount;
    actions[count] = objectActions;
    ++count;
    block->word[0] |= TInputActionState::kEmpty;
    if (!(block->word[1] & TInputActionState::kHoldsData))
        block->ClearBits(-1, 6);
    block->word[1] &= uint16_t(~TInputActionState::kHoldsData);
    return 0;
}

int TKeyInfoSync::Update(TSyncObject* object)
{
    if (!KeysTaken(object) || count == 0)
        return 0;
    int changed = 0;
    for (int i = 0; i < count; ++i)
        if (actions[i])
            changed += blocks[i]->Pack(actionCounts[i], actions[i], firstActions[i]);
    if (changed > 0)
        Send(object, blocks, count);
    return changed;
}

void TKeyInfoSync::Send(TSyncObject* object, TInputActionState* const* blocks, int count)
{
    TMultiPlayerManager* m = gMultiPlayerManager;
    // The host simulates its own vehicles: only a client sends its keys.
    if (!object || !m->IsActive() || m->localPlayerId < 1 || count <= 0 || count > kMaxBlocks)
        return;
    TServerKeyInfo message = __NewMessage<TServerKeyInfo>(kServerKeyInfo, m->localPlayerId);
    message.syncIndex = object->GetSyncIndex();
    for (int i = 0; i < count; ++i)
        message.blocks[i] = *blocks[i];
    message.blockCount = count;
    message.SendToServer(int(sizeof(message)));
}

int __UpdatePackedKeys(TSyncObject* object, TInputActionState* const* blocks, const int* counts, int count)
{
    if (!KeysTaken(object) || count <= 0 || count > TKeyInfoSync::kMaxBlocks)
        return 0;
    int changed = 0;
    for (int i = 0; i < count; ++i)
    {
        if (!blocks[i])
            return 0;
        const int n = counts[i] < 0 ? 0 : (counts[i] > kInputStateActions ? kInputStateActions : counts[i]);
        for (int a = 0; a < n; ++a)
            changed += object != sPackedObject || blocks[i]->GetBits(a) != sPacked[i].GetBits(a);
    }
    sPackedObject = object;
    for (int i = 0; i < count; ++i)
        sPacked[i] = *blocks[i];
    if (changed > 0)
        TKeyInfoSync::Send(object, blocks, count);
    return changed;
}
