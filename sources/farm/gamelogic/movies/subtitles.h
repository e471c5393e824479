#pragma once
// Subtitles of a movie, read from a text file in the SubRip form beside it (code page 1252, lines
// ending at CR LF): blocks of a number line, a times line "00:01:02,500 --> 00:01:04,000" and text
// lines, separated by an empty line. Find gives the text to show at a time of the movie.

#include <cstdint>
#include <string>
#include <vector>

enum
{
    kSubtitleFileLimit = 4 * 1024 * 1024,  // larger files are refused
    kSubtitleLineLimit = 512,              // longer text lines add nothing
    kSubtitleTextLength = 255,             // characters kept of a text line
};

struct TSubtitle
{
    float start;  // seconds
    float end;
    std::u16string text;
};

class TSubtitleList
{
public:
    // Empties the list and reads a file: 0, or 1 when it cannot be opened or is over 4 MiB.
    int Load(const char* path);
    // Empties the list and reads a text of that many bytes.
    void Parse(const char* text, int size);
    // The text at a time: the first entry that ends after it, when it has started; else null.
    const char16_t* Find(float seconds) const;
    void Clear() { entries.clear(); }

    std::vector<TSubtitle> entries;
    // The end times never fall in file order: Find searches by halves.
    bool ordered = true;
};
