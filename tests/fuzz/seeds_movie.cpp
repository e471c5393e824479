// Seeds of the movie target: small generated movies with sound and video, video or sound alone, and
// one cut after its headers.
#include <string>

#include "moviegen/moviegen.h"

// The caller decides where the bytes go through the callback. One recipe serves the three movies;
// the loop changes just its video, sound and picture, so the other settings hold for each of them.
void WriteMovieSeeds(void (*write)(const char* target, const char* name, const std::string& bytes))
{
    moviegen::TMovieRecipe recipe;
    recipe.width = 64;
    recipe.height = 32;
    recipe.fpsNumerator = 10;
    recipe.frames = 6;
    recipe.counter = true;
    recipe.quality = 8;
    recipe.channels = 1;
    recipe.rate = 8000;
    recipe.soundQuality = 0.0f;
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
        recipe.video = s.video;
        recipe.sound = s.sound;
        recipe.picture = s.picture;
        moviegen::TMovie movie;
        // The returned text is empty on success. A recipe that fails is passed over and the next
        // one is still tried.
        if (!moviegen::Write(recipe, &movie).empty())
            continue;
        write("movie", s.name, std::string(movie.bytes.begin(), movie.bytes.end()));
        // Keeps the headers and 200 bytes after them, so the movie must be at least that long.
        if (s.video && s.sound)
            write("movie", "cut", std::string(movie.bytes.begin(), movie.bytes.begin() + long(movie.headerBytes) + 200));
    }
}
