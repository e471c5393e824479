// The external editor tool's answer to a status step as the editor link reads it off the socket:
// reply value, block size, commands and the 180-byte state block. What is kept must be safe to use:
// commands of at most 127 characters without a NUL, and a block whose brush values are numbers in
// their ranges.
#include <cmath>
#include <cstring>
#include <string>

#include "farm/dynamicterrain/editor/editorlink.h"
#include "fuzz.h"

namespace
{
struct TInput
{
    const uint8_t* data;
    size_t left;
};

bool ReadInput(void* user, void* out, int length)
{
    TInput* in = static_cast<TInput*>(user);
    if (length < 0 || size_t(length) > in->left)
        return false;
    if (length > 0)
        memcpy(out, in->data, size_t(length));
    in->data += length;
    in->left -= size_t(length);
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    TInput input{data, size};
    TEditorAnswer answer;
    if (__ReadEditorAnswer(ReadInput, &input, &answer) != 0)
        return 0;
    for (const std::string& line : answer.commands)
        if (line.size() > size_t(kEditorLinkMaxCommandLength) || line.find('\0') != std::string::npos)
            FuzzFinding("editor_answer", "a command kept that the queue cannot hold");
    if (answer.valid)
    {
        const TEditorStateBlock& b = answer.block;
        if (!(b.outer >= 0.01f && b.outer <= 1000.0f && b.inner >= 0.01f && b.inner <= 1000.0f &&
              b.spacing >= 0.01f && b.power >= 0.0f && b.power <= 100.0f && b.maxDisplacement >= 0.0f &&
              b.maxDisplacement <= 100.0f && std::isfinite(b.offset) && std::isfinite(b.noiseAmplitude)))
            FuzzFinding("editor_answer", "a block kept with brush values out of range");
    }
    return 0;
}
