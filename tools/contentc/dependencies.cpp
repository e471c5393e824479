// Objects of the repositories a manifest depends on.

#include "dependencies.h"

#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

#include "core/cluster/cluster.h"
#include "core/system/memory.h"
#include "directx/render/dxmaterial.h"
#include "directx/render/dxshader.h"
#include "engine/system/repository.h"
#include "engine/system/resourcemanager.h"
#include "font.h"
#include "ogame/sound/gamesound.h"
#include "sound.h"
#include "xaudio2/xaudio2.h"
#include "skyeffects.h"
#include "ux.h"

namespace
{

// Folder part without the slash: "out/a.data" gives "out" and "a.data" gives ".". For "/a.data"
// the result is empty, which still works because the caller adds the slash back.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Finds the cluster's item for a class, or null. Items without info are passed over, as they have
// no class id to compare.
TClusterManagerItem* FindItem(int classId)
{
    for (int i = 0; i < gCluster->items.GetCount(); ++i)
        if (gCluster->items[i].info && gCluster->items[i].info->classId == classId)
            return &gCluster->items[i];
    return nullptr;
}

bool HoldsMaterial(const TManifest& m, const std::string& name)
{
    for (const TMaterialEntry& e : m.materials)
        if (e.name == name)
            return true;
    return false;
}

}  // namespace

TDependencyObjects::~TDependencyObjects() { Release(); }

// Loads the repositories this manifest depends on and keeps pointers to the objects it names in
// them. It collects the outside names, walks the dependency manifests, loads the repositories,
// looks the names up, notes the record arrays of classes to be referred to, and at last clears the
// cluster for the manifest's own objects. Returns 0 at once, with nothing loaded and the cluster
// untouched, when there is no outside name or no dependency.
int TDependencyObjects::Load(const TManifest& m, const std::string& output, TCompileResult* result)
{
    // What the manifest may name outside itself. Its own shaders get their names only when compiled,
    // so every shader its materials name is looked up (its own, once compiled, come first).
    std::set<std::string> shaderNames;
    std::map<std::string, int> materialNames;  // name, line of the first mesh naming it
    for (const TMaterialEntry& e : m.materials)
        shaderNames.insert(e.shader);
    for (const std::string& name : SkyEffectShaderNames(m))
        shaderNames.insert(name);
    // Just names the manifest does not define count as outside ones. emplace keeps the first
    // entry, so an error points to the first mesh that uses the material.
    for (const TMeshEntry& e : m.meshes)
        if (!e.material.empty() && !HoldsMaterial(m, e.material))
            materialNames.emplace(e.material, e.line);
    // Samples of game sounds, in a manifest without sounds of its own: name, line of the game sound.
    std::map<std::string, int> soundNames;
    const TSoundEntries& soundEntries = SoundEntries(m);
    // With sounds of its own the manifest looks up no samples in its dependencies.
    if (soundEntries.sounds.empty())
        for (const TGameSoundEntry& g : soundEntries.gameSounds)
            for (const std::string& sample : g.samples)
                soundNames.emplace(sample, g.samplesLine);
    // Game sounds the styles name that the manifest does not hold: name, line of the style.
    const std::map<std::string, int> styleSounds = UXDependencySounds(m);
    if (shaderNames.empty() && materialNames.empty() && soundNames.empty() && styleSounds.empty())
        return 0;
    if (m.dependencies.empty())
        return 0;  // the material check reports the unknown names

    // The dependencies, in the order the engine loads them: each repository's own dependencies
    // (associated from their manifests in the same folder) are loaded by the engine's loader itself.
    const std::string folder = FolderOf(output);
    std::vector<int32_t> ids;
    // Stops repeats and circles: a name enters the set before its own dependencies are queued, so
    // A needing B needing A ends at the second A.
    std::set<std::string> seen;
    std::vector<const TDependencyEntry*> pending;
    std::vector<TManifest> manifests;
    // pending holds pointers into the dependency lists of these manifests, so the vector must not
    // reallocate while the walk runs. The capacity test below keeps to that by not reading further
    // manifests once it is full.
    manifests.reserve(64);
    for (const TDependencyEntry& d : m.dependencies)
        pending.push_back(&d);
    while (!pending.empty())
    {
        // The newest entry is taken first. With A and B listed and B needing C, the walk goes B,
        // C, A, and ids gets that order.
        const TDependencyEntry d = *pending.back();
        pending.pop_back();
        if (!seen.insert(d.name).second)
            continue;
        // An optional repository may be missing where the level loads: nothing in it can be named.
        if (d.id >= uint32_t(kOptionalRepositoryId))
            continue;
        const std::string path = folder + "/" + d.name + ".data";
        // Noted before the file is tested, so a dependency that is not built yet still counts as
        // an input.
        result->inputs.push_back(path);
        if (access(path.c_str(), R_OK) != 0)
        {
            result->errors.push_back({m.file, d.line, "repository: dependency '" + d.name + "' is not built ('" + path + "')"});
            continue;
        }
        // Loading starts only after the walk, so a repository found here was there before this
        // call.
        if (gResourceManager->FindRepository(int32_t(d.id)))
        {
            result->errors.push_back({m.file, d.line, "repository: dependency '" + d.name + "' is loaded already"});
            continue;
        }
        gResourceManager->Associate(int32_t(d.id), path.c_str());
        ids.push_back(int32_t(d.id));
        if (manifests.size() == manifests.capacity())
            continue;
        manifests.emplace_back();
        std::vector<TContentError> errors;
        std::vector<std::string> inputs;
        // The details of a broken manifest stay in the local errors; the result gets one message
        // in their place.
        if (ReadManifest(d.manifestPath, &manifests.back(), &errors, &inputs) != 0)
        {
            result->errors.push_back({m.file, d.line, "repository: dependency '" + d.name + "' has a broken manifest"});
            continue;
        }
        // The engine opens a mapped or streamed dependency without loading its cluster data.
        if (manifests.back().flags & (kRepositoryMapped | kRepositoryStreamed))
        {
            result->errors.push_back({m.file, d.line, "repository: dependency '" + d.name +
                                                          "' is mapped or streamed: its objects are not loaded, "
                                                          "so none can be named"});
            continue;
        }
        for (const TDependencyEntry& nested : manifests.back().dependencies)
            pending.push_back(&nested);
    }
    // Nothing is loaded after an error. Errors that result already held when Load was called count
    // too, here and in the return value at the end.
    if (!result->errors.empty())
        return 1;

    // Loaded shader programs carry only the key of their vertex layout. The layout definitions
    // named by the dependencies' manifests are parsed here so that the keys can be turned back
    // into names below.
    for (const TManifest& other : manifests)
    {
        if (other.effects.layoutsPath.empty())
            continue;
        std::ifstream file(other.effects.layoutsPath, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        std::vector<std::string> errors;
        fx::ParseLayouts(text.str(), other.effects.layoutsPath, &layouts, &errors);
    }

    // Only direct dependencies are loaded by hand. One that came in already as a dependency of an
    // earlier one is found and skipped.
    for (const TDependencyEntry& d : m.dependencies)
        if (d.id < uint32_t(kOptionalRepositoryId) && !gResourceManager->FindRepository(int32_t(d.id)))
            gResourceManager->LoadRepository(gResourceManager->FindAssociation(int32_t(d.id)),
                                             kRepositoryLoadSequence | kRepositoryLoadKeep | kRepositoryLoadNoNotice);
    // Remembers nested repositories as well as direct ones, so that Release can remove them all.
    for (int32_t id : ids)
        if (TRepository* repository = gResourceManager->FindRepository(id))
            repositories.push_back(repository);

    // The named objects, as the cluster holds them once every dependency is loaded. A material
    // copied into the repository brings the name of its shader.
    for (const auto& [name, line] : materialNames)
        if (TMaterial* material = gDxMaterialManager->FindMaterial(TName(name.c_str())))
        {
            materials[name] = material;
            materialLines[name] = line;
            // Runs before the shader lookup because it adds to shaderNames. It applies only when
            // the manifest has materials of its own, the case in which the dependency's material
            // is copied.
            if (!m.materials.empty() && material->pShader)
                shaderNames.insert(material->pShader->GetName().GetString());
        }
        else
            result->errors.push_back({m.file, line, "mesh: unknown material '" + name + "'"});
    // A name that is not found gives no error here, since it may belong to a shader the manifest
    // compiles itself.
    for (const std::string& name : shaderNames)
    {
        const TName key(name.c_str());
        for (int i = 0; i < gDxShaderManager->shaders.GetCount(); ++i)
            if (gDxShaderManager->shaders[i]->name == key)
            {
                TDxShader* shader = gDxShaderManager->shaders[i];
                shaders[name] = shader;
                // Rebuilds the compiler's description of a shader from its loaded programs, so
                // that FindCompiledShader can answer for a dependency's shader in the same form.
                TCompiledShader compiled;
                compiled.output.name = name;
                for (int k = 0; k < shader->programData.count; ++k)
                {
                    const TDxShaderProgramData& data = shader->programData.data[k];
                    fx::ProgramOutput program;
                    program.layoutKey = uint32_t(data.layoutKey.GetValue());
                    program.definesKey = uint32_t(data.definesKey.GetValue());
                    program.textureMask = data.textureMask;
                    // If no layout has the key, the program's layout name is left unset.
                    for (const fx::LayoutDef& layout : layouts)
                        if (fx::LayoutKey(layout) == program.layoutKey)
                            program.layout = layout.name;
                    compiled.output.programs.push_back(program);
                }
                compiledShaders.push_back(std::move(compiled));
                break;
            }
    }
    for (const auto& [name, line] : soundNames)
    {
        const TName key(name.c_str());
        TSoundData* found = nullptr;
        for (int i = 0; i < gXAudio2SoundManager->datas.GetCount() && !found; ++i)
            if (gXAudio2SoundManager->datas[i]->name == key)
                found = gXAudio2SoundManager->datas[i];
        if (found)
            sounds[name] = found;
        else
            result->errors.push_back({m.file, line, "game_sound: unknown sound '" + name + "'"});
    }
    for (const auto& [name, line] : styleSounds)
    {
        // Game sounds are compared by the value of their TName, because the records hold that
        // number as their identifier and not the text.
        const uint32_t identifier = uint32_t(TName(name.c_str()).value);
        for (int i = 0; i < gGameSoundManager->sounds.GetCount(); ++i)
            if (gGameSoundManager->sounds[i]->identifier == identifier)
                gameSounds[name] = gGameSoundManager->sounds[i];
        if (!gameSounds.count(name))
            result->errors.push_back({m.file, line, "ux_style: unknown game sound '" + name + "'"});
        else if (!soundEntries.gameSounds.empty())
            result->errors.push_back({m.file, line, "ux_style: the game sound '" + name +
                                                        "' of a dependency is named by a manifest with game sounds of "
                                                        "its own (they would replace the dependency's)"});
    }
    // The _Take calls must come before gCluster->Clear() below, because they read the arrays the
    // loaded repositories put into the cluster.
    if (!gameSounds.empty() && soundEntries.gameSounds.empty())
        _Take(kClassGameSound);
    // The classes whose dependency records the repository's objects name: those it holds none of
    // itself (of the others, it holds copies).
    if (!sounds.empty())
        _Take(kClassSoundData);
    if (!shaders.empty() && m.shaders.empty())
        _Take(kShaderClassId);
    if (!materials.empty() && m.materials.empty())
        _Take(kMaterialClassId);
    // Textures are needed only through copies: a dependency's material or shader with a
    // textureMask other than 0 brings texture references along when the manifest holds objects of
    // that same class.
    bool textures = false;
    for (const auto& [name, material] : materials)
        textures = textures || (!m.materials.empty() && material->textureMask != 0);
    for (const auto& [name, shader] : shaders)
        textures = textures || (!m.shaders.empty() && shader->textureMask != 0);
    // Fonts count like textures of the manifest's own, so either one keeps the dependency's
    // texture records out.
    if (textures && m.textures.empty() && FontEntries(m).empty())
        _Take(kTextureClassId);

    // The manifest's own objects start from empty arrays; the dependencies' records stay in their
    // repositories' data.
    gCluster->Clear();
    return result->errors.empty() ? 0 : 1;
}

// Notes where a class's loaded records start and how many there are, for Install to put back
// later. A class without an item or without records adds nothing.
void TDependencyObjects::_Take(int classId)
{
    TClusterManagerItem* item = FindItem(classId);
    if (!item)
        return;
    void* elements = nullptr;
    int count = 0;
    // The empty case has to leave before the first element is read below.
    item->GetArray(&elements, &count);
    if (!count)
        return;
    // Loaded records lie one after another from the first.
    TClassRecords records;
    records.classId = classId;
    // A dynamic item's array is the records themselves, while the others give an array of pointers
    // whose first one leads to the first record.
    records.first = item->dynamic ? elements : static_cast<void**>(elements)[0];
    records.count = count;
    named.push_back(records);
}

int TDependencyObjects::GetMaterialLine(const std::string& name) const
{
    auto found = materialLines.find(name);
    return found == materialLines.end() ? 1 : found->second;
}

TShader* TDependencyObjects::FindShader(const std::string& name) const
{
    auto found = shaders.find(name);
    return found == shaders.end() ? nullptr : found->second;
}

TGameSound* TDependencyObjects::FindGameSound(const std::string& name) const
{
    auto found = gameSounds.find(name);
    return found == gameSounds.end() ? nullptr : found->second;
}

TMaterial* TDependencyObjects::FindMaterial(const std::string& name) const
{
    auto found = materials.find(name);
    return found == materials.end() ? nullptr : found->second;
}

// Searches in the order the shaders were added; the pointer lies in compiledShaders and would go
// stale if that vector grew.
const TCompiledShader* TDependencyObjects::FindCompiledShader(const std::string& name) const
{
    for (const TCompiledShader& s : compiledShaders)
        if (s.output.name == name)
            return &s;
    return nullptr;
}

// Points the cluster at the noted dependency records so that references to them can be resolved.
// Valid between Load and Release, as the records lie in the repositories' data. The type table is
// refreshed after the arrays are set, since it has to match them.
void TDependencyObjects::Install()
{
    for (const TClassRecords& records : named)
        if (TClusterManagerItem* item = FindItem(records.classId))
            item->SetArray(records.first, records.count);
    gCluster->RefreshTypeTable();
}

// Undoes Install by emptying those same arrays. Call it before Release, so that the cluster is not
// left pointing into deleted repositories.
void TDependencyObjects::Uninstall()
{
    for (const TClassRecords& records : named)
        if (TClusterManagerItem* item = FindItem(records.classId))
            item->SetArray(nullptr, 0);
    gCluster->RefreshTypeTable();
}

// Deletes a repository only when RemoveRepository returns 0 for it. Both lists are emptied, so the
// destructor may call this again after an explicit Release. Pointers obtained from the Find
// methods for dependency objects must not be used afterwards.
void TDependencyObjects::Release()
{
    for (TRepository* repository : repositories)
        if (gResourceManager->RemoveRepository(repository) == 0)
            Delete(repository);
    repositories.clear();
    named.clear();
}
