#pragma once
// Movie generator: Ogg files with a Theora stream of generated pictures and a Vorbis stream of a
// tone, written with libtheoraenc, libvorbisenc and libogg. The pictures: eight colour bars, or a
// white block moving over black; either may carry the frame number in its bottom strip as sixteen
// black or white blocks (bit 15 on the left). Colours go into the stream with the full-range YCbCr
// that the player converts back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace moviegen
{

enum class Picture
{
    Bars,
    Block,
};

struct TMovieRecipe
{
    bool video = true;
    bool sound = true;
    int width = 160;       // picture; the frame is the next multiples of 16
    int height = 96;
    int fpsNumerator = 25;
    int fpsDenominator = 1;
    int frames = 25;       // the sound lasts as long as the frames
    Picture picture = Picture::Bars;
    bool counter = false;  // the frame number in the bottom strip (16 rows)
    int quality = 48;      // Theora 0..63
    int keyframeInterval = 16;
    int channels = 2;      // 1 .. 255 (the player takes 1 .. 8)
    int rate = 44100;
    float tone = 440.0f;   // hertz; each further channel an octave higher
    float amplitude = 0.5f;
    float soundQuality = 0.2f;  // Vorbis -0.1..1
};

struct TMovie
{
    std::vector<uint8_t> bytes;
    size_t headerBytes = 0;  // the pages of the stream headers (the file up to its first data page)
};

// Writes the movie; "" or the reason it cannot be made.
std::string Write(const TMovieRecipe& recipe, TMovie* out);

// The colours of the bars, left to right (RGB).
extern const uint8_t kBars[8][3];

// The colour of a pixel of frame n's picture (RGB).
void Pixel(const TMovieRecipe& recipe, int frame, int x, int y, uint8_t rgb[3]);

// The frame number a counter strip shows in a BGRA picture (rows of `pitch` bytes, the picture's
// top-left first); -1 when a block is neither dark nor light.
int ReadCounter(const TMovieRecipe& recipe, const uint8_t* bgra, int pitch);

// Full-range YCbCr of an RGB colour (the inverse of the player's conversion).
void ToYCbCr(const uint8_t rgb[3], int* y, int* cb, int* cr);

}  // namespace moviegen
