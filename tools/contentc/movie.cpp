#include "movie.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <map>

#include "moviegen/moviegen.h"
#include "tablereader.h"

const char* const kMovieKinds = "movie";

namespace
{
struct TMovieEntry
{
    int line = 0;
    std::string name;
    moviegen::TMovieRecipe recipe;
};

std::map<const TManifest*, std::vector<TMovieEntry>> sEntries;

std::vector<TMovieEntry>& Entries(const TManifest& m)
{
    return sEntries[&m];
}

// A file name of its own folder: no separators, no leading point.
bool SafeName(const std::string& name)
{
    if (name.empty() || name[0] == '.' || name.size() > 64)
        return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'))
            return false;
    return true;
}

std::string MoviePath(const std::string& output, const std::string& name)
{
    return output.substr(0, output.find_last_of('/') + 1) + "movies/" + name + ".ogv";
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
        float size[2] = {float(s.width), float(s.height)};
        r.Numbers("size", size, 2);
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
        r.Finish();
        if (!e.name.empty() && !SafeName(e.name))
            r.Error(e.line, "movie '" + e.name + "': the name must be letters, digits, '_', '-' or '.' (not first)");
        if (picture == "bars")
            s.picture = moviegen::Picture::Bars;
        else if (picture == "block")
            s.picture = moviegen::Picture::Block;
        else
            r.Error(e.line, "movie: unknown picture '" + picture + "' (bars, block)");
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
        Entries(*m).push_back(e);
    }
}
}  // namespace

void ResetMovieEntries(const TManifest& m)
{
    Entries(m).clear();
}

bool ReadMovieKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    if (kind != "movie")
        return false;
    ReadMovies(node, m, errors);
    return true;
}

void CheckMovieReferences(TManifest* m, std::vector<TContentError>* errors)
{
    std::map<std::string, int> seen;
    for (const TMovieEntry& e : Entries(*m))
        if (!e.name.empty() && !seen.emplace(e.name, e.line).second)
            errors->push_back({m->file, e.line, "movie: '" + e.name + "' is named twice"});
}

int WriteMovies(const TManifest& m, const std::string& output, TCompileResult* result)
{
    const std::vector<TMovieEntry>& entries = Entries(m);
    if (entries.empty())
        return 0;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const TMovieEntry& e = entries[i];
        moviegen::TMovie movie;
        std::string reason = moviegen::Write(e.recipe, &movie);
        if (reason.empty())
            reason = WriteFileAside(movie.bytes, MoviePath(output, e.name));
        if (!reason.empty())
        {
            result->errors.push_back({m.file, e.line, "movie '" + e.name + "': " + reason});
            DiscardMovies(m, output);
            return 1;
        }
    }
    return 0;
}

int PlaceMovies(const TManifest& m, const std::string& output, TCompileResult* result)
{
    for (const TMovieEntry& e : Entries(m))
    {
        const std::string path = MoviePath(output, e.name);
        if (rename((path + ".new").c_str(), path.c_str()) != 0)
        {
            result->errors.push_back({m.file, e.line, "cannot rename '" + path + ".new' to '" + path + "'"});
            DiscardMovies(m, output);
            return 1;
        }
    }
    return 0;
}

void DiscardMovies(const TManifest& m, const std::string& output)
{
    for (const TMovieEntry& e : Entries(m))
        unlink((MoviePath(output, e.name) + ".new").c_str());
}
