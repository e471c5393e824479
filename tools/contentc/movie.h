#pragma once
// Movies of the manifests: Ogg files of generated pictures and tones (the movie generator), written
// into the data root as "movies/<name>.ogv" beside the repository, and placed with it.
//
//     [[movie]]
//     name = "bars"               # the file movies/bars.ogv; letters, digits, '_', '-' and '.'
//     size = [160, 96]            # picture width and height (16 .. 4096)
//     frame_rate = 25             # frames per second (with frame_rate_denominator, default 1)
//     frames = 50
//     picture = "bars"            # bars, block (a white block moving over black)
//     counter = false             # the frame number as sixteen blocks in the bottom 16 rows
//     video = true                # a Theora stream
//     sound = true                # a Vorbis stream of the tone, as long as the frames
//     channels = 2                # 1 .. 8
//     rate = 44100                # 8000 .. 192000
//     tone = 440.0                # hertz; each further channel an octave higher
//     volume = 0.5                # 0 .. 1
//     quality = 48                # Theora 0 .. 63
//     [[movie.subtitle]]          # any number: movies/bars.<language>.srt (SubRip, CR LF lines)
//     language = "english"        # the language's name as the game reports it
//     start = 0.0                 # seconds
//     end = 1.5
//     text = "The colour bars"    # Windows-1252 characters; "\n" between two lines
//
// The tutorial movies menu's list of a language, "movies/tutorial.<language>.txt":
//
//     [[tutorial_movies]]
//     language = "english"
//     [[tutorial_movies.entry]]   # 1 .. 15, in the order the menu shows them
//     movie = "bars"              # a movie of this manifest; none: a heading without movie
//     heading = false             # a heading that plays its movie
//     title = "Colour bars"       # the button's text, at most 31 Windows-1252 characters

#include <string>
#include <vector>

#include <toml++/toml.h>

#include "compiler.h"
#include "manifest.h"

extern const char* const kMovieKinds;
// Forgets the movie entries read for a manifest (before it is read again).
void ResetMovieEntries(const TManifest& m);
bool ReadMovieKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors);
// Names: each movie named once.
void CheckMovieReferences(TManifest* m, std::vector<TContentError>* errors);
// Makes the movies and writes them aside; 0, or 1 with the errors (nothing is left behind).
int WriteMovies(const TManifest& m, const std::string& output, TCompileResult* result);
// Renames the movies written aside into place; 0, or 1 with the errors.
int PlaceMovies(const TManifest& m, const std::string& output, TCompileResult* result);
// Removes the movies written aside.
void DiscardMovies(const TManifest& m, const std::string& output);
