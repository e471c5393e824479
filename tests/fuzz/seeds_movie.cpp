// Seeds of the movie target: small generated movies with sound and video, video or sound alone, and
// one cut after its headers.
#include <string>

#include "moviegen/moviegen.h"

void WriteMovieSeeds(void (*write)(const char* target, const char* name, const std::string& bytes))
{
    moviegen::TMovieSpec spec;
    spec.width = 64;
    spec.height = 32;
    spec.fpsNumerator = 10;
    spec.frames = 6;
    spec.counter = true;
    spec.quality = 8;
    spec.channels = 1;
    spec.rate = 8000;
    spec.soundQuality = 0.0f;
    struct Seed
    {
        const char* name;
        bool video, sound;
        moviegen::Picture picture;
    } seeds[] = {{"both", true, true, moviegen::Picture::Bars},
                 {"video", true, false, moviegen::Picture::Block},
                 {"sound", false, true, moviegen::Picture::Bars}};
    for (const Seed& s : seeds)
    {
        spec.video = s.video;
        spec.sound = s.sound;
        spec.picture = s.picture;
        moviegen::TMovie movie;
        if (!moviegen::Write(spec, &movie).empty())
            continue;
        write("movie", s.name, std::string(movie.bytes.begin(), movie.bytes.end()));
        if (s.video && s.sound)
            write("movie", "cut", std::string(movie.bytes.begin(), movie.bytes.begin() + long(movie.headerBytes) + 200));
    }
}
