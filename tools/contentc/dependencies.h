#pragma once
// Objects of the repositories a manifest depends on, named by the manifest's own objects (a material
// drawn with a shader of the engine's repository, a mesh drawn with a material of another repository).
//
// The engine loads a repository's dependencies before its cluster data, keeping their objects, and a
// stored reference is the offset of its target from the first record of the target's class as the
// cluster holds it when the reference is relinked. A reference into a dependency is therefore written
// as the offset of the target in the dependency's own records of that class: the compiler loads the
// built dependency with the engine's loader, finds the target there, and lets the cluster writer turn
// the address into that offset while the dependency's records of the class are installed. The manifest
// may not hold objects of such a class itself: its own records would replace the dependency's when
// the repository loads, and the reference would land in them.
//
// Resource links (which make a resource wait for the resources it depends on) join the objects of one
// repository only: the dependency's records cannot carry the partner link, so a reference into a
// dependency is a plain reference. The dependency is loaded, with its resources, before the repository
// that names them.
//
// A manifest without sounds of its own may name its dependencies' sounds as the samples of its game
// sounds (a level's animal calls play the engine's recordings): the sound records, their buses and
// the pool stay the dependency's.
//
// Where the manifest holds shaders (or materials) of its own, a shader (or material) it names from a
// dependency is taken into the repository as a copy: the record as the dependency stores it (a shader
// with its programs and its stored code), its references unchanged. A copied material's shader is the
// manifest's shader of that name where it has one (its own or a copy); its textures stay the
// dependency's, which only a repository without textures of its own can name.

#include <map>
#include <string>
#include <vector>

#include "manifest.h"
#include "shader.h"

class TGameSound;
class TMaterial;
class TRepository;
class TShader;
class TSoundData;

class TDependencyObjects
{
public:
    ~TDependencyObjects();

    // Loads the built repositories of the manifest's dependencies ("<name>.data" in the folder of
    // output) when one of its materials or meshes names a shader or material the manifest may not
    // hold, and checks the material names. Their objects are taken out of the cluster arrays
    // afterwards, so the manifest's objects are made in empty arrays. 0, or 1 with the errors in the
    // result.
    int Load(const TManifest& m, const std::string& output, TCompileResult* result);

    // The sounds of the dependencies that the samples of the manifest's game sounds name, by name
    // (only for a manifest without sounds of its own).
    const std::map<std::string, TSoundData*>& GetSounds() const { return sounds; }
    // A game sound of a dependency that a style of the manifest names, or null.
    TGameSound* FindGameSound(const std::string& name) const;
    // A shader or material of a dependency (the first dependency holding it), or null.
    TShader* FindShader(const std::string& name) const;
    TMaterial* FindMaterial(const std::string& name) const;
    // The shaders and materials of the dependencies that the manifest names, by name.
    const std::map<std::string, TShader*>& GetShaders() const { return shaders; }
    const std::map<std::string, TMaterial*>& GetMaterials() const { return materials; }
    // The line of the first mesh that names a dependency's material.
    int GetMaterialLine(const std::string& name) const;

    // The layouts and programs of the dependencies' shaders, as the material check reads them.
    const std::vector<fx::LayoutDef>& GetLayouts() const { return layouts; }
    const TCompiledShader* FindCompiledShader(const std::string& name) const;

    // Puts the dependencies' records of the classes named by the manifest back into the cluster arrays
    // (for the cluster writer), and takes them out again.
    void Install();
    void Uninstall();

    // Removes the loaded dependencies from the resource manager (after the cluster was cleared).
    void Release();

private:
    struct TClassRecords
    {
        int classId = 0;
        void* first = nullptr;
        int count = 0;
    };
    void _Take(int classId);

    std::vector<TRepository*> repositories;
    std::map<std::string, TShader*> shaders;
    std::map<std::string, TMaterial*> materials;
    std::map<std::string, TSoundData*> sounds;
    std::map<std::string, TGameSound*> gameSounds;
    std::map<std::string, int> materialLines;
    std::vector<TCompiledShader> compiledShaders;
    std::vector<fx::LayoutDef> layouts;
    std::vector<TClassRecords> named;  // classes whose records the manifest's objects name
};
