#pragma once
// The dynamic terrain's page table as the multiplayer terrain transfer reads and fills it: the
// entries with their flags, and one page record written or read at a time (the page's 32-bit
// index, then its block of samples). The terrain installs its own object in gTerrainPageTable;
// until it does, the default has no pages and refuses every record it is given (logged).

#include <cstdint>

class TStream;

enum : uint32_t
{
    kTerrainPageLoaded = 0x2,
    // Bits 2 and 3: the page holds changes.
    kTerrainPageChanged = 0xC,
};

class TTerrainPageTable
{
public:
    virtual ~TTerrainPageTable() {}
    // The number of page-table entries (0 without a terrain).
    virtual int GetPageCount() { return 0; }
    // The flags of entry `index` (0 .. count - 1).
    virtual uint32_t GetPageFlags(int index) { return 0; }
    // The bytes of one page record: the 4-byte index and the page's sample block.
    virtual int GetPageRecordSize() { return 0; }
    // TDynamicTerrain::WritePage: the record of a page that holds changes appended to the stream;
    // 0 written, 1 nothing written.
    virtual int WritePage(int index, TStream* stream);
    // TDynamicTerrain::ReadPage: one record read from the stream, the page loaded when it is not,
    // marked as holding changes and its samples replaced; 0 applied, 1 refused.
    virtual int ReadPage(TStream* stream);
};

// The terrain's page table in use (never null).
extern TTerrainPageTable* gTerrainPageTable;
