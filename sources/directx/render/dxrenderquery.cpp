/*
 * Wraps device queries in objects that create the device query on demand, and keeps those objects
 * in a fixed pool. A query is issued by Begin and End, then read with GetData, which can poll or
 * wait. The pool constructs queries in its own storage and tracks live slots in a dense list, with
 * position mapping each slot back to its place there. Device queries can be dropped while their
 * wrapper objects stay alive.
 */
#include "directx/render/dxrenderquery.h"

#include <new>

#include "core/system/fatal.h"
#include "core/system/sysinfo.h"

TDxRenderQuery::TDxRenderQuery() : type(0), query(nullptr), state(0), needsBegin(1) {}

TDxRenderQuery::~TDxRenderQuery()
{
    ReleaseDeviceQuery();
}

void TDxRenderQuery::__SetType(int queryType)
{
    if (queryType > 13 || queryType == 1 || queryType < 0)
        __Abort("TDxRenderQuery::__SetType", "sources/directx/render/dxrenderquery", 40, "invalid query type");
    type = queryType;
    needsBegin = (queryType == 0 || queryType == 2 || queryType == 3 || queryType == 5 || queryType == 7) ? 0 : 1;
    // A device query is made for one type, so the old one goes and the next __Create uses the new
    // type.
    ReleaseDeviceQuery();
}

void TDxRenderQuery::__Create()
{
    if (query)
        return;
    if (type > 13 || type == 1 || type < 0)
        __Abort("TDxRenderQuery::__Create", "sources/directx/render/dxrenderquery", 76, "invalid query type");
    gfx::Device* device = __GetDxDevice();
    if (device)
        device->CreateQuery(static_cast<gfx::QueryKind>(type), &query);
    state = 0;
}

void TDxRenderQuery::ReleaseDeviceQuery()
{
    if (query)
        query->Release();
    query = nullptr;
    state = 0;
}

void TDxRenderQuery::Begin()
{
    __Create();
    if (query)
        query->Issue(true);
    state = 1;
}

int TDxRenderQuery::End()
{
    if (!query)
    {
        // Without a begin there is no interval to end; the other types can be created here and
        // issued directly.
        if (needsBegin)
            return -1;
        __Create();
    }
    if (query)
        query->Issue(false);
    state = 2;
    return 0;
}

int TDxRenderQuery::GetDataSize()
{
    return query ? static_cast<int>(query->DataSize()) : -1;
}

int TDxRenderQuery::GetData(void* buffer, uint32_t size, int wait)
{
    if (!query)
    {
        // A fresh query has had no End yet, so 2 is returned instead of data.
        __Create();
        return 2;
    }
    int notReady = 0;
    for (int poll = 0; poll < kRenderQueryMaxPolls; ++poll)
    {
        gfx::Result r = query->GetData(buffer, size, wait ? static_cast<uint32_t>(gfx::QueryFlush) : 0u);
        if (r == gfx::Result::Ok)
        {
            state = 0;
            return 0;
        }
        if (!wait)
            return 1;
        // Every 256th still-drawing answer yields the thread; the poll limit ends the wait with 4.
        if (r == gfx::Result::WasStillDrawing && (++notReady & 255) == 0)
            __Sleep(0.0f);
    }
    return 4;
}

// ---------------------------------------------------------------------------
// Pool

TDxRenderQueryPool::TDxRenderQueryPool() : highWater(0), freeCount(0), activeCount(0)
{
    for (int i = 0; i < kRenderQueryPoolSize; ++i)
        position[i] = kRenderQueryFreeSlot;
}

TDxRenderQueryPool::~TDxRenderQueryPool()
{
    while (activeCount > 0)
        Release(GetSlot(activeSlots[activeCount - 1]));
}

TDxRenderQuery* TDxRenderQueryPool::Create(int queryType, int creationMode)
{
    int slot;
    if (freeCount > 0)
        slot = freeSlots[--freeCount];
    else
    {
        // A full pool has no free slot to give: a fatal error, as for every fixed array of the engine.
        if (highWater >= kRenderQueryPoolSize)
            __Abort("TDxDeviceManager::CreateRenderQuery", __FILE__, __LINE__, "count too big");
        slot = highWater++;
    }
    position[slot] = activeCount;
    activeSlots[activeCount++] = slot;
    TDxRenderQuery* query = ::new (storage[slot]) TDxRenderQuery();
    query->__SetType(queryType);
    // Positive creates now, zero defers, and negative creates now only for types that need no
    // Begin.
    if (creationMode > 0 || (creationMode < 0 && !query->NeedsBegin()))
        query->__Create();
    return query;
}

void TDxRenderQueryPool::Release(TRenderQuery* query)
{
    for (int slot = 0; slot < highWater; ++slot)
    {
        // Unknown pointers and slots already free are ignored, so a second release cannot list a
        // slot twice.
        if (GetSlot(slot) != query || position[slot] == kRenderQueryFreeSlot)
            continue;
        freeSlots[freeCount++] = slot;
        GetSlot(slot)->~TDxRenderQuery();
        const int at = position[slot];
        const int last = activeSlots[--activeCount];
        // The last live slot fills the gap: with 0, 1, 2 live, releasing 0 leaves 2, 1 and
        // position[2] = 0. Marking the slot free must come last, because last may be this same
        // slot.
        activeSlots[at] = last;
        position[last] = at;
        position[slot] = kRenderQueryFreeSlot;
        return;
    }
}

void TDxRenderQueryPool::ReleaseDeviceQueries()
{
    for (int i = 0; i < activeCount; ++i)
        GetSlot(activeSlots[i])->ReleaseDeviceQuery();
}
