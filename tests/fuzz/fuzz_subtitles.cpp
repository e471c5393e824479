// A movie's subtitle file in the SubRip form, read as the movie control reads it, and looked up
// across its times.
#include "farm/gamelogic/movies/subtitles.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    TSubtitleList list;
    list.Load(FuzzWriteFile("movie.en.srt", data, size).c_str());
    for (const TSubtitle& entry : list.entries)
    {
        list.Find(entry.start);
        list.Find(entry.end);
    }
    return 0;
}
