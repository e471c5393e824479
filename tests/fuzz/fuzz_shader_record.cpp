// Shader records: the record's fields (from offset 68), its program data records and its stored code
// block, as the cluster loader leaves them once relinked, go through the shader's record check, the
// loading of its programs (inflating the code block; without a device no effect is created, which is
// logged) and the variant lookup, then the unloading.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "directx/render/dxshader.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    TFuzzParts parts(data, size);
    const std::string record = parts.Next();
    const std::string programs = parts.Next();
    const std::string code = parts.Next(true);

    TDxShader* shader = new TDxShader();
    const size_t fields = sizeof(TDxShader) - sizeof(TResource);
    memcpy(reinterpret_cast<char*>(shader) + sizeof(TResource), record.data(), std::min(record.size(), fields));
    // What the loader guarantees: the program data pointer views records of the data (its count is the
    // stored one, which the cluster checks against the data), every parameter entry's virtual-table
    // word is the class's, the texture references are relinked (here: none).
    std::vector<TDxShaderProgramData> records(programs.size() / sizeof(TDxShaderProgramData));
    if (!records.empty())
        memcpy(records.data(), programs.data(), records.size() * sizeof(TDxShaderProgramData));
    if (shader->programData.count < 0 || size_t(shader->programData.count) > records.size())
        shader->programData.count = int32_t(records.size());
    shader->programData.data = records.empty() ? nullptr : records.data();
    shader->programData.capacity = -1;
    for (int i = 0; i < kShaderMaxLocalParameters; ++i)
        new (shader->LocalParameter(i)) TDxShaderLocalParameter();
    memset(shader->aTexture, 0, sizeof(shader->aTexture));
    shader->dataSize = uint32_t(code.size());
    shader->_ClearRunTime();
    try
    {
        if (shader->_CheckRecord())
        {
            shader->_LoadPrograms(shader->storedCodeSize <= code.size() ? code.data() : nullptr);
            if (shader->variants.count > 0)
            {
                const TShaderVariant& v = shader->variants.data[shader->variants.count / 2];
                shader->_Compile(v.layoutKey, v.textureMask & ~shader->textureMask, nullptr);
            }
        }
    }
    catch (const TFuzzFatal&)
    {
    }
    shader->OnResourceUnload();
    shader->programData = {0, 0, nullptr};
    delete shader;
    FuzzResetNames();
    return 0;
}
