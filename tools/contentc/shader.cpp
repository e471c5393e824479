// Shaders and materials of the content build.

#include "shader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "core/cluster/cluster.h"
#include "directx/render/dxmaterial.h"
#include "directx/render/dxshader.h"
#include "directx/render/dxshadercreate.h"
#include "dependencies.h"
#include "repositorytable.h"
#include "directx/render/dxtexture.h"
#include "engine/render/texture.h"
#include "engine/system/repositorywriter.h"
#include "gfx/fx/blob.h"

namespace
{

// A shader of a dependency copied into this repository: its record as loaded (local parameters,
// defines, keys, texture slots and program data), its run-time fields cleared, and its stored code.
// Empty text, or the reason.
std::string CopyShaderRecord(TShader* copy, TShader* source, std::vector<uint8_t>* storedCode)
{
    // A stored size of 0 is valid and gives an empty storedCode. A size with no data behind it is
    // the failure, and it is returned before anything in copy has been touched.
    const void* code = source->storedCodeSize ? source->GetData(0, source->storedCodeSize) : nullptr;
    if (source->storedCodeSize && !code)
        return "its code cannot be read";
    // Release the program data of copy first, because the memcpy below overwrites the only pointer
    // copy has to it.
    FreeShaderProgramData(copy);
    // The copy begins after the TResource base, so copy keeps its own base part. Everything after
    // that is taken bit by bit, pointers included, which is why the run-time fields and the
    // program data are dealt with straight afterwards.
    memcpy(reinterpret_cast<char*>(copy) + sizeof(TResource), reinterpret_cast<const char*>(source) + sizeof(TResource),
           sizeof(TShader) - sizeof(TResource));
    static_cast<TDxShader*>(copy)->_ClearRunTime();
    const int count = source->programData.count;
    // After the memcpy both shaders point at the array of source. Clearing the field here stops
    // them sharing it, and is also the final state when source has no programs.
    copy->programData = {0, 0, nullptr};
    if (count > 0)
    {
        // copy gets an allocation of its own, so either shader can later free its array without
        // touching the other's. Capacity equals count, unlike the -1 that TProgramDataGathering
        // uses to mark a view.
        copy->programData.data = static_cast<TDxShaderProgramData*>(calloc(size_t(count), sizeof(TDxShaderProgramData)));
        memcpy(copy->programData.data, source->programData.data, size_t(count) * sizeof(TDxShaderProgramData));
        copy->programData.capacity = count;
        copy->programData.count = count;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(code);
    // With no code, bytes is null and the length 0, so the range is empty and storedCode is
    // cleared.
    storedCode->assign(bytes, bytes + (code ? source->storedCodeSize : 0));
    return "";
}

// The compiler's "file:line: error: text" lines as content errors.
void AddCompilerErrors(const std::vector<std::string>& lines, const std::string& fallbackFile,
                       TCompileResult* result)
{
    static const std::regex kLine("^(.*?):([0-9]+): (?:error: )?(.*)$");
    for (const std::string& line : lines)
    {
        std::smatch match;
        if (std::regex_match(line, match, kLine))
            result->errors.push_back({match[1], std::stoi(match[2]), match[3]});
        else
            result->errors.push_back({fallbackFile, 1, line});
    }
}

// One headless device for the whole run (the effect compiler links its programs on it).
gfx::Device* CompileDevice()
{
    // These statics keep the device, and the backend and system under it, until the program ends.
    // After a failure device is null again, so the next call makes another attempt.
    static gfx::Device* device = nullptr;
    static std::unique_ptr<gfx::Backend> backend;
    static gfx::System* system = nullptr;
    if (device)
        return device;
    // Mesa's software rasterizer reads this variable when it starts, so it has to be set before
    // the backend exists. The last argument 0 leaves a value already in the environment as it is.
    setenv("LP_NUM_THREADS", "2", 0);
    backend = gfx::CreateHeadlessBackend();
    gfx::PresentParams pp;
    pp.width = pp.height = 16;
    if (gfx::System::Create(backend.get(), &system) != gfx::Result::Ok ||
        system->CreateDevice(0, pp, nullptr, &device) != gfx::Result::Ok)
        device = nullptr;
    return device;
}

// The manifest's own layouts are searched first, so they hide a dependency's layout of the same
// name. The result points into the list it was found in and holds only while that list is
// unchanged.
const fx::LayoutDef* FindLayout(const TCompiledEffects& effects, const std::string& name)
{
    for (const fx::LayoutDef& l : effects.layouts)
        if (l.name == name)
            return &l;
    if (effects.dependencies)
        for (const fx::LayoutDef& l : effects.dependencies->GetLayouts())
            if (l.name == name)
                return &l;
    return nullptr;
}

}  // namespace

// Works in two stages: the layouts and the global effect first, then the shaders that are compiled
// against them. Problems within a stage are gathered so that one run reports as many as possible,
// but the second stage starts only when there are no errors at all.
void BuildShaders(const TManifest& m, TCompiledEffects* effects, TCompileResult* result)
{
    if (m.shaders.empty() && m.effects.globalPath.empty())
        return;
    if (m.effects.layoutsPath.empty())
    {
        result->errors.push_back({m.file, m.shaders.empty() ? 1 : m.shaders[0].line,
                                  "shader: the manifest needs an [effects] table with 'layouts'"});
        return;
    }
    gfx::Device* device = CompileDevice();
    if (!device)
    {
        result->errors.push_back({m.file, m.effects.line, "effects: no headless OpenGL 4.5 context to compile on"});
        return;
    }
    fx::Compiler compiler(device);
    std::vector<std::string> errors;
    std::string text;
    // Inputs are recorded before the file is opened, so a file that cannot be read is listed as
    // well.
    result->inputs.push_back(m.effects.layoutsPath);
    if (!ReadTextFile(m.effects.layoutsPath, &text))
        result->errors.push_back({m.file, m.effects.line, "effects: cannot read '" + m.effects.layoutsPath + "'"});
    else if (!fx::ParseLayouts(text, m.effects.layoutsPath, &effects->layouts, &errors))
        AddCompilerErrors(errors, m.effects.layoutsPath, result);
    fx::CompileOptions options;
    options.layouts = effects->layouts;
    if (!m.effects.globalPath.empty())
    {
        result->inputs.push_back(m.effects.globalPath);
        // The list is shared by all the compile steps and AddCompilerErrors reports everything in
        // it, so it is cleared to keep messages of the layouts from being reported again under
        // this file.
        errors.clear();
        if (!ReadTextFile(m.effects.globalPath, &text))
            result->errors.push_back({m.file, m.effects.line, "effects: cannot read '" + m.effects.globalPath + "'"});
        else if (compiler.CompileGlobal(text, m.effects.globalPath, &effects->global, &errors))
        {
            effects->hasGlobal = true;
            // This is a pointer into effects, not a copy, so effects->global must stay in place
            // and unchanged while the shaders are compiled.
            options.global = &effects->global.shapes;
        }
        else
            AddCompilerErrors(errors, m.effects.globalPath, result);
    }
    // A shader compiled without its layouts or global shapes would only add follow-on errors. The
    // test covers the whole result, so errors from before this call stop the shaders too.
    if (!result->errors.empty())
        return;
    std::set<std::string> names;
    for (const TShaderEntry& s : m.shaders)
    {
        result->inputs.push_back(s.sourcePath);
        if (!ReadTextFile(s.sourcePath, &text))
        {
            result->errors.push_back({m.file, s.line, "shader: cannot read '" + s.source + "'"});
            continue;
        }
        TCompiledShader compiled;
        // Points into m.shaders. The manifest must outlive the compiled effects, since
        // WriteShaders takes the line for its errors from here.
        compiled.entry = &s;
        errors.clear();
        if (!compiler.CompileShader(text, s.sourcePath, options, &compiled.output, &errors))
        {
            AddCompilerErrors(errors, s.sourcePath, result);
            continue;
        }
        // Uniqueness is judged by the name the compiled effect gives itself, not by its path, so
        // two different files can clash. The first one is kept.
        if (!names.insert(compiled.output.name).second)
        {
            result->errors.push_back({m.file, s.line, "shader: '" + compiled.output.name + "' is made twice"});
            continue;
        }
        effects->shaders.push_back(std::move(compiled));
    }
}

namespace
{
// The shader of a name: the manifest's, or one a dependency compiled (null when neither has it).
const TCompiledShader* FindShaderOutput(const TCompiledEffects& effects, const std::string& name)
{
    // As in FindLayout, the manifest's own shader wins over one of a dependency with the same
    // name.
    for (const TCompiledShader& s : effects.shaders)
        if (s.output.name == name)
            return &s;
    return effects.dependencies ? effects.dependencies->FindCompiledShader(name) : nullptr;
}

// The slots a shader links textures into by itself ("rid" textures): when it loads they join its
// texture mask, so every program it selects asks for them too.
uint32_t LinkedSlots(const fx::ShaderOutput& shader)
{
    // Collects the slots over all programs of the shader, since the mask belongs to the shader as
    // a whole. A program whose code cannot be read adds nothing.
    uint32_t mask = 0;
    for (const fx::ProgramOutput& p : shader.programs)
    {
        // A program of size 0 has no code of its own: its offset is then the index of the program
        // that has it. Size 0 with offset 3 means the code of programs[3], while a size above 0
        // makes offset a byte position in shader.code.
        const fx::ProgramOutput* own = p.size ? &p : p.offset < shader.programs.size() ? &shader.programs[p.offset] : nullptr;
        fx::Blob blob;
        std::string error;
        // The size is tested again because the program referred to must hold code itself; only one
        // step is followed. The sum is made in 64 bits so that a large offset cannot wrap round
        // and pass the bounds test.
        if (!own || !own->size || own->offset + uint64_t(own->size) > shader.code.size() ||
            !fx::ReadBlob(shader.code.data() + own->offset, own->size, &blob, &error))
            continue;
        for (const fx::ParamRec& param : blob.params)
        {
            // Shared parameters are left out: only textures the shader links by itself count here.
            if (param.type != fx::ParamType::Texture || (param.flags & fx::ParamShared))
                continue;
            bool rid = false;
            int slot = -1;
            // The annotations of a parameter are a run of nAnnots entries in one list for the
            // whole blob. The second bound keeps a run that goes past the end of that list from
            // being read.
            for (uint32_t a = param.firstAnnot; a < param.firstAnnot + param.nAnnots && a < blob.annots.size(); ++a)
            {
                rid = rid || (blob.annots[a].name == "rid" && blob.annots[a].type == fx::AnnotType::String);
                if (blob.annots[a].name == "texturesampler" && blob.annots[a].type == fx::AnnotType::Int)
                    slot = int(blob.annots[a].value);
            }
            // The slot stays -1 without an integer "texturesampler", and such a parameter is
            // skipped. The use mask is taken from p, not from the program lending its code, so the
            // slot must be one p itself samples. Slot 3 adds the bit 8.
            if (rid && slot >= 0 && slot < kShaderSlotCount && (p.samplerUseMask & (1u << slot)))
                mask |= 1u << slot;
        }
    }
    return mask;
}

// The defines text of a set ("NAME" or "NAME=VALUE") as the engine builds the key: sorted by the signed
// hash of the names.
std::string DefinesText(const std::vector<std::string>& set)
{
    // The text is hashed into the key that CheckProgram compares with definesKey, so its order,
    // separators and default value must be exactly those of the engine, or no program with defines
    // would match.
    std::vector<std::pair<std::string, std::string>> defines;
    for (const std::string& d : set)
    {
        const size_t eq = d.find('=');
        // A bare name gets the value 1, so "FOG" is the same as "FOG=1". The split is at the first
        // '=', and "A=B=C" gives the name A with the value "B=C".
        defines.push_back(eq == std::string::npos ? std::make_pair(d, std::string("1"))
                                                  : std::make_pair(d.substr(0, eq), d.substr(eq + 1)));
    }
    // The order comes from the hashes, not the alphabet, which makes the key independent of the
    // order in the manifest. Names with equal hashes keep their given order.
    std::stable_sort(defines.begin(), defines.end(), [](const auto& a, const auto& b) {
        return NameHash(a.first.c_str()) < NameHash(b.first.c_str());
    });
    std::string text;
    // The separator also follows the last define: {"FOG", "N=4"} becomes "FOG=1|N=4|" when FOG has
    // the lower hash. An empty set gives an empty text.
    for (const auto& d : defines)
        text += d.first + "=" + d.second + "|";
    return text;
}

// Reports (as what) when the shader has no program for the layout, the defines and its own linked slots
// with the mask; an unknown layout is reported at layoutLine.
void CheckProgram(const TManifest& m, int line, int layoutLine, const std::string& what, const TCompiledEffects& effects,
                  const fx::ShaderOutput& shader, const std::string& layoutName, const std::vector<std::string>& set,
                  uint32_t mask, TCompileResult* result)
{
    const fx::LayoutDef* layout = FindLayout(effects, layoutName);
    if (!layout)
    {
        result->errors.push_back({m.file, layoutLine, what + ": unknown vertex layout '" + layoutName + "'"});
        return;
    }
    const uint32_t layoutKey = fx::LayoutKey(*layout);
    const std::string text = DefinesText(set);
    const uint32_t definesKey = uint32_t(NameHash(text.c_str()));
    // The linked slots are added before comparing. A material with textures in slots 0 and 2 has
    // mask 5; a shader that links slot 3 makes it 13, and a program for mask 5 alone no longer
    // fits.
    mask |= LinkedSlots(shader);
    // All three keys must be equal. A program with more or fewer texture slots than asked for does
    // not count as a match.
    for (const fx::ProgramOutput& p : shader.programs)
        if (p.layoutKey == layoutKey && p.definesKey == definesKey && p.textureMask == mask)
            return;
    char slots[256];
    result->errors.push_back({m.file, line,
                              what + ": shader '" + shader.name + "' has no program for layout '" + layoutName +
                                  "', defines '" + text + "' and texture mask " + std::to_string(mask) + " (" +
                                  _SlotList(mask, slots, sizeof(slots)) + " )"});
}

// The shaders the renderers draw the meshes of a render scene's "Opaque" queue with (their own defines
// none, the material's textures added).
const char* const kOpaqueQueueShaders[] = {"Shader_deferredrendering_gbuffer",
                                           "Shader_forwardrendering_light_directional",
                                           "Shader_forwardrendering_light_spot"};
}  // namespace

// Checks in two passes: first each material with the layouts and defines it lists, then each mesh
// with the layout it really has. It only reports, and it needs the output of BuildShaders, along
// with the dependencies, to be in effects.
void CheckMaterials(const TManifest& m, const TCompiledEffects& effects, TCompileResult* result)
{
    std::set<std::string> textures, materials;
    for (const TTextureEntry& t : m.textures)
        textures.insert(t.name);
    for (const TMaterialEntry& e : m.materials)
    {
        // A repeated name is an error, but the entry is still checked so that its other problems
        // show in the same run.
        if (!materials.insert(e.name).second)
            result->errors.push_back({m.file, e.line, "material: name '" + e.name + "' is used twice"});
        const TCompiledShader* shader = FindShaderOutput(effects, e.shader);
        if (!shader)
        {
            result->errors.push_back({m.file, e.line, "material '" + e.name + "': unknown shader '" + e.shader + "'"});
            continue;
        }
        uint32_t mask = 0;
        for (const auto& [slot, texture] : e.textures)
        {
            // The bit is set for an unknown texture too. Otherwise the wrong mask would lead to a
            // second, misleading error about a missing program.
            if (!textures.count(texture))
                result->errors.push_back(
                    {m.file, e.texturesLine, "material '" + e.name + "': unknown texture '" + texture + "'"});
            mask |= 1u << slot;
        }
        // The layouts: those named, or every layout the shader was compiled for.
        std::vector<std::string> layouts = e.layouts;
        // A shader has a program for each combination it was compiled for, so the same layout
        // turns up repeatedly; the search keeps the first of each.
        if (layouts.empty())
            for (const fx::ProgramOutput& p : shader->output.programs)
                if (std::find(layouts.begin(), layouts.end(), p.layout) == layouts.end())
                    layouts.push_back(p.layout);
        std::vector<std::vector<std::string>> defineSets = e.defines;
        // No defines means one empty set, not no sets: without this the loop below would check
        // nothing.
        if (defineSets.empty())
            defineSets.push_back({});
        for (const std::string& layoutName : layouts)
        {
            // Tested here, ahead of the define sets, so that an unknown layout is reported once
            // and not once per set by CheckProgram.
            if (!FindLayout(effects, layoutName))
            {
                result->errors.push_back(
                    {m.file, e.layoutsLine, "material '" + e.name + "': unknown vertex layout '" + layoutName + "'"});
                continue;
            }
            for (const std::vector<std::string>& set : defineSets)
                CheckProgram(m, e.line, e.layoutsLine, "material '" + e.name + "'", effects, shader->output, layoutName,
                             set, mask, result);
        }
    }

    // A mesh asks its material's shader for the mesh's layout (with the material's defines); placed on a
    // node it is drawn in the "Opaque" queue, by the renderers' shaders with its material's textures.
    for (const TMeshEntry& mesh : m.meshes)
    {
        const std::string what = "mesh '" + mesh.name + "'";
        uint32_t mask = 0;
        // Stays null when the mesh has no material, or one whose shader is not found. The check
        // against its own shader is then skipped, but the one for the "Opaque" queue still runs.
        const TCompiledShader* own = nullptr;
        std::vector<std::vector<std::string>> defineSets = {{}};
        if (!mesh.material.empty())
        {
            const TMaterialEntry* entry = nullptr;
            for (const TMaterialEntry& e : m.materials)
                if (e.name == mesh.material)
                    entry = &e;
            // A material of this manifest is preferred to one of a dependency, and brings its
            // defines along.
            if (entry)
            {
                for (const auto& slotTexture : entry->textures)
                    mask |= 1u << slotTexture.first;
                own = FindShaderOutput(effects, entry->shader);
                if (!entry->defines.empty())
                    defineSets = entry->defines;
            }
            else if (const TMaterial* material =
                         effects.dependencies ? effects.dependencies->FindMaterial(mesh.material) : nullptr)
            {
                // A dependency's material is an already loaded object, so its mask is read as it
                // stands, and the check is made with the single empty define set.
                mask = material->textureMask;
                if (material->pShader)
                    own = FindShaderOutput(effects, material->pShader->GetName().GetString());
            }
        }
        if (own)
            for (const std::vector<std::string>& set : defineSets)
                CheckProgram(m, mesh.line, mesh.line, what, effects, own->output, mesh.Layout(), set, mask, result);
        // A mesh without a node is not placed in the scene, so the queue's shaders need no program
        // for it.
        if (mesh.node.empty())
            continue;
        // A queue shader that neither the manifest nor its dependencies have is passed over
        // without an error. The others are asked for with no defines, but with the textures of the
        // mesh's material.
        for (const char* name : kOpaqueQueueShaders)
            if (const TCompiledShader* renderer = FindShaderOutput(effects, name))
                CheckProgram(m, mesh.line, mesh.line, what, effects, renderer->output, mesh.Layout(), {}, mask, result);
    }
}

// Must run before WriteMaterials, which finds its shaders in the resources filled here. The first
// failure ends it, with the shaders before it already added to the writer.
int WriteShaders(const TManifest& m, TCompiledEffects& effects, TRepositoryWriter* writer, TNamedResources* resources,
                 TCompileResult* result)
{
    for (TCompiledShader& s : effects.shaders)
    {
        TShader* shader = gDxShaderManager->CreateShader(TName(s.output.name.c_str()));
        std::vector<uint8_t> code;
        const std::string why = FillShaderRecord(shader, s.output, &code);
        // AddResource is reached only when the record was filled. An empty reason inside the
        // branch therefore means that the writing failed, which is how the message is chosen.
        if (!why.empty() || writer->AddResource(shader, code.data(), uint32_t(code.size()), 0) != 0)
        {
            result->errors.push_back({m.file, s.entry->line,
                                      "shader '" + s.output.name + "': " + (why.empty() ? "the data cannot be written" : why)});
            return 1;
        }
        resources->shaders[s.output.name] = shader;
    }
    // Shaders its materials name from a dependency beside shaders of its own are copied in.
    if (effects.dependencies && !m.shaders.empty())
        for (const auto& [name, source] : effects.dependencies->GetShaders())
        {
            // A shader of this repository with the same name takes precedence, and the
            // dependency's is not copied.
            if (resources->shaders.count(name))
                continue;
            TShader* shader = gDxShaderManager->CreateShader(TName(name.c_str()));
            std::vector<uint8_t> code;
            std::string why = CopyShaderRecord(shader, source, &code);
            // The record still refers to textures of the dependency. That is refused once this
            // repository has textures, and allowed while it has none.
            if (why.empty() && source->textureMask != 0 && gDxTextureManager->GetTextureCount() > 0)
                why = "its textures are a dependency's, which this repository cannot name beside textures of its own";
            if (!why.empty() || writer->AddResource(shader, code.data(), uint32_t(code.size()), 0) != 0)
            {
                result->errors.push_back({m.file, m.shaders[0].line, "shader '" + name + "' of a dependency: " +
                                                                         (why.empty() ? "the data cannot be written" : why)});
                return 1;
            }
            resources->shaders[name] = shader;
        }
    std::vector<uint8_t> parameterSet, effectData;
    // Without a global effect both sections stay empty, and they are handed over all the same.
    if (effects.hasGlobal)
        MakeGlobalSections(effects.global, &parameterSet, &effectData);
    gDxShaderManager->SetSectionsToWrite(parameterSet, effectData);
    return 0;
}

// Runs after the shaders and textures are in resources. Materials of the manifest are made from
// names; those of dependencies are then copied from loaded objects, with their shader redirected
// to this repository's where it has one.
int WriteMaterials(const TManifest& m, TNamedResources& resources,
                   const TDependencyObjects* dependencies, TCompileResult* result)
{
    for (const TMaterialEntry& e : m.materials)
    {
        TMaterial* material = gDxMaterialManager->CreateMaterial(TName(e.name.c_str()));
        auto own = resources.shaders.find(e.shader);
        // A shader in this repository, its own or a copy, is linked with AddDependency. One that
        // exists only in a dependency is just pointed to.
        if (own != resources.shaders.end())
        {
            material->pShader = static_cast<TShader*>(own->second);
            material->AddDependency(material->pShader, 0);
        }
        else
            material->pShader = dependencies ? dependencies->FindShader(e.shader) : nullptr;
        for (const auto& [slot, texture] : e.textures)
        {
            // Indexing the map adds a null entry for a name it lacks, so the null test also covers
            // an unknown texture.
            TResource* t = resources.textures[texture];
            if (!t || t->GetType() != kResourceTexture)
            {
                result->errors.push_back({m.file, e.texturesLine, "material '" + e.name + "': '" + texture + "' is not a texture"});
                return 1;
            }
            material->aTexture[slot] = static_cast<TTexture*>(t);
            // aTexture and textureMask must agree: the bit of a slot is set exactly where its
            // texture is.
            material->textureMask |= 1u << slot;
            material->AddDependency(t, 0);
        }
        resources.materials[e.name] = material;
    }
    // Materials its meshes name from a dependency beside materials of its own are copied in.
    if (!dependencies || m.materials.empty())
        return 0;
    for (const auto& [name, source] : dependencies->GetMaterials())
    {
        // A material already made from the manifest hides the dependency's of that name.
        if (resources.materials.count(name))
            continue;
        const int line = dependencies->GetMaterialLine(name);
        if (source->textureMask != 0 && gDxTextureManager->GetTextureCount() > 0)
        {
            result->errors.push_back({m.file, line, "mesh: material '" + name +
                                                        "' of a dependency overrides slots with textures of a "
                                                        "dependency, which this repository cannot name beside "
                                                        "textures of its own"});
            return 1;
        }
        TMaterial* material = gDxMaterialManager->CreateMaterial(TName(name.c_str()));
        // Mask and texture pointers are taken together, and the textures remain the dependency's
        // objects. No link is added for them, unlike the textures of the manifest's own materials.
        material->textureMask = source->textureMask;
        memcpy(material->aTexture, source->aTexture, sizeof(material->aTexture));
        material->pShader = source->pShader;
        if (source->pShader)
        {
            // The repository's own shader of that name (its own or a copy), where it has shaders.
            auto own = resources.shaders.find(source->pShader->GetName().GetString());
            if (own != resources.shaders.end())
            {
                // Both materials and shaders are now in this repository, so the copy must use the
                // local shader and not the one the source pointed to.
                material->pShader = static_cast<TShader*>(own->second);
                material->AddDependency(material->pShader, 0);
            }
            else if (!m.shaders.empty())
            {
                // Reached only when this repository has shaders but not this one. With no shaders
                // of its own, the material keeps the pointer to the dependency's shader.
                result->errors.push_back({m.file, line, "mesh: material '" + name + "' of a dependency: no shader '" +
                                                            source->pShader->GetName().GetString() + "'"});
                return 1;
            }
        }
        resources.materials[name] = material;
    }
    return 0;
}

// Call this with no TProgramDataGathering alive, so that the shaders have their own arrays back
// and not views into its block.
void ForgetShaders()
{
    for (int i = 0; i < gDxShaderManager->shaders.GetCount(); ++i)
        FreeShaderProgramData(gDxShaderManager->shaders[i]);
    gDxShaderManager->StopWritingSections();
}

// ---------------------------------------------------------------------------
// TProgramDataGathering

struct TProgramDataGathering::TSaved
{
    // The array field of a shader as it was before gathering, which the destructor puts back.
    TShaderRecordArray<TDxShaderProgramData> array;
};

TProgramDataGathering::TProgramDataGathering()
{
    // The total is counted first so that the block is sized once; growing it later would move the
    // records and leave the shaders' views dangling.
    size_t total = 0;
    for (int i = 0; i < gDxShaderManager->shaders.GetCount(); ++i)
        total += size_t(gDxShaderManager->shaders[i]->programData.count);
    block.resize(total * sizeof(TDxShaderProgramData));
    TDxShaderProgramData* records = reinterpret_cast<TDxShaderProgramData*>(block.data());
    size_t used = 0;
    for (int i = 0; i < gDxShaderManager->shaders.GetCount(); ++i)
    {
        TShaderRecordArray<TDxShaderProgramData>& data = gDxShaderManager->shaders[i]->programData;
        // Entry i belongs to shader i of the manager, so the shaders must not be removed or
        // reordered while this object lives.
        saved.push_back(new TSaved{data});
        if (data.count)
            memcpy(records + used, data.data, sizeof(TDxShaderProgramData) * size_t(data.count));
        // Stored as a foreign view (capacity -1), or as no array at all.
        data.data = data.count ? records + used : nullptr;
        data.capacity = data.count ? -1 : 0;
        used += size_t(data.count);
    }
    // The cluster's entry for this class is pointed at the whole block, so the records of all
    // shaders are written as one array.
    for (int i = 0; i < gCluster->items.GetCount(); ++i)
        if (gCluster->items[i].info && gCluster->items[i].info->classId == kShaderProgramDataClassId)
            gCluster->items[i].SetArray(used ? records : nullptr, int(used));
}

TProgramDataGathering::~TProgramDataGathering()
{
    // The second bound leaves alone any shaders added after the gathering, for which nothing was
    // saved.
    for (int i = 0; i < gDxShaderManager->shaders.GetCount() && size_t(i) < saved.size(); ++i)
        gDxShaderManager->shaders[i]->programData = saved[size_t(i)]->array;
    for (TSaved* s : saved)
        delete s;
    // The block is freed with this object, so the cluster must not keep pointing at it.
    for (int i = 0; i < gCluster->items.GetCount(); ++i)
        if (gCluster->items[i].info && gCluster->items[i].info->classId == kShaderProgramDataClassId)
            gCluster->items[i].SetArray(nullptr, 0);
}
