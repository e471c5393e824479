// Compiled effect files (the blobs effectc writes and the device reads).
#include <string>
#include <vector>

#include "fuzz.h"
#include "gfx/fx/blob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    std::vector<uint32_t> words(size / 4 + 1);
    memcpy(words.data(), data, size);
    fx::Blob blob;
    std::string error;
    fx::ReadBlob(words.data(), uint32_t(size), &blob, &error);
    return 0;
}
