// The trade system in a multiplayer game: the sync record of moving items, the trade item message
// (117: create from the server, pick-up, drop and release from a client for its own slot) and the
// storage message (115: a daily restock or consumption the server applies). What arrives is taken
// only from the peer allowed to send it and only when its values fit; anything else is dropped
// with a log line.
#include <cstring>

#include "core/stream/stream.h"
#include "core/system/log.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/savecontext.h"
#include "network/multiplayer/multiplayer.h"

namespace
{
// An entry is a 4-byte item id followed by the 64 bytes of its world matrix, 68 in all. OnSaveSync
// must write exactly this layout, because OnLoadSync uses the size to test the announced count.
constexpr int kSyncEntryBytes = 4 + 64;

int SyncWriteFailed(const char* field)
{
    LogError("TTradeSystem::OnSaveSync", "save context write error (%s)", field);
    return 1;
}

int SyncReadFailed(const char* field)
{
    LogError("TTradeSystem::OnLoadSync", "load context read error (%s)", field);
    return 1;
}

// Returns 1 so that a check can log and refuse in a single return statement. The Apply methods use
// it too, so their refusals are logged under ReceiveItemMessage.
int Dropped(const char* what, int value)
{
    LogError("TTradeSystem::ReceiveItemMessage", "%s (%d): message dropped", what, value);
    return 1;
}
}  // namespace

bool TTradeSession::IsActive()
{
    // The manager pointer is tested before it is used. IsServer and GetLocalPlayer rely on this
    // test and touch the manager only after IsActive has returned true.
    return gMultiPlayerManager && gMultiPlayerManager->IsActive();
}

bool TTradeSession::IsServer()
{
    return IsActive() && gMultiPlayerManager->IsHosting();
}

int TTradeSession::GetLocalPlayer()
{
    // Without a running session the local player counts as player 0.
    return IsActive() ? gMultiPlayerManager->localPlayerId : 0;
}

bool TTradeSession::IsPlayerConnected(int slot)
{
    TMultiPlayerPlayer* player = gMultiPlayerManager ? gMultiPlayerManager->GetPlayer(uint32_t(slot)) : nullptr;
    return player && player->state == kPlayerActive;
}

namespace
{
// The message copied into a buffer the session may write its header into.
TMultiPlayerMessage* Outgoing(uint8_t* buffer, const void* message, int size)
{
    // The senders' buffers hold 88 bytes, so a larger message would overrun them, and a size below
    // the header would leave header fields unfilled. A null result makes both senders return
    // without sending.
    if (!gMultiPlayerManager || size < kMultiPlayerHeaderSize || size > kTradeItemMessageSize)
        return nullptr;
    memcpy(buffer, message, size_t(size));
    return reinterpret_cast<TMultiPlayerMessage*>(buffer);
}
}  // namespace

void TTradeSession::SendToServer(const void* message, int size)
{
    alignas(4) uint8_t buffer[kTradeItemMessageSize];
    if (TMultiPlayerMessage* m = Outgoing(buffer, message, size))
        m->SendToServer(size);
}

void TTradeSession::SendToClients(const void* message, int size)
{
    alignas(4) uint8_t buffer[kTradeItemMessageSize];
    if (TMultiPlayerMessage* m = Outgoing(buffer, message, size))
        m->SendToClients(kSendNotHost, -1, size);
}

void TTradeSystem::AddMoving(TTradeItem* item)
{
    // The search keeps every item in the list once, however often it is reported between two
    // records.
    for (int i = 0; i < aMovingItem.count; ++i)
        if (aMovingItem[i] == item)
            return;
    // A full list waits for the next record: an item that keeps moving is reported again then.
    if (aMovingItem.count < kTradeMovingItems)
        aMovingItem.Add(item);
}

int TTradeSystem::OnSaveSync(TGameSyncContext* context)
{
    if (context->WriteInt(aMovingItem.count))
        return SyncWriteFailed("num");
    for (int i = 0; i < aMovingItem.count; ++i)
    {
        TTradeItem* item = aMovingItem[i];
        if (context->WriteInt(item->id))
            return SyncWriteFailed("ti->id");
        // The matrix is fetched while the record is written, not when AddMoving was called, so the
        // record carries the latest place. An item without a node still writes 64 bytes, which
        // keeps the entry size fixed.
        const TMatrix world = item->pNode ? item->pNode->GetWorldMatrix() : TMatrix::cIdentity;
        if (context->stream->Write(&world, 64) != 64)
            return SyncWriteFailed("ti->GetNode()->GetWorld()");
    }
    // The list is emptied only after the last entry was written. An earlier error return leaves it
    // filled for the next record.
    aMovingItem.count = 0;
    return 0;
}

int TTradeSystem::OnLoadSync(TGameSyncContext* context)
{
    int32_t num;
    if (context->ReadInt(&num))
        return SyncReadFailed("num");
    TStream* stream = context->stream;
    const int64_t left = int64_t(stream->GetSize()) - stream->GetPosition();
    // The count comes from the stream, so it is tested before the loop starts: 3 entries need 3 *
    // 68 = 204 bytes after the current position, and 203 bytes refuse the whole record.
    if (num < 0 || num > kTradeMovingItems || int64_t(num) * kSyncEntryBytes > left)
    {
        LogError("TTradeSystem::OnLoadSync", "%d entries: more than the record holds", num);
        return 1;
    }
    for (int i = 0; i < num; ++i)
    {
        int32_t id;
        TMatrix m;
        if (context->ReadInt(&id))
            return SyncReadFailed("id");
        if (stream->Read(&m, 64) != 64)
            return SyncReadFailed("mtx");
        // The skip comes after both the id and the matrix were read, so the stream already stands
        // at the next entry. One unusable entry therefore does not disturb the others.
        if (id == -1 || !__IsFiniteMatrix(m))
            continue;
        // An id that is not registered here is passed over without a log line, and the remaining
        // entries are still applied.
        if (TTradeItem* item = FindItem(id))
            item->Place(m);
    }
    return 0;
}

void TTradeSystem::SendItemMessage(int operation, TTradeItem* item, TName className, int argument, const TMatrix& matrix)
{
    // Value initialisation zeroes the whole message. For pick-up, drop and release the matrix
    // stays that way, since only a create fills it.
    TTradeItemMessage message{};
    message.messageId = kTradeItemMessageId;
    message.size = kTradeItemMessageSize;
    message.playerIndex = TTradeSession::GetLocalPlayer();
    message.className = operation == kItemOpCreate ? className : TName();
    // A release may come without an item and then sends -1, which works because ApplySlotOperation
    // handles a release before it looks up any item.
    message.itemId = item ? item->id : -1;
    message.operation = operation;
    message.argument = argument;
    if (operation == kItemOpCreate)
        message.matrix = matrix;
    // The operation decides the direction: a create goes out to the clients, while the three slot
    // operations go to the server.
    if (operation == kItemOpCreate)
        TTradeSession::SendToClients(&message, sizeof(message));
    else
        TTradeSession::SendToServer(&message, sizeof(message));
}

int TTradeSystem::ApplyCreate(TName className, const TMatrix& matrix, int ownedbyplayer, int id)
{
    // All four checks run before CreateItem, so a refused message changes nothing. The id has to
    // be unused because the new item takes the very id the message names, which later messages use
    // to refer to it.
    if (id < 0)
        return Dropped("item id", id);
    if (FindItem(id))
        return Dropped("item id already in use", id);
    if (!__IsFiniteMatrix(matrix))
        return Dropped("place that is not a number for item", id);
    if (!FindClass(className))
        return Dropped("unknown item class for item", id);
    CreateItem(className, matrix, 0, ownedbyplayer, id);
    return 0;
}

int TTradeSystem::ApplySlotOperation(int slot, int operation, int itemId, int argument)
{
    if (operation < kItemOpPickUp || operation > kItemOpRelease)
        return Dropped("unknown item operation", operation);
    if (slot < 0 || slot >= kTradePlayerSlots)
        return Dropped("sender slot", slot);
    // The player pointer is looked up again for every operation, so Release, PickUp and Drop work
    // with the slot's present player. This must follow the range check, since the slot indexes
    // aPlayer.
    aPlayer[slot].player = __SlotPlayer(slot);
    if (operation == kItemOpRelease)
    {
        Release(slot);
        return 0;
    }
    TTradeItem* item = FindItem(itemId);
    if (!item)
        return Dropped("unknown item id", itemId);
    if (operation == kItemOpPickUp)
        PickUp(slot, item, argument);
    else
        Drop(slot, item, argument);
    // 0 means that the operation was passed on. The result of PickUp is not looked at, so a
    // refused pick-up ends here as well.
    return 0;
}

int TTradeSystem::ReceiveItemMessage(int fromServer, int senderSlot, const void* data, int size)
{
    // The exact size is required before the copy below, which reads 88 bytes from the data.
    if (size != kTradeItemMessageSize)
        return Dropped("trade item message of another size", size);
    TTradeItemMessage message;
    memcpy(&message, data, sizeof(message));
    if (message.operation == kItemOpCreate)
    {
        if (!fromServer)
            return Dropped("item created by a client", senderSlot);
        // For a create the argument field carries ownedbyplayer; for a pick-up it is the pressed
        // flag and for a drop the immediate flag.
        return ApplyCreate(message.className, message.matrix, message.argument, message.itemId);
    }
    // Values outside the known operations pass this test and are refused by ApplySlotOperation.
    if (fromServer && message.operation >= kItemOpPickUp && message.operation <= kItemOpRelease)
        return Dropped("item operation sent by the server", message.operation);
    // The slot is the sender's as given by the caller; the playerIndex inside the message is not
    // consulted.
    return ApplySlotOperation(senderSlot, message.operation, message.itemId, message.argument);
}

TTradeStorage* TTradeSystem::FindStorageByNetIndex(int netindex)
{
    // Without this test a search for -1 would return the first storage whose own netindex is -1.
    if (netindex == -1)
        return nullptr;
    for (int i = 0; i < __StorageCount(); ++i)
        if (__StorageAt(i)->netindex == netindex)
            return __StorageAt(i);
    return nullptr;
}

void TTradeSystem::SendStorageChange(TTradeStorage* storage, int change, TName className)
{
    TStorageChangeMessage message{};
    message.messageId = kStorageMessageId;
    message.size = kStorageMessageSize;
    message.netindex = storage->netindex;
    message.change = change;
    message.className = className;
    TTradeSession::SendToServer(&message, sizeof(message));
}

int TTradeSystem::ReceiveStorageMessage(int fromServer, const void* data, int size)
{
    if (!fromServer)
    {
        LogError("TTradeSystem::ReceiveStorageMessage", "storage change from a client: message dropped");
        return 1;
    }
    if (size != kStorageMessageSize)
    {
        LogError("TTradeSystem::ReceiveStorageMessage", "storage message of %d bytes: message dropped", size);
        return 1;
    }
    TStorageChangeMessage message;
    memcpy(&message, data, sizeof(message));
    return ApplyStorageChange(message.netindex, message.change, message.className);
}

int TTradeSystem::ApplyStorageChange(int netindex, int change, TName className)
{
    TTradeStorage* storage = FindStorageByNetIndex(netindex);
    if (!storage)
    {
        LogError("TTradeSystem::ReceiveStorageMessage", "network index %d: no such storage, message dropped", netindex);
        return 1;
    }
    // The sign selects the direction: -5 takes 5.0 from an amount-based storage or 5 items from
    // another kind, and the class name is then ignored.
    if (change < 0)
    {
        // Negating INT32_MIN overflows a 32-bit int. The amount is therefore widened to 64 bits
        // first, giving 2147483648, and the item count is limited to INT32_MAX.
        if (storage->StorageType == kStorageAmountBased)
            storage->Take(float(-int64_t(change)));
        else
            storage->TakeItems(change == INT32_MIN ? INT32_MAX : -change);
        return 0;
    }
    // The class is looked up only when goods are added, so a consumption message need not name a
    // known one.
    TTradeItemClass* itemClass = FindClass(className);
    if (!itemClass)
    {
        LogError("TTradeSystem::ReceiveStorageMessage", "'%s': unknown class, message dropped", className.GetString());
        return 1;
    }
    storage->AddNew(itemClass, float(change));
    return 0;
}
