// The per-frame synchronisation of a session: every frame each machine packs the synchronised
// objects it is responsible for into one compressed message (the host to every playing client,
// a client to the server), and the host sends each playing client the terrain pages that hold
// changes, one chunk per frame.
#include <zlib.h>

#include <cstring>

#include "core/compression/compression.h"
#include "core/system/log.h"
#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/savecontext.h"
#include "farm/gamelogic/syncobject.h"
#include "network/multiplayer/farmmethods.h"
#include "network/multiplayer/multiplayergame.h"
#include "network/multiplayer/sessionparts.h"

namespace
{
const char* const kSyncMethod = "TMultiPlayerGameManager::OnClientSync";

int32_t ReadInt(const uint8_t* at)
{
    // Copied byte by byte rather than read through a cast pointer, since the lengths in a packet
    // or batch need not be aligned for an int32_t.
    int32_t value;
    memcpy(&value, at, sizeof(value));
    return value;
}

// zlib's bound of the compressed size of n bytes.
int64_t PackedBound(int64_t n)
{
    // For n = 100000 this is 100000 + 24 + 6 + 0 + 13 = 100043. ReceiveTerrainChunk uses it to cap
    // the batch length that a first chunk announces.
    return n + (n >> 12) + (n >> 14) + (n >> 25) + 13;
}

// The page flags of a page that holds changes: changed since the last save, or stored in the
// changes file.
constexpr uint32_t kPageHoldsChanges = kPageChanged | kPageInChanges;

// The level's dynamic terrain, or null while none is loaded.
TDynamicTerrain* Terrain()
{
    return gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr;
}

// The terrain's page-table entries (0 without a terrain), the flags of one, and the bytes of one
// page record (the 4-byte index and the page's sample block).
int PageCount()
{
    TDynamicTerrain* t = Terrain();
    return t ? t->GetPageCount() : 0;
}

uint32_t PageFlags(int index)
{
    TDynamicTerrain* t = Terrain();
    // No terrain or an index outside the table gives 0, which reads as a page without changes.
    return t && index >= 0 && index < t->GetPageCount() ? t->GetPageEntry(index)->LoadFlags() : 0;
}

int PageRecordSize()
{
    TDynamicTerrain* t = Terrain();
    // The 0 without a terrain matters to the receiver, which refuses any record size that leaves
    // no room for samples after the 4-byte index.
    return t ? 4 + t->GetPageBytes() : 0;
}

// The synchronised object of the local player's figure, or null.
TSyncObject* LocalBody()
{
    TGameRecord<kFPPlayerClassId>* record = gGameLogicManager ? gGameLogicManager->pPlayer : nullptr;
    return record ? reinterpret_cast<TFPPlayer*>(record)->GetSyncObject() : nullptr;
}
}  // namespace

// Makes room for n bytes and returns the start of the data, or null when n is negative, above
// 0x3FFFFFFF or cannot be reserved. Growth adds half again, so 1000 bytes reserve 1500 and
// slightly larger messages in later frames need no new reservation. If the larger reservation
// falls short, exactly n is tried. Only the capacity changes, so callers keep track of the length
// in use themselves, and they take the returned pointer each time because growing may move the
// data.
uint8_t* __GrowBuffer(DArray<uint8_t, 0>& buffer, int64_t n)
{
    if (n < 0 || n > 0x3FFFFFFF)
        return nullptr;
    if (buffer.GetCapacity() < n)
    {
        const int64_t grown = n + n / 2;
        buffer.Reserve(int(grown > 0x3FFFFFFF ? n : grown));
        if (buffer.GetCapacity() < n)
            buffer.Reserve(int(n));
    }
    return buffer.GetCapacity() >= n ? buffer.GetData() : nullptr;
}

// ---------------------------------------------------------------------------
// Sending

void TMultiPlayerGameManager::OnClientSync()
{
    TMultiPlayerManager* m = gMultiPlayerManager;
    // A machine without an active session takes the host's path as well, whatever its player id.
    const bool host = m->localPlayerId == 0 || !m->IsActive();
    TSyncObject* vehicle = gMultiPlayerMachines->GetLocalVehicle();
    TSyncObject* body = LocalBody();
    TSyncObject* implement = vehicle ? gMultiPlayerMachines->GetAttachedImplement(vehicle) : nullptr;
    const TName vehicleName = vehicle ? vehicle->GetSyncName() : TName();
    const TName implementName = implement ? implement->GetSyncName() : TName();
    // The id indexes aPlayer, so an id outside the slots skips the local record. The message below
    // still carries the names.
    if (m->localPlayerId >= 0 && m->localPlayerId < kMultiPlayerSlots)
    {
        TMultiPlayerGamePlayer& self = aPlayer[m->localPlayerId];
        self.vehicleName = vehicleName;
        self.reservedName = TName();
        self.implementName = implementName;
    }

    // The records: a record counts when its object wrote one.
    syncRecords.SetSize(0);
    // The stream is reused every frame. Rewinding it makes the first record start at byte 0, where
    // the compression below begins reading.
    syncRecords.Seek(0, kSeekStart);
    TGameSyncContext context(&syncRecords);
    int32_t records = 0;
    auto write = [&](TSyncObject* object) {
        // An object may write nothing, so the position before and after decides: 120 then 168 adds
        // 1, 120 then 120 adds 0. The receiver loops by this count, so it has to match what is in
        // the stream.
        const int before = syncRecords.GetPosition();
        object->WriteSyncRecord(&context);
        records += syncRecords.GetPosition() != before;
    };
    if (host)
    {
        for (int i = 0; i < m->localObjects.GetCount(); ++i)
        {
            TSyncObject* object = m->localObjects[i];
            const TName syncClass = object->GetSyncClass();
            // These three classes are left to the loops below: player objects come from their own
            // list, and machines through the proxies, where idle ones are filtered out. Writing
            // them here too would send them twice and bypass that filter.
            if (syncClass != kVehicleClass && syncClass != kImplementClass && syncClass != kPlayerClass)
                write(object);
        }
        for (int i = 0; i < m->playerObjects.GetCount(); ++i)
            write(m->playerObjects[i]);
        // Parked machinery costs nothing: an uncontrolled proxy is sent only while its machine moves.
        for (TMachineProxies list : {TMachineProxies::kVehicles, TMachineProxies::kImplements})
        {
            const int count = gMultiPlayerMachines->GetProxyCount(list);
            for (int i = 0; i < count; ++i)
            {
                TSyncObject* proxy = gMultiPlayerMachines->GetProxy(list, i);
                // A null entry is a proxy without a synchronised object. A controlled machine is
                // sent even while it stands still; only one that is both uncontrolled and idle is
                // left out.
                if (proxy && !(proxy->IsUncontrolled() && gMultiPlayerMachines->IsProxyIdle(list, i)))
                    write(proxy);
            }
        }
    }
    else
        for (int i = 0; i < m->localObjects.GetCount(); ++i)
            write(m->localObjects[i]);

    // The message: the fixed part, then the compressed records when there are any.
    const int32_t length = syncRecords.GetSize();
    if (records > 0 && length > kSyncStreamLimit)
    {
        // Only the records are given up. The fixed part still goes out, so the receivers keep
        // learning the sender's vehicle, implement and object.
        LogError(kSyncMethod, "%d records of %d bytes: more than a message carries, sent without records", records, length);
        records = 0;
    }
    // compressBound gives the worst case, so the records can be compressed in one call without
    // running out of room. Without records the bound is 0 and the buffer holds just the head.
    const int64_t bound = records > 0 ? int64_t(compressBound(uLong(length))) : 0;
    uint8_t* buffer = __GrowBuffer(syncMessage, kSyncRecordsOffset + bound);
    if (!buffer)
    {
        // Returning here also skips the loop over the players at the end, so no terrain step runs
        // in this frame either.
        LogError(kSyncMethod, "no memory for a message of %d bytes: none sent", int(kSyncRecordsOffset + bound));
        return;
    }
    TSyncRecordsHead* message = reinterpret_cast<TSyncRecordsHead*>(buffer);
    // The buffer still holds the previous frame's message. Clearing the head leaves recordCount at
    // 0 unless the compression below succeeds.
    memset(static_cast<void*>(message), 0, sizeof(*message));
    TSyncMessage& head = message->head;
    head.id = uint16_t(host ? kClientSync : kServerSync);
    head.size = kSyncHeaderSize;
    head.playerId = m->localPlayerId;
    // Set when the local player sits in a vehicle that another machine controls.
    head.passenger = vehicle && vehicle->IsControlledRemotely() ? 1 : 0;
    head.vehicleName = vehicleName;
    head.implementName = implementName;
    // The player's own figure comes first, then the vehicle, and -1 stands for neither. The
    // receiver looks the object up by this index.
    head.playerObject = body ? body->GetSyncIndex() : (vehicle ? vehicle->GetSyncIndex() : -1);
    int size = kSyncHeaderSize;
    if (records > 0)
    {
        // Goes in as the room available and comes back as the bytes used.
        uint32_t packed = uint32_t(bound);
        const int status = CompressBuffer(syncRecords.GetPointer(0), uint32_t(length), buffer + kSyncRecordsOffset,
                                          &packed);
        if (status != Z_STREAM_END)
            LogError(kSyncMethod, "%d bytes of records not compressed (%d): sent without records", length, status);
        else
        {
            // The count, both lengths and the larger size are set together, only after the
            // compression succeeded. With 500 packed bytes the message is kSyncRecordsOffset + 500
            // long, and the receiver refuses records whose packet size differs from that sum by
            // even one byte.
            head.recordCount = records;
            message->length = length;
            message->packedLength = int32_t(packed);
            size = kSyncRecordsOffset + int(packed);
        }
    }

    if (!host)
    {
        head.Send(size, false);
        return;
    }
    // Slot 0 is the host itself. The same message goes to every active player, while the terrain
    // step depends on how far that player's own transfer has come.
    for (int i = 1; i < kMultiPlayerSlots; ++i)
    {
        TMultiPlayerGamePlayer& player = aPlayer[i];
        if (player.state != kPlayerActive)
            continue;
        head.SendToPeer(player.peerId, size, false);
        TerrainStep(player);
    }
}

// The position in the player's transfer stream marks what has been sent. At the end, or in a
// stream that is still empty (0 >= 0), there is nothing left to send and a new batch is looked
// for; otherwise the next chunk goes out.
void TMultiPlayerGameManager::TerrainStep(TMultiPlayerGamePlayer& player)
{
    // A batch packed in this frame goes out from the next one on.
    if (player.transfer.GetPosition() >= player.transfer.GetSize())
        _PackTerrainBatch(player);
    else
        _SendTerrainChunk(player);
}

// Collects all pages that hold changes into one batch in the player's transfer stream: the plain
// length, the packed length, then the compressed page records. _ApplyTerrainBatch reads the same
// layout at the other end.
void TMultiPlayerGameManager::_PackTerrainBatch(TMultiPlayerGamePlayer& player)
{
    TDynamicTerrain* terrain = Terrain();
    const int count = PageCount();
    // While nothing has been packed, terrainNext stays 0 and the total is counted afresh on each
    // attempt, because more pages may have changed since the last one.
    if (player.terrainNext == 0)
    {
        player.terrainTotal = 0;
        for (int i = 0; i < count; ++i)
            player.terrainTotal += (PageFlags(i) & kPageHoldsChanges) != 0;
    }
    // Reached once a batch was prepared for this player, and also when no terrain is loaded: the
    // count is then 0, so the null terrain pointer is not used below.
    if (player.terrainNext >= count)
        return;
    terrainPages.SetSize(0);
    terrainPages.Seek(0, kSeekStart);
    int32_t batch = 0;
    for (int i = player.terrainNext; i < count; ++i)
    {
        if (!(PageFlags(i) & kPageHoldsChanges))
            continue;
        LogMessage(kSyncMethod, "preparing index %d", i);
        // Only a page that was written counts.
        if (terrain->WritePage(i, &terrainPages) == 0)
        {
            ++batch;
            ++player.terrainSent;
        }
    }
    // Nothing to send yet: the table is looked at again next frame, so that ground worked after the
    // player joined still goes out once. Once a batch is packed, its pages are not visited again.
    const int32_t length = terrainPages.GetSize();
    if (length == 0)
        return;
    // Set before the compression, so a batch that fails below is dropped for good instead of being
    // prepared and logged again every frame.
    player.terrainNext = count;
    const int64_t bound = int64_t(compressBound(uLong(length)));
    // Pages over the limit leave the pointer null without reserving anything, and the status then
    // becomes Z_MEM_ERROR, so all failures meet in the one check below. The 8 added there are the
    // two lengths in front of the packed bytes.
    uint8_t* packed = length <= kTerrainPagesLimit ? __GrowBuffer(terrainPacked, bound) : nullptr;
    uint32_t packedLength = uint32_t(bound);
    const int status = packed ? CompressBuffer(terrainPages.GetPointer(0), uint32_t(length), packed, &packedLength)
                              : Z_MEM_ERROR;
    if (status != Z_STREAM_END || 8 + int64_t(packedLength) > kTerrainBatchLimit)
    {
        LogError(kSyncMethod, "player %d: %d pages of %d bytes not packed (%d): the batch is dropped", player.id, batch,
                 length, status);
        return;
    }
    // Kept for the whole transfer, since each chunk repeats the batch's page count.
    player.terrainBatch = batch;
    TMemoryStream& transfer = player.transfer;
    transfer.SetSize(0);
    transfer.Seek(0, kSeekStart);
    const int32_t lengths[2] = {length, int32_t(packedLength)};
    if (transfer.Write(lengths, int(sizeof(lengths))) != int(sizeof(lengths)) ||
        transfer.Write(packed, int(packedLength)) != int(packedLength))
    {
        LogError(kSyncMethod, "player %d: no memory for a batch of %u bytes: the batch is dropped", player.id,
                 packedLength + 8);
        // Emptied so that TerrainStep does not send a batch that was written only in part.
        transfer.SetSize(0);
    }
    // Writing left the position at the end, which TerrainStep would take for a batch already sent.
    transfer.Seek(0, kSeekStart);
}

void TMultiPlayerGameManager::_SendTerrainChunk(TMultiPlayerGamePlayer& player)
{
    TMemoryStream& transfer = player.transfer;
    const int32_t at = transfer.GetPosition();
    const int32_t size = transfer.GetSize();
    // The last chunk carries what is left: a batch of two and a half times kTerrainChunkBytes goes
    // out as three chunks, in three frames.
    const int32_t n = size - at < kTerrainChunkBytes ? size - at : kTerrainChunkBytes;
    TClientTerrainSync* chunk = reinterpret_cast<TClientTerrainSync*>(terrainChunk);
    memset(static_cast<void*>(chunk), 0, sizeof(*chunk));
    chunk->id = kClientTerrainSync;
    chunk->size = kTerrainChunkHeaderSize;
    // Despite the field's name, this is the number of pages in the batch, not a player.
    chunk->playerId = player.terrainBatch;
    chunk->sent = player.terrainSent;
    chunk->pages = player.terrainTotal;
    chunk->offset = at;
    chunk->total = size;
    chunk->length = n;
    memcpy(terrainChunk + kTerrainChunkHeaderSize, transfer.GetPointer(at), size_t(n));
    chunk->SendToPeer(player.peerId, kTerrainChunkHeaderSize + n, true);
    // This position is the only record of progress: it becomes the next chunk's offset and ends
    // the transfer when it reaches the size.
    transfer.Seek(n, kSeekCurrent);
}

// ---------------------------------------------------------------------------
// Receiving

int TMultiPlayerGameManager::ReceiveSync(TNetworkMessage* packet, bool fromHost)
{
    const char* method = fromHost ? "TClientSync::Process" : "TServerSync::Process";
    TMultiPlayerManager* m = gMultiPlayerManager;
    TSyncMessage head;
    memcpy(static_cast<void*>(&head), packet->data, sizeof(head));
    const int sender = head.playerId;
    // The sender indexes aPlayer below, so it must name a known player first. A message from the
    // host about the local player is turned away, which keeps the local record as OnClientSync set
    // it.
    if (!m->GetPlayer(uint32_t(sender)) || (fromHost && sender == m->localPlayerId))
        return 1;
    TMultiPlayerGamePlayer& record = aPlayer[sender];
    // The player's record is updated before the object records are examined, so these values stay
    // even when the records are refused.
    record.object = m->FindSyncObject(head.playerObject);
    record.vehicleName = head.vehicleName;
    record.reservedName = head.reservedName;
    record.implementName = head.implementName;
    if (fromHost)
        record.passenger = head.passenger;
    if (head.recordCount <= 0)
        return 0;
    // A client takes object records only from player 0, and a client's records are taken only on a
    // hosting machine. Otherwise the message ends here as handled, with its fixed part already
    // stored.
    if (fromHost ? m->localPlayerId != 0 && sender != 0 : !m->IsHosting())
        return 0;

    // The records arrive whole or not at all: their compressed bytes fill the packet, their length
    // is within the limit, and they inflate to exactly that length.
    const int32_t length = packet->size >= uint32_t(kSyncRecordsOffset) ? ReadInt(packet->data + 36) : 0;
    // The lengths are read only when the packet is long enough to contain them. A shorter one
    // gives -1, which the next test refuses.
    const int32_t packed = packet->size >= uint32_t(kSyncRecordsOffset) ? ReadInt(packet->data + 40) : -1;
    if (packed <= 0 || int64_t(kSyncRecordsOffset) + packed != int64_t(packet->size))
    {
        LogError(method, "playerid=%d: %u bytes do not hold %d records", sender, packet->size, head.recordCount);
        return 1;
    }
    // The length is the sender's claim, so it is checked before any memory is reserved for it.
    if (length <= 0 || length > kSyncStreamLimit)
    {
        LogError(method, "playerid=%d: records of %d bytes refused", sender, length);
        return 1;
    }
    uint8_t* records = __GrowBuffer(syncInflated, length);
    // Goes in as the room available and comes back as the bytes inflated. Both the final status
    // and the exact count are tested, so a stream that ends early is refused as well.
    uint32_t produced = uint32_t(length);
    if (!records || DecompressBuffer(packet->data + kSyncRecordsOffset, uint32_t(packed), records, &produced) !=
                        Z_STREAM_END ||
        produced != uint32_t(length))
    {
        LogError(method, "playerid=%d: damaged records", sender);
        return 1;
    }
    TMemoryStream stream;
    stream.OpenBuffer(records, length);
    // The loop below stops at the announced count or at the end of the inflated bytes, whichever
    // comes first, so a count set too high does not start a record past the end.
    TGameSyncContext context(&stream);
    // A client changes only the objects it controls.
    for (int32_t i = 0; i < head.recordCount && stream.GetPosition() < stream.GetSize(); ++i)
        if (fromHost)
            TSyncObject::ReadSyncRecord(&context);
        else
            TSyncObject::ReadSyncRecordOf(&context, sender);
    return 0;
}

int TClientSync::Process(TNetworkMessage* packet)
{
    return gMultiPlayerGameManager->ReceiveSync(packet, true);
}

int TServerSync::Process(TNetworkMessage* packet)
{
    return gMultiPlayerGameManager->ReceiveSync(packet, false);
}

// Rebuilds a batch from its chunks, which must arrive in order and without gaps, and applies it
// when the last one is in. Returns 0 for a chunk taken, 1 for one refused; the last chunk returns
// the result of applying the batch.
int TMultiPlayerGameManager::ReceiveTerrainChunk(TNetworkMessage* packet)
{
    const char* method = "TClientTerrainSync::Process";
    TMultiPlayerManager* m = gMultiPlayerManager;
    if (!m->IsActive() || m->localPlayerId < 0 || m->localPlayerId >= kMultiPlayerSlots)
        return 1;
    // The host uses a player's transfer stream for sending; here the local player's own one
    // collects what arrives, its position being the number of bytes received so far.
    TMultiPlayerGamePlayer& self = aPlayer[m->localPlayerId];
    TClientTerrainSync chunk;
    memcpy(static_cast<void*>(&chunk), packet->data, sizeof(chunk));
    TMemoryStream& transfer = self.transfer;
    const int32_t pages = chunk.GetBatchCount();
    const char* fault = nullptr;
    if (chunk.length <= 0 || int64_t(kTerrainChunkHeaderSize) + chunk.length != int64_t(packet->size))
        fault = "its length is not the packet's";
    else if (chunk.offset == 0)
    {
        // A batch begins: it holds pages of this terrain, at most every page once.
        const int64_t recordSize = PageRecordSize();
        // Three pages with 1024 sample bytes each make 3 * 1028 = 3084. The product is formed in
        // 64 bits, so a huge page count cannot wrap round to a small length.
        const int64_t pagesLength = int64_t(pages) * recordSize;
        // Without a terrain PageCount is 0, so any positive count is refused here.
        if (pages <= 0 || pages > PageCount() || recordSize <= 4 ||
            pagesLength > kTerrainPagesLimit)
            fault = "not pages of this terrain";
        else if (chunk.total <= 8 || chunk.total > kTerrainBatchLimit || chunk.total > 8 + PackedBound(pagesLength))
            fault = "a batch length out of range";
        else
        {
            // The stream takes the whole batch's size at once and the chunks then fill it from the
            // start. A chunk with offset 0 therefore also discards a batch left unfinished. The
            // size is read back afterwards to see whether the memory was there.
            transfer.SetSize(chunk.total);
            transfer.Seek(0, kSeekStart);
            self.terrainBatch = pages;
            if (transfer.GetSize() != chunk.total)
                fault = "no memory for the batch";
        }
    }
    else if (chunk.total != transfer.GetSize() || chunk.offset != transfer.GetPosition())
        fault = "not the next chunk of the batch";
    else if (pages != self.terrainBatch)
        // Only the first chunk's count was checked against the terrain.
        fault = "a page count other than the batch's";
    // Applies to first and later chunks alike. In a batch of 1000 bytes a chunk at 900 may carry
    // 100 bytes but not 101. The 64-bit sum cannot wrap.
    if (!fault && int64_t(chunk.offset) + chunk.length > chunk.total)
        fault = "past the end of the batch";
    if (fault)
    {
        LogError(method, "chunk of %d bytes at %d of %d refused: %s", chunk.length, chunk.offset, chunk.total, fault);
        return 1;
    }
    // The progress figures are taken only from a chunk that passed all checks.
    self.terrainSent = chunk.sent;
    self.terrainTotal = chunk.pages;
    // Writing moves the position on to the offset the next chunk must have.
    transfer.Write(packet->data + kTerrainChunkHeaderSize, chunk.length);
    if (chunk.offset + chunk.length < chunk.total)
        return 0;
    return _ApplyTerrainBatch(transfer, self.terrainBatch);
}

int TMultiPlayerGameManager::_ApplyTerrainBatch(TMemoryStream& batch, int32_t pages)
{
    const char* method = "TClientTerrainSync::Process";
    TDynamicTerrain* terrain = Terrain();
    const uint8_t* data = batch.GetPointer(0);
    const int32_t total = batch.GetSize();
    // Reading both lengths needs at least 8 bytes, which holds because the first chunk is refused
    // unless the batch is longer than that.
    const int32_t length = ReadInt(data);
    const int32_t packed = ReadInt(data + 4);
    const int64_t recordSize = PageRecordSize();
    // The size is compared with the terrain again, since the one loaded now need not be the one
    // the first chunk was checked against. A batch of 508 bytes must state 500 packed bytes.
    if (!terrain || int64_t(packed) + 8 != total || int64_t(length) != int64_t(pages) * recordSize)
    {
        LogError(method, "a batch of %d bytes does not hold %d pages of %d bytes", total, pages, int(recordSize));
        return 1;
    }
    uint8_t* records = __GrowBuffer(terrainInflated, length);
    uint32_t produced = uint32_t(length);
    if (!records || DecompressBuffer(data + 8, uint32_t(packed), records, &produced) != Z_STREAM_END ||
        produced != uint32_t(length))
    {
        LogError(method, "a damaged batch of %d pages", pages);
        return 1;
    }
    // Every record names a page of the table (and has the page's size, the lengths checked above)
    // before any page is replaced.
    const int count = PageCount();
    for (int32_t i = 0; i < pages; ++i)
    {
        // As an unsigned number a negative index becomes very large (-1 turns into 4294967295), so
        // the single comparison below refuses both ends of the range.
        const uint32_t index = uint32_t(ReadInt(records + i * recordSize));
        if (index >= uint32_t(count))
        {
            LogError(method, "a batch naming page %u of %d refused", index, count);
            return 1;
        }
    }
    TMemoryStream stream;
    stream.OpenBuffer(records, length);
    for (int32_t i = 0; i < pages; ++i)
    {
        // Each record is sought by its own start, so it does not matter how far ReadPage moved the
        // stream: with 1028-byte records, record 2 starts at 2056.
        stream.Seek(int(i * recordSize), kSeekStart);
        terrain->ReadPage(&stream);
    }
    return 0;
}

int TClientTerrainSync::Process(TNetworkMessage* packet)
{
    return gMultiPlayerGameManager->ReceiveTerrainChunk(packet);
}
