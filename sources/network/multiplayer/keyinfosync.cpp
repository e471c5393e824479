// Key states of driven vehicles and bodies, from a client to the host.
#include "network/multiplayer/keyinfosync.h"

#include <cstring>

#include "core/system/log.h"
#include "farm/gamelogic/syncobject.h"
#include "network/multiplayer/gamemessages.h"
#include "network/multiplayer/messageseams.h"

TKeyInfoSync::TKeyInfoSync() : count(0), blocks(), firstActions(), actionCounts() {}

int TKeyInfoSync::Add(int firstAction, TInputActionState* block, int actionCount)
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
    ++count;
    block->word[0] |= TInputActionState::kEmpty;
    if (!(block->word[1] & TInputActionState::kHoldsData))
        block->ClearBits(-1, 6);
    block->word[1] &= uint16_t(~TInputActionState::kHoldsData);
    return 0;
}

int TKeyInfoSync::Update(TSyncObject* object)
{
    TMultiPlayerManager* m = gMultiPlayerManager;
    if (object && object->IsControlledRemotely())
        return 0;
    if (gGameMessageSeams.input->IsBlocked() || count == 0)
        return 0;
    int changed = 0;
    for (int i = 0; i < count; ++i)
        changed += gGameMessageSeams.input->PackActions(blocks[i], firstActions[i], actionCounts[i]);
    // The host simulates its own vehicles: only a client sends its keys.
    if (changed > 0 && object && m->IsActive() && m->localPlayerId >= 1)
    {
        TServerKeyInfo message = __NewMessage<TServerKeyInfo>(kServerKeyInfo, m->localPlayerId);
        message.syncIndex = object->GetSyncIndex();
        for (int i = 0; i < count; ++i)
            message.blocks[i] = *blocks[i];
        message.blockCount = count;
        message.SendToServer(int(sizeof(message)));
    }
    return changed;
}
