// Material records: the record's fields (from offset 68) as the cluster loader leaves them once
// relinked (the shader and each texture reference either null or an existing object) go through the
// material's record check and a Begin/End with a shader that has no programs (the variant lookup's
// fatal error is handled input).
#include <algorithm>
#include <cstring>
#include <string>

#include "directx/render/dxmaterial.h"
#include "directx/render/dxshader.h"
#include "directx/render/dxtexture.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    static TDxShader shader;
    static TDxTexture texture;
    TDxMaterial material;
    const size_t fields = sizeof(TDxMaterial) - sizeof(TResource);
    memcpy(reinterpret_cast<char*>(&material) + sizeof(TResource), data, std::min(size, fields));
    // Relinked references: a stored word is null or names an object.
    material.pShader = material.pShader ? &shader : nullptr;
    for (TTexture*& t : material.aTexture)
        t = t ? &texture : nullptr;
    material._CheckRecord();
    try
    {
        material.Begin(nullptr, ShaderDefaultLayout());
        material.End();
    }
    catch (const TFuzzFatal&)
    {
    }
    shader.currentInstance = nullptr;
    FuzzResetNames();
    return 0;
}
