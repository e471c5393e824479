/*
 * Holds the part of a shader that does not depend on the graphics backend: texture slots with a
 * mask of the filled ones, access to local parameters, and a small set of defines. A change to the
 * defines is followed by a rebuild of one text key that stands for the whole set, and that key is
 * stored in the variants beside the layout and the texture mask. Drawing itself is left to derived
 * classes through Begin and End. The slot name tables and the per-draw object state are shared by
 * the rest of the render code.
 */
#include "engine/render/shader.h"

#include <cstdio>
#include <cstring>

#include "core/system/fatal.h"
#include "engine/render/texture.h"

TShaderManager* gShaderManager = nullptr;
// Starts with an identity matrix and no instances, so a plugin that runs before the first mesh
// draw writes the identity and skips the instance arrays.
TShaderObjectState gShaderObjectState = {{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, 0, nullptr, nullptr};
int32_t gShaderViewportRendering = 0;

namespace
{
// The three tables are indexed by the same slot number and must keep the same order; slot 6, for
// example, is User0, User0Sampler and user0.
const char* const kSlotNames[kShaderSlotCount] = {
    "Color0", "Color1", "Normal0", "Mask0",  "Env0",   "Env1",   "User0",  "User1",  "User2",  "User3",  "User4",
    "User5",  "User6",  "User7",   "User8",  "User9",  "User10", "User11", "User12", "User13", "User14", "User15"};
const char* const kSamplerNames[kShaderSlotCount] = {
    "Color0Sampler", "Color1Sampler", "Normal0Sampler", "Mask0Sampler",  "Env0Sampler",   "Env1Sampler",
    "User0Sampler",  "User1Sampler",  "User2Sampler",   "User3Sampler",  "User4Sampler",  "User5Sampler",
    "User6Sampler",  "User7Sampler",  "User8Sampler",   "User9Sampler",  "User10Sampler", "User11Sampler",
    "User12Sampler", "User13Sampler", "User14Sampler",  "User15Sampler"};
const char* const kSlotWords[kShaderSlotCount] = {
    "color0", "color1", "normal0", "mask0",  "env0",   "env1",   "user0",  "user1",  "user2",  "user3",  "user4",
    "user5",  "user6",  "user7",   "user8",  "user9",  "user10", "user11", "user12", "user13", "user14", "user15"};

// The slot names are names of the name table from the start.
struct TSlotNames
{
    TSlotNames()
    {
        for (int i = 0; i < kShaderSlotCount; ++i)
        {
            static_cast<void>(TName(kSlotNames[i]));
            static_cast<void>(TName(kSamplerNames[i]));
        }
        static_cast<void>(TName("TShaderParameterPlugin"));
    }
} sSlotNames;

// The 92-byte block of GetTextures / SetTextures.
struct TTextureBlock
{
    uint32_t mask;
    // With 4-byte pointers the mask and the 22 textures take 4 + 88 = 92 bytes.
    TTexture* textures[kShaderSlotCount];
};
}  // namespace

const char* ShaderSlotName(int slot)
{
    return slot >= 0 && slot < kShaderSlotCount ? kSlotNames[slot] : nullptr;
}

const char* ShaderSlotSamplerName(int slot)
{
    return slot >= 0 && slot < kShaderSlotCount ? kSamplerNames[slot] : nullptr;
}

const char* ShaderSlotWord(int slot)
{
    return slot >= 0 && slot < kShaderSlotCount ? kSlotWords[slot] : nullptr;
}

// Mask 0x5 gives " color0 normal0" with its leading space. The full list takes 140 characters and
// the terminator. size must be at least 1, since the terminator is written first.
const char* _SlotList(uint32_t mask, char* text, int size)
{
    int used = 0;
    text[0] = 0;
    for (int slot = 0; slot < kShaderSlotCount; ++slot)
        if (mask & (1u << slot))
        {
            const int n = snprintf(text + used, size_t(size - used), " %s", kSlotWords[slot]);
            // snprintf returns the length it needed, so a result that reaches the remaining size
            // means the word was cut; the list ends there, still terminated.
            if (n < 0 || n >= size - used)
                break;
            used += n;
        }
    return text;
}

// ---------------------------------------------------------------------------
// TShader

TShader::TShader()
    : textureMask(0),
      aTexture{},
      definesKey(),
      samplerUseMask(0),
      variants{0, 0, nullptr},
      programData{0, 0, nullptr},
      currentInstance(nullptr),
      effectCount(0),
      effectRun(nullptr),
      codeSize(0),
      storedCodeSize(0)
{
    type = kResourceShader;
}

TShader::~TShader() {}

int TShader::GetParameterCount()
{
    return parameters.GetCount();
}

TShaderParameter* TShader::GetParameter(int index)
{
    if (index < 0 || index >= parameters.GetCount())
        return nullptr;
    // The result points into the entry held by the set, not at a copy. Unlike FindParameter, this
    // does not load the shader first.
    return LocalParameter(index);
}

TShaderParameter* TShader::FindParameter(TName parameterName)
{
    Load();
    const int i = parameters.Find(parameterName);
    return i < 0 ? nullptr : LocalParameter(i);
}

// Joins the defines in set order, so A=1 and B=2 give "A=1|B=2|". An empty set gives the empty
// name.
void TShader::_UpdateDefinesKey()
{
    if (defines.GetCount() == 0)
    {
        definesKey = TName();
        return;
    }
    char text[1024];
    int used = 0;
    for (int i = 0; i < defines.GetCount(); ++i)
    {
        const int n = snprintf(text + used, sizeof(text) - size_t(used), "%s=%s|", defines[i].key.GetString(),
                               defines[i].value.GetString());
        // A shortened text could give two different define sets the same key and so the same
        // variant, hence the abort instead of a cut.
        if (n < 0 || n >= int(sizeof(text)) - used)
            ONDA_ABORT("TShader::_UpdateDefinesKey", "'%s': defines text longer than %d characters", name.GetString(),
                       int(sizeof(text)) - 1);
        used += n;
    }
    definesKey = TName(text);
}

void TShader::SetDefine(TName defineName, TName value)
{
    const int i = defines.Find(defineName);
    if (i >= 0)
        defines[i].value = value;
    else
    {
        // The limit applies to new names; replacing the value of an existing define works with a
        // full set too.
        if (defines.GetCount() >= kShaderMaxDefines)
            ONDA_ABORT("TShader::SetDefine", "'%s': more than %d defines ('%s')", name.GetString(), int(kShaderMaxDefines),
                       defineName.GetString());
        defines.Insert(TShaderDefine{defineName, value});
    }
    _UpdateDefinesKey();
}

void TShader::RemoveDefine(TName defineName)
{
    const int i = defines.Find(defineName);
    if (i >= 0)
        defines.items.Remove(i);
    _UpdateDefinesKey();
}

void TShader::CopyDefines(TShader* other)
{
    // The key is copied together with the set it was built from, so no rebuild is needed.
    definesKey = other->definesKey;
    defines = other->defines;
}

TName TShader::GetDefinesKey()
{
    return definesKey;
}

void TShader::ValidateTechnique()
{
    ONDA_ABORT("TShader::ValidateTechnique", "unimplemented");
}

void TShader::SetTechnique()
{
    ONDA_ABORT("TShader::SetTechnique", "unimplemented");
}

void TShader::GetTechnique()
{
    ONDA_ABORT("TShader::GetTechnique", "unimplemented");
}

void TShader::GetTextures(void* block)
{
    TTextureBlock* b = static_cast<TTextureBlock*>(block);
    b->mask = textureMask;
    memcpy(b->textures, aTexture, sizeof(aTexture));
}

void TShader::SetTextures(const void* block)
{
    const TTextureBlock* b = static_cast<const TTextureBlock*>(block);
    // The mask is taken from the block as it is, not derived from the pointers, and dependencies
    // stay as they were.
    textureMask = b->mask;
    memcpy(aTexture, b->textures, sizeof(aTexture));
}

void TShader::SetTexture(int slot, TTexture* texture)
{
    if (slot < 0 || slot >= kShaderSlotCount)
        return;
    aTexture[slot] = texture;
    if (texture)
        textureMask |= 1u << slot;
    else
        textureMask &= ~(1u << slot);
}

void TShader::LinkTexture(int slot, TTexture* texture)
{
    if (slot < 0 || slot >= kShaderSlotCount)
        return;
    TTexture* old = aTexture[slot];
    if (old != texture)
    {
        if (old && old->GetType() == kResourceTexture)
            RemoveDependency(old);
        if (texture)
            AddDependency(texture, 0);
        aTexture[slot] = texture;
    }
    // Recomputed from the slots even when the texture did not change, which also replaces a mask
    // that SetTextures took from a block.
    textureMask = 0;
    for (int i = 0; i < kShaderSlotCount; ++i)
        if (aTexture[i])
            textureMask |= 1u << i;
}

// ---------------------------------------------------------------------------
// TShaderManager

TShaderManager::TShaderManager() {}
TShaderManager::~TShaderManager() {}
