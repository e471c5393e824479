/*
 * Turns the shader compiler's output into the form the engine stores. FillShaderRecord fills a
 * shader's local parameters and program table and compresses the code of its programs into one
 * block, while MakeGlobalSections lays out the global parameters and their effect as two byte
 * sections. Failures come back as text, and an empty string means success. The program table is
 * heap memory held by the record, so a refill releases the old one through FreeShaderProgramData
 * first.
 */
#include "directx/render/dxshadercreate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/compression/compression.h"
#include "directx/render/dxshader.h"

std::string FillShaderRecord(TShader* shader, const fx::ShaderOutput& compiled, std::vector<uint8_t>* storedCode)
{
    // Both limits are checked before the record is touched, so these errors leave the shader as it
    // was; a compression failure comes after it has been refilled.
    if (compiled.locals.size() > size_t(kShaderMaxLocalParameters))
        return "more than " + std::to_string(kShaderMaxLocalParameters) + " local parameters";
    if (compiled.programs.size() > size_t(kShaderMaxPrograms))
        return "more than " + std::to_string(kShaderMaxPrograms) + " programs";
    // Local parameters (plugin-bound ones come from the compiler).
    shader->parameters.items.count = 0;
    for (const fx::LocalParameter& l : compiled.locals)
    {
        const TName key(l.name.c_str());
        // A repeated name keeps the flags of its first occurrence.
        if (shader->parameters.Find(key) >= 0)
            continue;
        shader->parameters.Insert(TShaderLocalEntry{key, {}});
        TDxShaderLocalParameter* p =
            new (shader->LocalParameter(shader->parameters.Find(key))) TDxShaderLocalParameter();
        p->name = key;
        p->flags = l.flags;
    }
    FreeShaderProgramData(shader);
    const int count = int(compiled.programs.size());
    shader->samplerUseMask = 0;
    if (count)
    {
        // The nonzero capacity marks the table as heap memory for FreeShaderProgramData.
        shader->programData.data = static_cast<TDxShaderProgramData*>(calloc(size_t(count), sizeof(TDxShaderProgramData)));
        shader->programData.capacity = count;
        shader->programData.count = count;
    }
    for (int k = 0; k < count; ++k)
    {
        const fx::ProgramOutput& p = compiled.programs[size_t(k)];
        TDxShaderProgramData& d = shader->programData.data[k];
        // The key texts become names of the name table (the diagnostics print them).
        d.layoutKey = TName(p.layoutKeyText.c_str());
        d.definesKey = p.definesText.empty() ? TName() : TName(p.definesText.c_str());
        d.textureMask = p.textureMask;
        d.samplerUseMask = p.samplerUseMask;
        d.offset = int32_t(p.offset);
        d.size = p.size;
        memcpy(d.samplers, p.samplerBytes, sizeof(d.samplers));
        shader->samplerUseMask |= p.samplerUseMask;
    }
    shader->codeSize = uint32_t(compiled.code.size());
    storedCode->clear();
    if (!compiled.code.empty())
    {
        // Incompressible data can grow, hence the slack: 100000 bytes get 100000 + 100 + 64 =
        // 100164. The call replaces room with the size used, to which the block is then cut.
        uint32_t room = uint32_t(compiled.code.size() + compiled.code.size() / 1000 + 64);
        storedCode->resize(room);
        if (CompressBuffer(compiled.code.data(), uint32_t(compiled.code.size()), storedCode->data(), &room) != 1)
            return "the effect code cannot be compressed";
        storedCode->resize(room);
    }
    shader->storedCodeSize = uint32_t(storedCode->size());
    return std::string();
}

void MakeGlobalSections(const fx::GlobalOutput& global, std::vector<uint8_t>* parameterSet,
                        std::vector<uint8_t>* effectData)
{
    std::vector<std::pair<TName, uint32_t>> entries;
    for (const fx::LocalParameter& p : global.parameters)
        entries.push_back({TName(p.name.c_str()), p.flags});
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // An 8-byte header with the count at offset 4, then 24 bytes per entry; bytes not written
    // below stay zero. Three entries take 80 bytes, the last starting at 56.
    parameterSet->assign(8 + 24 * entries.size(), 0);
    const int32_t n = int32_t(entries.size());
    memcpy(parameterSet->data() + 4, &n, 4);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        uint8_t* e = parameterSet->data() + 8 + 24 * i;
        memcpy(e, &entries[i].first, 4);
        memcpy(e + 8, &entries[i].first, 4);
        memcpy(e + 12, &entries[i].second, 4);
    }
    *effectData = global.blob;
}

void FreeShaderProgramData(TShader* shader)
{
    // With zero capacity the data pointer is not freed, only cleared.
    if (shader->programData.capacity > 0)
        free(shader->programData.data);
    shader->programData = {0, 0, nullptr};
}
