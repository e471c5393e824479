#pragma once
// Render queries of the render device layer and the device manager's fixed pool of them.

#include <cstdint>

#include "engine/render/device.h"
#include "gfx/gfx.h"

enum
{
    kRenderQueryPoolSize = 256,
    kRenderQueryFreeSlot = static_cast<int32_t>(0xDEADBEEF),
    kRenderQueryMaxPolls = 1000,
};

class TDxRenderQuery : public TRenderQuery
{
public:
    TDxRenderQuery();
    ~TDxRenderQuery() override;

    int GetType() override { return type; }
    int NeedsBegin() override { return needsBegin; }
    int IsCreated() override { return query != nullptr; }
    void Begin() override;
    // -1 for a query that needs a begin and has no device query yet.
    int End() override;
    int GetDataSize() override;
    // 0 answered, 1 not ready (no wait), 2 the device query was (re)created, 4 no answer after 1000 polls.
    int GetData(void* buffer, uint32_t size, int wait) override;

    void __SetType(int queryType);
    void __Create();
    // Releases the device query; the next use creates it again.
    void ReleaseDeviceQuery();

public:
    int32_t type;
    gfx::Query* query;
    int32_t state;
    int32_t needsBegin;
};

// The pool: slots are reused, at most 256 queries at a time.
class TDxRenderQueryPool
{
public:
    TDxRenderQueryPool();
    ~TDxRenderQueryPool();

    TDxRenderQuery* Create(int queryType, int creationMode);
    // Queries that are not in the pool are ignored.
    void Release(TRenderQuery* query);
    // Every active query releases its device query.
    void ReleaseDeviceQueries();
    int GetActiveCount() const { return activeCount; }
    TDxRenderQuery* GetSlot(int index) { return reinterpret_cast<TDxRenderQuery*>(storage[index]); }

public:
    int32_t highWater;
    alignas(TDxRenderQuery) unsigned char storage[kRenderQueryPoolSize][sizeof(TDxRenderQuery)];
    int32_t freeCount;
    int32_t freeSlots[kRenderQueryPoolSize];
    int32_t activeCount;
    int32_t activeSlots[kRenderQueryPoolSize];
    int32_t position[kRenderQueryPoolSize];
};

// The device the queries are created on (null while none exists).
gfx::Device* __GetDxDevice();
