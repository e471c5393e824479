#pragma once
// Shaders and materials of the content build: the manifest's effects are compiled on a headless device
// (as the effect compiler does), become shader records whose resource data is the compressed code
// block, and the global effect becomes the shader manager's two sections. Every (vertex layout,
// defines, texture mask) a material will be drawn with is checked against the programs compiled for
// its shader: a combination that has none is a build error, since the engine cannot make a program
// while it runs.

#include <map>
#include <string>
#include <vector>

#include "compiler.h"
#include "gfx/fx/compiler.h"
#include "manifest.h"

class TDependencyObjects;
class TRepositoryWriter;
class TResource;

struct TCompiledShader
{
    const TShaderEntry* entry = nullptr;
    fx::ShaderOutput output;
};

struct TCompiledEffects
{
    std::vector<fx::LayoutDef> layouts;
    bool hasGlobal = false;
    fx::GlobalOutput global;
    std::vector<TCompiledShader> shaders;
    // The shaders and layouts of the manifest's dependencies that its materials name (or null).
    const TDependencyObjects* dependencies = nullptr;
};

// Compiles the effects the manifest names (nothing without shaders or a global effect).
void BuildShaders(const TManifest& m, TCompiledEffects* effects, TCompileResult* result);
// The programs each material will ask for, against what was compiled.
void CheckMaterials(const TManifest& m, const TCompiledEffects& effects, TCompileResult* result);
// Creates the shader records (their data written) and the materials, and prepares the shader
// manager's sections; resources receives the shaders by name. 0, or 1 with the errors in the result.
int WriteShaders(const TManifest& m, TCompiledEffects& effects, TRepositoryWriter* writer, TNamedResources* resources,
                 TCompileResult* result);
// A material drawn with a shader of a dependency refers to it without a resource link.
int WriteMaterials(const TManifest& m, TNamedResources& resources,
                   const TDependencyObjects* dependencies, TCompileResult* result);

// Frees what the compiler's shaders own and stops the shader manager's section writing (before the
// cluster is emptied).
void ForgetShaders();

// While it lives, the program data of every shader lies in one block that the cluster writes as the
// records of their class (each shader's array a view into it).
class TProgramDataGathering
{
public:
    TProgramDataGathering();
    ~TProgramDataGathering();

private:
    struct TSaved;
    std::vector<unsigned char> block;
    std::vector<TSaved*> saved;
};
