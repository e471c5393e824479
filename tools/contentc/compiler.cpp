// The content compiler.

#include "compiler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "core/cluster/cluster.h"
#include "core/stream/stream.h"
#include "core/system/core.h"
#include "core/system/namemanager.h"
#include "directx/render/dxmaterial.h"
#include "directx/render/dxshader.h"
#include "directx/render/dxtexture.h"
#include "directx/render/dxcamera.h"
#include "engine/render/camera.h"
#include "engine/render/prop.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/repositorywriter.h"
#include "engine/system/resource.h"
#include "dependencies.h"
#include "font.h"
#include "level.h"
#include "couplings.h"
#include "machineactions.h"
#include "machines.h"
#include "ogame/loading/loading.h"
#include "mesh.h"
#include "nodegathering.h"
#include "physics.h"
#include "render.h"
#include "particles.h"
#include "crops.h"
#include "forage.h"
#include "tradeinteractions.h"
#include "curves.h"
#include "farmrules.h"
#include "showroom.h"
#include "placeables.h"
#include "groundwork.h"
#include "language.h"
#include "levelsettings.h"
#include "tutorials.h"
#include "menus.h"
#include "renderfeatures.h"
#include "skyeffects.h"
#include "decals.h"
#include "vegetation.h"
#include "shader.h"
#include "movie.h"
#include "store.h"
#include "sound.h"
#include "gameplay.h"
#include "terrain.h"
#include "trade.h"
#include "texture.h"
#include "ux.h"
#include "actiongroups.h"
#include "cursor.h"

// ---------------------------------------------------------------------------
// TContentStore

TContentStore* TContentStore::Get()
{
    // Made on the first call and kept for the rest of the process. The choice of who owns cameras
    // and resources is taken once, here, so engine managers that declare these classes must be
    // registered with the cluster before the first call.
    static TContentStore* store = nullptr;
    if (store)
        return store;
    store = new TContentStore();
    if (!gCluster->GetArrayManager(kClassCamera))
    {
        // No engine manager declares cameras, so the store does, and CreateCamera then adds to its
        // own array.
        store->AddArray(store->cameras, gCluster->GetClassInfo(kClassCamera));
        store->ownsCameras = true;
    }
    else if (gDxCameraManager)
        gDxCameraManager->cameras.DeleteAndFree();  // its default camera is not content
    if (!gCluster->GetArrayManager(kResourceClassId))
    {
        store->AddArray(store->resources, &gResourceClassInfo);
        store->ownsResources = true;
    }
    // The arrays added above change the set of declared classes, so the type table is built again
    // before anyone uses the store.
    gCluster->BuildTypeTable();
    return store;
}

TCamera* TContentStore::CreateCamera()
{
    // Null comes back when the engine declares the camera class but there is no device camera
    // manager; WriteObjects turns that into an error at the camera's line.
    if (ownsCameras)
        return cameras.Add();
    return gDxCameraManager ? gDxCameraManager->cameras.Add() : nullptr;
}

// Unlike cameras there is no second manager to fall back on: when the engine declares the resource
// class itself, the result is null.
TResource* TContentStore::CreateResource() { return ownsResources ? resources.Add() : nullptr; }

void TContentStore::Empty()
{
    // Emptying both arrays needs no test of the ownership flags: an array the store did not
    // declare gets nothing from the Create methods. The device manager's cameras are deleted just
    // in the case where CreateCamera fills that manager.
    cameras.DeleteAndFree();
    resources.DeleteAndFree();
    if (!ownsCameras && gDxCameraManager)
        gDxCameraManager->cameras.DeleteAndFree();
    EmptyRenderObjects();
    EmptyRenderFeatures();
    EmptyCropTable();
    EmptySkyEffects();
    EmptyParticles();
    EmptyDecals();
    EmptyVegetation();
    EmptyFonts();
    EmptyUXObjects();
    EmptyMachineActionObjects();
    EmptyMachineObjects();
    EmptyGroundworkObjects();
    EmptyForageObjects();
    EmptyFarmRuleObjects();
    EmptyPlaceableObjects();
    EmptyShowRoomRecords();
}

// ---------------------------------------------------------------------------
// Compiling

void PrepareContentEngine()
{
    gFileStreamManager->SetRoot(".");
    gManagerManager->lockState = kManagerInitialized;
    // Needed apart from the store's own rebuild: from the second call on the store exists already
    // and Get returns at once without touching the type table.
    gCluster->BuildTypeTable();
    TContentStore::Get();
}

// Writes the rule aside and renames it, so a failed write leaves an earlier rule file as it was.
// Returns 0, or 1 when writing or renaming fails.
int WriteDepfile(const std::string& path, const std::string& target, const std::vector<std::string>& inputs)
{
    auto escaped = [](const std::string& text) {
        std::string out;
        for (char c : text)
        {
            if (c == ' ' || c == '#' || c == ':')
                out += '\\';
            if (c == '$')
                out += '$';
            out += c;
        }
        return out;
    };
    std::ofstream file(path + ".new", std::ios::trunc);
    file << escaped(target) << ":";
    for (const std::string& input : inputs)
        file << " \\\n  " << escaped(input);
    file << "\n";
    file.close();
    // The stream is tested after close, since buffered data may reach the disk only then and a
    // full disk would show up no earlier.
    if (!file || rename((path + ".new").c_str(), path.c_str()) != 0)
        return 1;
    return 0;
}

std::string WriteFileAside(const std::vector<uint8_t>& bytes, const std::string& path)
{
    // Makes the last folder of the path, not its parents. The result is ignored because an
    // existing folder also makes mkdir fail; a folder that is really absent shows up in the fopen
    // below.
    mkdir(path.substr(0, path.find_last_of('/')).c_str(), 0755);
    FILE* file = fopen((path + ".new").c_str(), "wb");
    if (!file)
        return "cannot create '" + path + ".new'";
    const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first in the condition so that the file is closed even after a short write,
    // and because its flush can be what fails.
    if (fclose(file) != 0 || !written)
    {
        unlink((path + ".new").c_str());
        return "cannot write '" + path + ".new'";
    }
    return "";
}

namespace
{

// Pairs a built texture with its manifest entry. The entry is a pointer into the manifest's
// texture list, so that list must not grow or go away while these records are in use.
struct TCompiledTexture
{
    const TTextureEntry* entry;
    TBuiltTexture built;
};

// Builds every texture of the manifest from its source.
void BuildTextures(const TManifest& m, std::vector<TCompiledTexture>* textures, TCompileResult* result)
{
    for (const TTextureEntry& t : m.textures)
    {
        // Recorded before loading, so a source that cannot be read still counts as an input.
        result->inputs.push_back(t.sourcePath);
        TRgbaImage image;
        std::string reason = LoadPng(t.sourcePath, &image);
        // Block compression works on 4x4 pixel blocks. The low two bits of a size are its
        // remainder by 4: 130 & 3 is 2, so a 130x64 image is refused, while 128x64 passes.
        if (reason.empty() && (t.formatCode == kTextureFormatDXT1 || t.formatCode == kTextureFormatDXT5) &&
            ((image.width & 3) || (image.height & 3)))
            reason = "block-compressed textures need sizes that are multiples of 4 (" + std::to_string(image.width) +
                     "x" + std::to_string(image.height) + ")";
        TCompiledTexture compiled{&t, {}};
        if (reason.empty())
        {
            TTextureBuild build;
            build.formatCode = t.formatCode;
            build.mipmaps = t.mipmaps;
            build.compressLevels = t.compressed;
            reason = BuildTexture(TName(t.name.c_str()), image, build, &compiled.built);
        }
        if (!reason.empty())
        {
            // Goes on with the next texture, so one run reports every broken source;
            // CompileManifest stops on the collected errors later.
            result->errors.push_back({m.file, t.line, "texture '" + t.name + "': '" + t.source + "': " + reason});
            continue;
        }
        textures->push_back(std::move(compiled));
    }
}

// The intro description of the manifest, in the loading manager's array (its owner, or null after an error).
TClusterManager* WriteIntro(const TManifest& m, TNamedResources& resources, TCompileResult* result)
{
    // The manager must hold no intro yet: one left from an earlier load would be written into this
    // repository together with the new one.
    if (!gLoadingManager || gLoadingManager->intros.GetCount() > 0)
    {
        result->errors.push_back({m.file, m.intro.line, "intro: the loading manager cannot take it"});
        return nullptr;
    }
    TUIIntro* intro = gLoadingManager->intros.Add();
    // Cleared as raw memory so that the time and texture slots beyond imageCount are zero in the
    // written record.
    std::memset(static_cast<void*>(intro), 0, sizeof(TUIIntro));
    intro->crossFade = m.intro.crossFade ? 1 : 0;
    intro->referenceWidth = m.intro.referenceWidth;
    intro->fadeIn = m.intro.fadeIn;
    intro->fadeOut = m.intro.fadeOut;
    intro->imageCount = int32_t(m.intro.images.size());
    for (size_t i = 0; i < m.intro.images.size(); ++i)
    {
        intro->displayTime[i] = m.intro.times[i];
        // The names are resolved through the map WriteObjects fills, so the textures must have
        // been added before the intro is written. A name not in the map would give a null texture.
        intro->aTexture[i] = static_cast<TTexture*>(resources.textures[m.intro.images[i]]);
    }
    return gLoadingManager;
}

// The image shown after the intro's own: an uncompressed 32-bit TGA with its rows top first, at
// data/intro.distributer.data beside the repository. Made before anything is written.
std::string MakeDistributerImage(const std::string& source, std::vector<uint8_t>* bytes)
{
    TRgbaImage image;
    std::string reason = LoadPng(source, &image);
    if (!reason.empty())
        return reason;
    // The TGA header keeps width and height in 16 bits each, so a larger size would be cut to its
    // low bits.
    if (image.width > 65535 || image.height > 65535)
        return "the image is larger than 65535 pixels";
    // The 18-byte TGA header: type 2 is uncompressed true colour, and sizes are stored low byte
    // first, so a width of 1280 (0x0500) becomes 0x00, 0x05. The last byte set combines the
    // top-left origin bit (0x20) with 8 alpha bits.
    bytes->assign(18, 0);
    (*bytes)[2] = 2;
    (*bytes)[12] = uint8_t(image.width);
    (*bytes)[13] = uint8_t(image.width >> 8);
    (*bytes)[14] = uint8_t(image.height);
    (*bytes)[15] = uint8_t(image.height >> 8);
    (*bytes)[16] = 32;
    (*bytes)[17] = 0x20 | 8;
    // TGA stores pixels as blue, green, red, alpha, so red and blue change places: RGBA 10, 20,
    // 30, 255 is written as 30, 20, 10, 255.
    for (size_t p = 0; p + 3 < image.rgba.size(); p += 4)
        bytes->insert(bytes->end(), {image.rgba[p + 2], image.rgba[p + 1], image.rgba[p], image.rgba[p + 3]});
    return "";
}

std::string DistributerPath(const std::string& output)
{
    // "out/game.bin" gives "out/data/intro.distributer.data". Without a slash find_last_of returns
    // npos, npos + 1 wraps to 0, and the path starts at "data/".
    return output.substr(0, output.find_last_of('/') + 1) + "data/intro.distributer.data";
}

// The engine objects of the manifest, written into the open repository.
int WriteObjects(const TManifest& m, std::vector<TCompiledTexture>& textures, std::vector<TCompiledFont>& fonts,
                 TCompiledEffects& effects, TDependencyObjects& dependencies, TRepositoryWriter* writer,
                 TCompileResult* result)
{
    TContentStore* store = TContentStore::Get();
    // The user ids are this repository's own (a loaded dependency leaves its ids behind).
    gCluster->userIds._SetCount(0);
    std::map<std::string, TNode*> nodes;
    for (const TNodeEntry& n : m.nodes)
    {
        // The engine name ends at the first '#', but the map keeps the full name. "wheel#1" and
        // "wheel#2" thus both become nodes called "wheel" and stay apart for references within the
        // manifest.
        TNode* node = gNodeManager->CreateNode(TName(n.name.substr(0, n.name.find('#')).c_str()));
        TMatrix local;
        local.SetRotationXYZ(n.rotation[0], n.rotation[1], n.rotation[2]);
        local.SetTranslation(TVector(n.position[0], n.position[1], n.position[2]));
        node->SetLocalMatrix(local, gNodeForceUpdate);
        node->SetVelocity(n.velocity[0], n.velocity[1], n.velocity[2], 0.0f);
        node->SetVisible(n.visible ? 1 : 0, 0);
        nodes[n.name] = node;
    }
    // Parents are attached in a second pass, because a child may be listed before its parent.
    for (const TNodeEntry& n : m.nodes)
        if (!n.parent.empty())
            nodes[n.parent]->AttachChild(nodes[n.name], 1);
    AddTradeNodes(m, nodes);
    AddMachineSlotNodes(m, nodes);
    bool props = false;
    for (const TNodeEntry& n : m.nodes)
        if (n.prop)
        {
            gPropManager->CreateProp(nullptr, nodes[n.name]);
            props = true;
        }

    for (const TCameraEntry& c : m.cameras)
    {
        TCamera* camera = store->CreateCamera();
        if (!camera)
        {
            result->errors.push_back({m.file, c.line, "camera: this engine keeps cameras in its own manager, which the "
                                                      "compiler cannot fill yet"});
            return 1;
        }
        nodes[c.node]->AddObject(camera);
        if (c.orthographic > 0)
        {
            // An orthographic camera has no field of view, so its size and distances are set
            // directly and the projection mode is marked explicit instead of going through
            // SetFieldOfView.
            camera->flags |= kCameraOrthographic;
            camera->orthoHalfSize = c.orthographic;
            camera->nearDistance = c.nearDistance;
            camera->farDistance = c.farDistance;
            camera->mode = kProjectionExplicit;
        }
        else
            camera->SetFieldOfView(c.fovVertical, c.fovHorizontal, c.nearDistance, c.farDistance);
    }

    TClusterManager* dynamics = HasPhysics(m) ? BuildPhysics(m, nodes) : nullptr;

    TNamedResources resources;
    for (TCompiledTexture& t : textures)
    {
        TTexture* texture = t.built.texture;
        // The texture's bytes go into the repository now; the texture object itself follows with
        // the cluster data at the end.
        if (writer->AddResource(texture, t.built.data.data(), uint32_t(t.built.data.size()), 0) != 0)
        {
            result->errors.push_back({m.file, t.entry->line, "texture '" + t.entry->name + "': the data cannot be written"});
            return 1;
        }
        resources.textures[t.entry->name] = texture;
        if (!t.entry->userId.empty())
        {
            // Registers the texture under its user id. The list was emptied at the start of this
            // function, so ids of a loaded dependency do not end up in this repository.
            TClusterHandle handle;
            handle.SetObject(texture);
            gCluster->userIds.FindOrAdd(TName(t.entry->userId.c_str())) = handle;
        }
    }
    TClusterManager* fontOwner = nullptr;
    if (WriteFonts(m, fonts, writer, result, &fontOwner) != 0)
        return 1;
    // A texture may use one that stands later in the manifest, so the dependencies wait until the
    // loop above has put all of them in the map.
    for (TCompiledTexture& t : textures)
        for (const std::string& use : t.entry->uses)
            resources.textures[t.entry->name]->AddDependency(resources.textures[use], 0);
    // Shaders come first: they add themselves to the named resources that the materials are then
    // given.
    if (WriteShaders(m, effects, writer, &resources, result) != 0 || WriteMaterials(m, resources, &dependencies, result) != 0)
        return 1;
    TClusterManager* introOwner = m.hasIntro ? WriteIntro(m, resources, result) : nullptr;
    if (m.hasIntro && !introOwner)
        return 1;
    std::vector<TClusterManager*> meshOwners;
    if (WriteMeshes(m, nodes, writer, &dependencies, result, &meshOwners) != 0)
        return 1;
    TClusterManager* collisionOwner = nullptr;
    if (WriteCollisionMeshes(m, nodes, writer, result, &collisionOwner) != 0)
        return 1;

    gNodeManager->_ForgetDeferred();
    // Both gathering objects are locals of the whole function, so they are still alive when
    // AddCluster runs near its end. Moving them into a smaller scope would end them before the
    // cluster data is written.
    TNodeLinkGathering gathering;
    TProgramDataGathering programs;
    // The store's arrays go in only when they hold something: a program without the store (whose
    // classes have no owner there yet) can then still load repositories without such objects.
    std::vector<TClusterManager*> managers = {gNameManager, gNodeManager};
    if (store->cameras.GetCount() > 0 || store->resources.GetCount() > 0)
        managers.push_back(store);
    if (!store->ownsCameras && gDxCameraManager && gDxCameraManager->GetCameraCount() > 0)
        managers.push_back(gDxCameraManager);
    if (dynamics)
        managers.push_back(dynamics);
    if (gDxTextureManager->GetTextureCount() > 0)
        managers.push_back(gDxTextureManager);
    if (fontOwner)
        managers.push_back(fontOwner);
    if (!effects.shaders.empty() || effects.hasGlobal)
        managers.push_back(gDxShaderManager);
    if (!m.materials.empty())
        managers.push_back(gDxMaterialManager);
    managers.insert(managers.end(), meshOwners.begin(), meshOwners.end());
    if (collisionOwner)
        managers.push_back(collisionOwner);
    if (introOwner)
        managers.push_back(introOwner);
    if (WriteSounds(m, nodes, writer, &result->errors, &managers, dependencies.GetSounds()) != 0)
        return 1;
    WriteGameplay(m, nodes, &managers);
    if (props)
        managers.push_back(gPropManager);
    if (WriteTerrainObjects(m, nodes, resources.textures, result, &managers) != 0 ||
        WriteRenderObjects(m, nodes, &result->errors, &managers) != 0 ||
        WriteRenderFeatures(m, nodes, resources.textures, writer, &result->errors, &result->inputs, &managers) != 0 ||
        WriteSkyEffects(m, nodes, resources.textures, &dependencies, writer, &result->errors, &result->inputs,
                        &managers) != 0 ||
        WriteParticles(m, nodes, resources.textures, &result->errors, &managers) != 0 ||
        WriteDecals(m, nodes, resources.textures, writer, &result->errors, &managers) != 0 ||
        WriteVegetation(m, nodes, resources, &result->errors, &managers) != 0 ||
        WriteUXObjects(m, resources, dependencies, &result->errors, &managers) != 0 ||
        WriteMachineObjects(m, nodes, &result->errors, &managers) != 0)
        return 1;
    WriteCursors(m, resources.textures, &managers);
    WriteActionGroups(m, &managers);
    WriteMachineActionObjects(m, nodes, &managers);
    const bool curves = WriteCurves(m, nodes);
    // The returned objects are held until the function returns, past AddCluster; dropping the
    // results would destroy them before the records are written.
    std::unique_ptr<TLevelRecordsWrite> level = WriteLevelRecords(m, nodes, &managers);
    std::unique_ptr<TLevelRecordsWrite> curveData = GatherCurves(curves, level != nullptr);
    WriteTradeRecords(m, nodes, resources.textures, &managers);
    // The links are resolved here and not earlier because LinkCouplingStorages looks for trade
    // storages on the nodes, so the trade records written just above have to exist.
    if (LinkCouplingStorages(m, nodes, &result->errors) != 0 ||
        LinkMachineActionStorages(m, nodes, &result->errors) != 0)
        return 1;
    if (WriteTradeInteractions(m, nodes, &result->errors, &managers) != 0)
        return 1;
    WriteCropTable(m, &managers);
    if (WriteGroundworkObjects(m, nodes, &result->errors, &managers) != 0)
        return 1;
    if (WriteForageObjects(m, nodes, &result->errors, &managers) != 0)
        return 1;
    WriteFarmRuleObjects(m, nodes, &managers);
    WritePlaceableObjects(m, nodes, &managers);
    WriteShowRoomRecords(m, nodes, resources.textures, &managers);
    WriteMenuRecords(m, nodes, resources.textures, &managers);
    WriteLanguages(m, &managers);
    if (WriteLevelSettings(m, nodes, resources.textures, &result->errors, &managers) != 0)
        return 1;
    WriteTutorials(m, nodes, &managers);
    // Several kinds keep their records in one manager (the game logic manager holds machines,
    // level records and layout images): each manager's arrays are written once, where it first
    // appears.
    std::vector<TClusterManager*> unique;
    for (TClusterManager* manager : managers)
        if (std::find(unique.begin(), unique.end(), manager) == unique.end())
            unique.push_back(manager);
    managers.swap(unique);
    // The dependencies are installed just for the writing of the cluster data. The result is kept
    // in a variable so that Uninstall also runs when AddCluster fails.
    dependencies.Install();
    const int written = writer->AddCluster(managers.data(), int(managers.size()));
    dependencies.Uninstall();
    if (written != 0)
    {
        result->errors.push_back({m.file, 1, "the cluster data cannot be written"});
        return 1;
    }
    return 0;
}

}  // namespace

// Works in three stages. Sources are read and built in memory while errors collect; then all
// outputs are written under ".new" names; last, the engine objects are cleared and the files
// renamed into place. The first stage leaves nothing on disk when it fails, and later failures
// remove what was written aside.
int CompileManifest(const std::string& manifestPath, const std::string& output, TCompileResult* result)
{
    TManifest m;
    if (ReadManifest(manifestPath, &m, &result->errors, &result->inputs) != 0)
        return 1;
    PrepareContentEngine();
    // Before anything is made: loading a dependency replaces the name pool the objects' names go into.
    TDependencyObjects dependencies;
    if (dependencies.Load(m, output, result) != 0)
    {
        gCluster->Clear();
        dependencies.Release();
        return 1;
    }
    std::vector<TCompiledTexture> textures;
    BuildTextures(m, &textures, result);
    std::vector<TCompiledFont> fonts;
    BuildFonts(m, &fonts, result);
    TCompiledEffects effects;
    effects.dependencies = &dependencies;
    BuildShaders(m, &effects, result);
    CheckMaterials(m, effects, result);
    // The builders above report into the result instead of stopping, so this single test covers
    // textures, fonts, shaders and materials together.
    if (!result->errors.empty())
    {
        gCluster->Clear();
        dependencies.Release();
        return 1;
    }
    const std::string partial = output + ".new";
    // The engine's file paths hold at most 255 characters, and the file is written as "<output>.new"
    // (".new.uncompressed" before a compressed repository is packed): a longer path would be cut short
    // and write another file.
    if (output.size() > 238)
    {
        // The limit leaves room for the longest suffix: ".new.uncompressed" has 17 characters, and
        // 238 + 17 = 255.
        result->errors.push_back({m.file, 1, "the output path '" + output + "' is longer than 238 characters"});
        return 1;
    }
    // The intro's closing image is read and checked with the other sources, and written aside first.
    const bool distributer = m.hasIntro && !m.intro.distributerPath.empty();
    const std::string distributerOutput = DistributerPath(output);
    if (distributer)
    {
        result->inputs.push_back(m.intro.distributerPath);
        std::vector<uint8_t> bytes;
        std::string reason = MakeDistributerImage(m.intro.distributerPath, &bytes);
        if (reason.empty())
            reason = WriteFileAside(bytes, distributerOutput);
        if (!reason.empty())
        {
            result->errors.push_back({m.file, m.intro.line, "intro: '" + m.intro.distributerPath + "': " + reason});
            gCluster->Clear();
            dependencies.Release();
            return 1;
        }
    }
    // When the first call fails the second is skipped, yet both are discarded below, since either
    // may have left files aside.
    if (WriteMovies(m, output, result) != 0 || WriteStoreDefinition(m, output, result) != 0)
    {
        DiscardMovies(m, output);
        DiscardStoreDefinition(m, output);
        if (distributer)
            unlink((distributerOutput + ".new").c_str());
        gCluster->Clear();
        dependencies.Release();
        return 1;
    }
    std::vector<uint32_t> dependencyIds;
    for (const TDependencyEntry& d : m.dependencies)
        dependencyIds.push_back(d.id);
    // Must be set before WriteObjects, which hands WriteTerrainObjects the manifest but not the
    // output path.
    TerrainEntries(m).output = output;
    TRepositoryWriter writer;
    int failed = writer.Open(partial.c_str(), m.id, m.flags, dependencyIds.data(), int(dependencyIds.size()));
    if (failed)
        result->errors.push_back({m.file, 1, "cannot create '" + partial + "'"});
    else
        failed = WriteObjects(m, textures, fonts, effects, dependencies, &writer, result);
    // Close stands first in the condition so that it also runs after a failure. Its own error is
    // reported only when there was none before, which keeps the first cause in front.
    if (writer.Close(m.compressed ? 1 : 0) != 0 && !failed)
    {
        result->errors.push_back({m.file, 1, "cannot finish '" + partial + "'"});
        failed = 1;
    }

    // The objects go again: the next manifest starts from an empty cluster.
    gNodeManager->_ForgetDeferred();
    ForgetShaders();
    ForgetLanguages();
    // The dependencies are released after the cluster is cleared, in the same order as on the
    // error paths above.
    gCluster->Clear();
    gCluster->userIds._SetCount(0);
    dependencies.Release();

    // Each rename is tried only while all earlier steps succeeded, with the repository first, then
    // the intro's image, then movies and the store definition.
    if (!failed && rename(partial.c_str(), output.c_str()) != 0)
    {
        result->errors.push_back({m.file, 1, "cannot rename '" + partial + "' to '" + output + "'"});
        failed = 1;
    }
    if (!failed && distributer && rename((distributerOutput + ".new").c_str(), distributerOutput.c_str()) != 0)
    {
        result->errors.push_back({m.file, m.intro.line, "cannot rename '" + distributerOutput + ".new' to '" +
                                                            distributerOutput + "'"});
        failed = 1;
    }
    if (!failed && (PlaceMovies(m, output, result) != 0 || PlaceStoreDefinition(m, output, result) != 0))
        failed = 1;
    if (failed)
    {
        // Also reached when a rename failed. A file already moved into place no longer has its
        // ".new" name, so unlink finds nothing there and its result does not matter.
        unlink(partial.c_str());
        DiscardMovies(m, output);
        if (distributer)
            unlink((distributerOutput + ".new").c_str());
        return 1;
    }
    struct stat info;
    // Taken from the finished file, so it counts the size after packing. If stat fails,
    // bytesWritten keeps its 0 and the compile still succeeds.
    if (stat(output.c_str(), &info) == 0)
        result->bytesWritten = uint64_t(info.st_size);
    return 0;
}
