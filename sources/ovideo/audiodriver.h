#pragma once
// The movie sound driver: the player core's audio hooks on the platform's audio layer. One output
// device (its own, opened on the default playback device, or one lent through the player's audio
// device option, which it never releases) and 16 streams, each a streaming voice over a ring of the
// stream's length, written at a position that wraps at its end.

#include <cstdint>

#include "ovideo/player.h"

namespace audio
{
class Output;
class Stream;
}

enum : int
{
    kStreamDriverStreams = 16,
};

// One stream of the driver.
struct TStreamDriverStream
{
    int32_t bufferSize;      // bytes: milliseconds x channels x rate x 2 / 1000
    int32_t writePosition;   // bytes
    int32_t volume;          // hundredths of a decibel (0 full, -10000 silent)
    audio::Stream* stream;   // null: the index is free
};

// The driver's hook table.
const TPlayerAudioHooks* StreamDriverHooks();

// The bytes of a stream of that length and format (computed in 64 bits).
int64_t StreamDriverBufferBytes(int milliseconds, int channels, int rate);

// The stream at an index (null outside 0..15) and the device in use (null: none).
const TStreamDriverStream* StreamDriverStream(int index);
audio::Output* StreamDriverDevice();
