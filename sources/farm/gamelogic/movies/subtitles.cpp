/*
 * Turns SubRip text into timed entries and looks up the one to show. Load reads the whole file
 * into memory and hands it to Parse, which fills the list and records whether the end times ever
 * fall. Find picks its search by that flag, so code that edits the entries directly must keep the
 * flag true to them.
 */
#include "farm/gamelogic/movies/subtitles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/system/text.h"

namespace
{
// Reads "%02d:%02d:%02d,%03d --> %02d:%02d:%02d,%03d"; the fields that do not match stay 0.
void ReadTimes(const char* line, size_t length, TSubtitle* entry)
{
    // The line is not zero-terminated where it ends, so sscanf works on a copy that is.
    std::string text(line, length);
    int f[8] = {};
    std::sscanf(text.c_str(), "%02d:%02d:%02d,%03d --> %02d:%02d:%02d,%03d", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5],
                &f[6], &f[7]);
    // For example 00:01:02,500 gives 2 + 60 + 0 + 0.5 = 62.5 seconds.
    entry->start = float(f[2]) + 60.0f * float(f[1]) + 3600.0f * float(f[0]) + 0.001f * float(f[3]);
    entry->end = float(f[6]) + 60.0f * float(f[5]) + 3600.0f * float(f[4]) + 0.001f * float(f[7]);
}
}  // namespace

void TSubtitleList::Parse(const char* text, int size)
{
    entries.clear();
    ordered = true;
    // Line index within a block: 0 is the number line, which is ignored, 1 the times, 2 onwards
    // the text.
    int k = 0;
    int position = 0;
    while (position < size)
    {
        // A line ends at CR LF or at the end of the text; a lone LF stays inside it.
        int end = position;
        while (end < size && !(text[end] == '\r' && end + 1 < size && text[end + 1] == '\n') && text[end])
            ++end;
        const char* line = text + position;
        const int length = end - position;
        if (k == 1)
        {
            entries.push_back(TSubtitle{0.0f, 0.0f, std::u16string()});
            ReadTimes(line, size_t(length), &entries.back());
            if (entries.size() > 1 && entries[entries.size() - 2].end > entries.back().end)
                ordered = false;
        }
        else if (k >= 2)
        {
            // The ++k below turns -1 into 0, so the next line starts a new block.
            if (length == 0)
                k = -1;
            else if (length < kSubtitleLineLimit && !entries.empty())
            {
                char16_t wide[kSubtitleTextLength + 1];
                __Cp1252ToUtf16(wide, kSubtitleTextLength + 1, line, length);
                std::u16string& target = entries.back().text;
                if (!target.empty())
                    target += u'\n';
                target += wide;
            }
        }
        ++k;
        if (end >= size || !text[end])
            break;
        position = end + 2;
    }
}

int TSubtitleList::Load(const char* path)
{
    // Cleared before opening, so a failed load leaves no entries of an earlier file.
    entries.clear();
    FILE* file = path && *path ? std::fopen(path, "rb") : nullptr;
    if (!file)
        return 1;
    std::string data;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
    {
        data.append(buffer, n);
        if (data.size() > size_t(kSubtitleFileLimit))
        {
            std::fclose(file);
            return 1;
        }
    }
    std::fclose(file);
    Parse(data.data(), int(data.size()));
    return 0;
}

const char16_t* TSubtitleList::Find(float seconds) const
{
    const TSubtitle* found = nullptr;
    if (ordered)
    {
        // With entries 1 to 3 and 4 to 6, time 3 finds the second, since 3 < 3 fails; it starts
        // later, so the result is null until 4.
        auto at = std::upper_bound(entries.begin(), entries.end(), seconds,
                                   [](float time, const TSubtitle& entry) { return time < entry.end; });
        found = at != entries.end() ? &*at : nullptr;
    }
    else
        for (const TSubtitle& entry : entries)
            if (entry.end > seconds)
            {
                found = &entry;
                break;
            }
    // Points into the entry's own string, so it is good only until the list changes.
    return found && found->start <= seconds ? found->text.c_str() : nullptr;
}
