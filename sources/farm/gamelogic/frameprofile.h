#pragma once
// The game frame's profile table: per step label, the number of calls and the accumulated
// milliseconds.

#include <cstdint>
#include <cstring>

#include "core/system/timer.h"

struct TFrameProfileEntry
{
    const char* label;
    uint32_t calls;
    double milliseconds;
};

class TFrameProfile
{
public:
    enum
    {
        kMaxEntries = 32,
    };

    // The entry of a label (labels are compared by text; the same literal is found at once).
    TFrameProfileEntry* Find(const char* label)
    {
        for (int i = 0; i < count; ++i)
            if (entries[i].label == label)
                return &entries[i];
        for (int i = 0; i < count; ++i)
            if (strcmp(entries[i].label, label) == 0)
                return &entries[i];
        if (count >= kMaxEntries)
            return nullptr;
        entries[count] = {label, 0, 0.0};
        return &entries[count++];
    }
    const TFrameProfileEntry* Get(const char* label) const
    {
        for (int i = 0; i < count; ++i)
            if (strcmp(entries[i].label, label) == 0)
                return &entries[i];
        return nullptr;
    }
    void Clear() { count = 0; }

public:
    TFrameProfileEntry entries[kMaxEntries];
    int32_t count = 0;
};

// Times the enclosing block under a label.
class TFrameProfileScope
{
public:
    TFrameProfileScope(TFrameProfile& profile, const char* label)
        : entry(profile.Find(label)), start(TCycleTimer::ReadTimeStamp())
    {
    }
    ~TFrameProfileScope()
    {
        if (!entry)
            return;
        uint64_t cycles = TCycleTimer::ReadTimeStamp() - start;
        entry->calls += 1;
        entry->milliseconds += double(cycles) / TCycleTimer::GetCyclesPerMillisecond();
    }

private:
    TFrameProfileEntry* entry;
    uint64_t start;
};
