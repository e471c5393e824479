/*
 * Turns the movie and tutorial list entries of a manifest into files: movies made by moviegen,
 * with subtitles and tutorial lists as CRLF text beside them. Parsed entries live in a file-wide
 * map keyed by the manifest's address, which the readers fill and the later steps look up again.
 * The order is ResetMovieEntries, ReadMovieKind, CheckMovieReferences once reading is over, then
 * WriteMovies and PlaceMovies. Files derives the list of outputs anew for writing, renaming and
 * discarding, so these agree on the paths only while the entries and the output path stay
 * unchanged.
 */
#include "movie.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

#include "moviegen/moviegen.h"
#include "tablereader.h"

// Must name the same kinds that ReadMovieKind compares against.
const char* const kMovieKinds = "movie, tutorial_movies";

namespace
{
struct TSubtitleEntry
{
    int line = 0;
    std::string language;
    // Seconds; ReadMovies reports an error unless 0 <= start < end < 360000.
    float start = 0.0f, end = 0.0f;
    std::string text;  // in the system code page; lines joined by LF
};

struct TMovieEntry
{
    int line = 0;
    // Becomes the file name's stem, and is what a tutorial entry's 'movie' refers to.
    std::string name;
    moviegen::TMovieRecipe recipe;
    // May mix languages in any order; Files sorts them out into one file per language.
    std::vector<TSubtitleEntry> subtitles;
};

// One pair of lines of a tutorial list: the movie (empty: a heading without movie) and its title.
struct TTutorialLine
{
    int line = 0;
    // A movie entry's name, without folder or extension.
    std::string movie;
    bool heading = false;
    std::string title;  // in the system code page
};

struct TTutorialList
{
    int line = 0;
    std::string language;
    std::vector<TTutorialLine> lines;
};

// The tutorial menu shows at most 15 entries with titles of at most 31 characters.
constexpr size_t kTutorialEntries = 15;
constexpr size_t kTutorialTitle = 31;

struct TMovieFiles
{
    std::vector<TMovieEntry> movies;
    std::vector<TTutorialList> tutorials;
};

// The key is the manifest's address, not its content: a copied manifest starts without entries,
// and a new one at a reused address finds the old ones until ResetMovieEntries clears them.
std::map<const TManifest*, TMovieFiles> sMovieEntries;

std::vector<TMovieEntry>& MovieEntries(const TManifest& m)
{
    return sMovieEntries[&m].movies;
}

std::vector<TTutorialList>& Tutorials(const TManifest& m)
{
    return sMovieEntries[&m].tutorials;
}

// UTF-8 text in the game's system code page (Windows-1252): ASCII and the Latin-1 letters; false when
// the text holds a character beyond them, a control character or broken UTF-8.
bool ToSystemCodePage(const std::string& utf8, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < utf8.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // LF is refused here too, so text of several lines has to be split before it is converted.
        if (c >= 0x20 && c < 0x7F)
            out->push_back(char(c));
        else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80)
        {
            // The lead byte's low bits and the second byte's six bits make the code, which equals
            // the Windows-1252 byte from 0xA0 up: C3 A9 gives (3 << 6) | 0x29 = 0xE9. The ++i
            // consumes the second byte.
            const unsigned code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
            // Codes 0x80..0x9F are control characters in Unicode, while Windows-1252 has other
            // characters at those bytes.
            if (code < 0xA0)
                return false;
            out->push_back(char(code));
        }
        else
            return false;
    }
    return true;
}

// A file name of its own folder: no separators, no leading point.
bool SafeName(const std::string& name)
{
    if (name.empty() || name[0] == '.' || name.size() > 64)
        return false;
    // The cast matters: isalnum is undefined for a negative char, which a byte of a UTF-8 sequence
    // can be.
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'))
            return false;
    return true;
}

// The data root's movies folder.
std::string MovieFolder(const std::string& output)
{
    // With no '/' in output, find_last_of gives npos and npos + 1 wraps to 0, so the result is the
    // relative "movies/".
    return output.substr(0, output.find_last_of('/') + 1) + "movies/";
}

std::string MoviePath(const std::string& output, const std::string& name)
{
    return MovieFolder(output) + name + ".ogv";
}

// The files the movie entries write beside the repository: each movie, its subtitles per language and
// the tutorial lists, each with its bytes (filled by Contents).
struct TMovieFile
{
    // Set for a movie, whose bytes are generated from its recipe; null for a file whose content is
    // text. It points into the stored entries, so they must not change while the list is in use.
    const TMovieEntry* movie = nullptr;
    std::string path;
    int line = 0;
    // The start of the error message when this file fails.
    std::string what;
    std::string text;
};

// Builds one language's SubRip text. Cues are numbered from 1 within that language and keep the
// manifest's order; they are not sorted by time.
std::string SubtitleText(const std::vector<TSubtitleEntry>& subtitles, const std::string& language)
{
    std::string text;
    int number = 0;
    auto time = [](float seconds) {
        // Rounding to whole milliseconds comes before the split into fields, so a carry reaches
        // the seconds: 3661.5 gives 3661500 and prints as 01:01:01,500.
        const long ms = std::lround(double(seconds) * 1000.0);
        char t[32];
        std::snprintf(t, sizeof(t), "%02ld:%02ld:%02ld,%03ld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
        return std::string(t);
    };
    for (const TSubtitleEntry& s : subtitles)
    {
        if (s.language != language)
            continue;
        text += std::to_string(++number) + "\r\n" + time(s.start) + " --> " + time(s.end) + "\r\n";
        // The <= lets the last line through, and even an empty text as one empty line. For "a\nb"
        // the positions are 0 and 2, then 4 ends the loop.
        for (size_t at = 0; at <= s.text.size();)
        {
            const size_t end = std::min(s.text.find('\n', at), s.text.size());
            text += s.text.substr(at, end - at) + "\r\n";
            at = end + 1;
        }
        // The blank line ends the cue in SubRip, which is why ReadMovies reports empty lines
        // inside a subtitle text.
        text += "\r\n";
    }
    return text;
}

std::string TutorialText(const TTutorialList& list)
{
    std::string text;
    for (const TTutorialLine& l : list.lines)
    {
        // The first line of the pair: "$(group)" without a movie, "$movies/intro.ogv" for a
        // heading with movie 'intro', "movies/intro.ogv" otherwise.
        const std::string movie = l.movie.empty() ? "$(group)" : (l.heading ? "$" : "") + ("movies/" + l.movie + ".ogv");
        text += movie + "\r\n" + l.title + "\r\n";
    }
    return text;
}

// Lists a movie, then its subtitle files, then the tutorial lists last. An error in a subtitle
// file is reported at its movie's line.
std::vector<TMovieFile> Files(const TManifest& m, const std::string& output)
{
    std::vector<TMovieFile> files;
    for (const TMovieEntry& e : MovieEntries(m))
    {
        files.push_back({&e, MoviePath(output, e.name), e.line, "movie '" + e.name + "'", {}});
        // Languages in order of first appearance, without repeats, so two cues in one language
        // share a file.
        std::vector<std::string> languages;
        for (const TSubtitleEntry& s : e.subtitles)
            if (std::find(languages.begin(), languages.end(), s.language) == languages.end())
                languages.push_back(s.language);
        for (const std::string& language : languages)
            files.push_back({nullptr, MovieFolder(output) + e.name + "." + language + ".srt", e.line,
                             "movie '" + e.name + "'", SubtitleText(e.subtitles, language)});
    }
    for (const TTutorialList& list : Tutorials(m))
        files.push_back({nullptr, MovieFolder(output) + "tutorial." + list.language + ".txt", list.line,
                         "tutorial_movies '" + list.language + "'", TutorialText(list)});
    return files;
}

void ReadMovies(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "movie", m->file, errors))
    {
        TMovieEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "movie", m->file, e.line, errors);
        moviegen::TMovieRecipe& s = e.recipe;
        r.String("name", &e.name, true);
        // Starts from the recipe's defaults, as the integers below do, so a field left out keeps
        // its default.
        float size[2] = {float(s.width), float(s.height)};
        r.Numbers("size", size, 2);
        // Read as 64-bit values so that the range checks below see the manifest's number before it
        // is narrowed to int.
        int64_t rate = s.fpsNumerator, denominator = s.fpsDenominator, frames = s.frames, channels = s.channels,
                sampleRate = s.rate, quality = s.quality;
        r.Integer("frame_rate", &rate, false);
        r.Integer("frame_rate_denominator", &denominator, false);
        r.Integer("frames", &frames, true);
        std::string picture = "bars";
        r.String("picture", &picture, false);
        r.Bool("counter", &s.counter);
        r.Bool("video", &s.video);
        r.Bool("sound", &s.sound);
        r.Integer("channels", &channels, false);
        r.Integer("rate", &sampleRate, false);
        r.Number("tone", &s.tone);
        r.Number("volume", &s.amplitude);
        r.Integer("quality", &quality, false);
        if (const toml::node* subtitles = r.Field("subtitle", false))
            for (const toml::table* sub : Tables(*subtitles, "movie.subtitle", m->file, errors))
            {
                TSubtitleEntry t;
                t.line = LineOf(*sub);
                TTableReader sr(*sub, "movie.subtitle", m->file, t.line, errors);
                std::string text;
                sr.String("language", &t.language, true);
                // The single & makes both calls run even if the first returns false; && would skip
                // reading 'end'.
                const bool timed = sr.Number("start", &t.start) & sr.Number("end", &t.end);
                sr.String("text", &text, true);
                sr.Finish();
                if (!timed || t.start < 0.0f || t.end <= t.start || t.end >= 360000.0f)
                    sr.Error(t.line, "movie.subtitle: 'start' and 'end' must be seconds with 0 <= start < end < 100 hours");
                // The language becomes part of the file name, as in "intro.en.srt".
                if (!t.language.empty() && !SafeName(t.language))
                    sr.Error(t.line, "movie.subtitle: the language must be letters, digits, '_', '-' or '.' (not first)");
                std::string line;
                // Splits at LF and converts line by line, because ToSystemCodePage refuses LF. An
                // empty text still makes one pass and is reported through coded.empty().
                for (size_t at = 0; at <= text.size();)
                {
                    const size_t end = std::min(text.find('\n', at), text.size());
                    std::string coded;
                    if (!ToSystemCodePage(text.substr(at, end - at), &coded) || coded.empty())
                        sr.Error(t.line, "movie.subtitle: each line of 'text' must be non-empty Windows-1252 text");
                    t.text += (at ? "\n" : "") + coded;
                    at = end + 1;
                }
                e.subtitles.push_back(t);
            }
        r.Finish();
        if (!e.name.empty() && !SafeName(e.name))
            r.Error(e.line, "movie '" + e.name + "': the name must be letters, digits, '_', '-' or '.' (not first)");
        if (picture == "bars")
            s.picture = moviegen::Picture::Bars;
        else if (picture == "block")
            s.picture = moviegen::Picture::Block;
        else
            r.Error(e.line, "movie: unknown picture '" + picture + "' (bars, block)");
        // The range is tested first, so the casts only see values that fit an int. 640.5 fails
        // because it becomes 640 and no longer compares equal.
        const bool sizeGood = size[0] >= 16 && size[0] <= 4096 && size[1] >= 16 && size[1] <= 4096 &&
                              size[0] == float(int(size[0])) && size[1] == float(int(size[1]));
        if (!sizeGood)
            r.Error(e.line, "movie: 'size' must be two whole numbers from 16 to 4096");
        if (rate < 1 || rate > 1000 || denominator < 1 || denominator > 1000 || frames < 1 || frames > 100000)
            r.Error(e.line, "movie: 'frame_rate' and 'frame_rate_denominator' must lie in 1..1000, 'frames' in 1..100000");
        if (channels < 1 || channels > 8 || sampleRate < 8000 || sampleRate > 192000)
            r.Error(e.line, "movie: 'channels' must lie in 1..8 and 'rate' in 8000..192000");
        if (s.amplitude < 0 || s.amplitude > 1 || s.tone <= 0 || quality < 0 || quality > 63)
            r.Error(e.line, "movie: 'volume' must lie in 0..1, 'tone' above 0, 'quality' in 0..63");
        if (!s.video && !s.sound)
            r.Error(e.line, "movie: it needs video or sound");
        s.width = int(size[0]);
        s.height = int(size[1]);
        s.fpsNumerator = int(rate);
        s.fpsDenominator = int(denominator);
        s.frames = int(frames);
        s.channels = int(channels);
        s.rate = int(sampleRate);
        s.quality = int(quality);
        // Stored even after errors, so a faulty movie's name still counts in CheckMovieReferences
        // and a tutorial entry naming it gets no second error.
        MovieEntries(*m).push_back(e);
    }
}
void ReadTutorialLists(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "tutorial_movies", m->file, errors))
    {
        TTutorialList list;
        list.line = LineOf(*table);
        TTableReader r(*table, "tutorial_movies", m->file, list.line, errors);
        r.String("language", &list.language, true);
        if (!list.language.empty() && !SafeName(list.language))
            r.Error(list.line, "tutorial_movies: the language must be letters, digits, '_', '-' or '.' (not first)");
        if (const toml::node* entries = r.Field("entry", true))
            for (const toml::table* entry : Tables(*entries, "tutorial_movies.entry", m->file, errors))
            {
                TTutorialLine l;
                l.line = LineOf(*entry);
                TTableReader er(*entry, "tutorial_movies.entry", m->file, l.line, errors);
                std::string title;
                er.String("movie", &l.movie, false);
                er.Bool("heading", &l.heading);
                er.String("title", &title, true);
                er.Finish();
                // An entry without a movie can only be a heading, whatever the manifest says.
                if (l.movie.empty())
                    l.heading = true;
                // The length is taken after conversion, when a character is one byte: 'é' counts
                // once, not as its two UTF-8 bytes.
                if (!ToSystemCodePage(title, &l.title) || l.title.size() > kTutorialTitle)
                    er.Error(l.line, "tutorial_movies.entry: 'title' must be Windows-1252 text of at most 31 characters");
                list.lines.push_back(l);
            }
        r.Finish();
        if (list.lines.size() > kTutorialEntries)
            r.Error(list.line, "tutorial_movies: at most 15 entries");
        Tutorials(*m).push_back(list);
    }
}
}  // namespace

// Needed before a manifest is read again at the same address, since the readers only append.
void ResetMovieEntries(const TManifest& m)
{
    MovieEntries(m).clear();
    Tutorials(m).clear();
}

// False means the kind is not one of these two. True says only that the entry was handled;
// problems in it are found in errors.
bool ReadMovieKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    if (kind == "movie")
        ReadMovies(node, m, errors);
    else if (kind == "tutorial_movies")
        ReadTutorialLists(node, m, errors);
    else
        return false;
    return true;
}

// Runs after the whole manifest is read, because a tutorial list may stand before the movies it
// names. Both maps rely on emplace refusing a key already present, so the error falls on the later
// entry.
void CheckMovieReferences(TManifest* m, std::vector<TContentError>* errors)
{
    std::map<std::string, int> seen;
    for (const TMovieEntry& e : MovieEntries(*m))
        if (!e.name.empty() && !seen.emplace(e.name, e.line).second)
            errors->push_back({m->file, e.line, "movie: '" + e.name + "' is named twice"});
    std::map<std::string, int> languages;
    for (const TTutorialList& list : Tutorials(*m))
    {
        if (!list.language.empty() && !languages.emplace(list.language, list.line).second)
            errors->push_back({m->file, list.line, "tutorial_movies: the language '" + list.language + "' has two lists"});
        for (const TTutorialLine& l : list.lines)
            if (!l.movie.empty() && !seen.count(l.movie))
                errors->push_back({m->file, l.line, "tutorial_movies.entry: no movie '" + l.movie + "' in the manifest"});
    }
}

// Writes the outputs under temporary names, leaving the final paths to PlaceMovies. The first
// failure records one error, discards the temporary files and returns 1.
int WriteMovies(const TManifest& m, const std::string& output, TCompileResult* result)
{
    for (const TMovieFile& f : Files(m, output))
    {
        std::string reason;
        if (f.movie)
        {
            moviegen::TMovie movie;
            reason = moviegen::Write(f.movie->recipe, &movie);
            if (reason.empty())
                reason = WriteFileAside(movie.bytes, f.path);
        }
        else
            reason = WriteFileAside(std::vector<uint8_t>(f.text.begin(), f.text.end()), f.path);
        if (!reason.empty())
        {
            result->errors.push_back({m.file, f.line, f.what + ": " + reason});
            DiscardMovies(m, output);
            return 1;
        }
    }
    return 0;
}

// Moves the files written by WriteMovies to their final names, where rename replaces an existing
// file. On a failure the files already renamed stay in place, and only the remaining ".new" ones
// are removed.
int PlaceMovies(const TManifest& m, const std::string& output, TCompileResult* result)
{
    for (const TMovieFile& f : Files(m, output))
        if (rename((f.path + ".new").c_str(), f.path.c_str()) != 0)
        {
            result->errors.push_back({m.file, f.line, "cannot rename '" + f.path + ".new' to '" + f.path + "'"});
            DiscardMovies(m, output);
            return 1;
        }
    return 0;
}

// Results of unlink are ignored because some ".new" files may not exist: they were not written
// yet, or were already renamed.
void DiscardMovies(const TManifest& m, const std::string& output)
{
    for (const TMovieFile& f : Files(m, output))
        unlink((f.path + ".new").c_str());
}
