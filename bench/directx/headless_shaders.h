// Shared start of the render benchmarks that draw through shaders: the device manager on the headless
// back end with a manager registry of its own, the resource and shader managers begun, and the global
// effect compiled and installed for the canvas layout.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/cluster/cluster.h"
#include "core/system/core.h"
#include "core/system/memory.h"
#include "directx/render/dxdevice.h"
#include "directx/render/dxshader.h"
#include "directx/render/dxshadercreate.h"
#include "engine/system/command.h"
#include "engine/system/repositorywriter.h"
#include "engine/system/resourcemanager.h"
#include "gfx/fx/compiler.h"

namespace benchshaders
{
inline uint32_t gWidth = 64, gHeight = 48;

// The canvas vertex layout and a global effect with the canvas colour, for benchmarks that draw 2D.
inline const char* kCanvasLayouts =
    "layout canvas { element __Pos POSITION FLOAT4 0; element __TexCoord TEXCOORD FLOAT2 0;\n"
    "  element __Color COLOR D3DCOLOR 0; variants _transform_normal; }\n";
inline const char* kCanvasGlobal = "effect global;\nshared texture Color0;\nshared float4 CanvasColor = { 1, 1, 1, 1 };\n";

inline std::unique_ptr<gfx::Backend> Backend(const char*, uint32_t, uint32_t)
{
    gfx::HeadlessConfig config;
    config.clientWidth = gWidth;
    config.clientHeight = gHeight;
    return gfx::CreateHeadlessBackend(config);
}

// A manager registry of its own, made current, with the device manager set to open a headless back end
// of the given size. The caller keeps the registry it replaced if it restores it afterwards.
inline TManagerManager* OpenRegistry(uint32_t width, uint32_t height)
{
    setenv("LP_NUM_THREADS", "2", 0);
    TManagerManager* registry = New<TManagerManager>();
    gManagerManager = registry;
    registry->__CreateSystem(TName("Normal"));
    registry->__ActivateSystem(TName("Normal"));
    registry->lockState = kManagerInitialized;
    gWidth = width;
    gHeight = height;
    gDxBackendFactory = &Backend;
    gCommandManager->FindVariable(TName("device.size"))->value =
        TVariableValue::Float4(float(width), float(height), 0, 1);
    return registry;
}

// False when no device could be made. options receives the layouts and the global effect's shapes.
inline bool Start(uint32_t width, uint32_t height, const char* layouts, const char* globalEffect,
                  fx::CompileOptions* options, fx::GlobalOutput* global)
{
    OpenRegistry(width, height);
    if (gDxDeviceManager->InitializeManager() != 0)
        return false;
    gDxUseExtended = 0;
    gFileStreamManager->SetRoot(".");
    gCluster->BuildTypeTable();
    gResourceManager->BeginManager();
    gDxShaderManager->BeginManager();

    fx::Compiler compiler(gDxDeviceManager->GetDevice());
    std::vector<std::string> errors;
    fx::ParseLayouts(layouts, "layouts.def", &options->layouts, &errors);
    compiler.CompileGlobal(globalEffect, "global.effect", global, &errors);
    options->global = &global->shapes;
    std::vector<uint8_t> set, data;
    MakeGlobalSections(*global, &set, &data);
    gDxShaderManager->SetSection(0, set.data(), int(set.size()));
    gDxShaderManager->SetSection(1, data.data(), int(data.size()));
    return true;
}
// Shader records of the given names with their compiled effects, stored in a repository of their own in
// a scratch folder, loaded and requested.
inline std::vector<TShader*> StoreShaders(uint32_t repositoryId, const std::vector<std::string>& names,
                                          const std::vector<const fx::ShaderOutput*>& compiled)
{
    char pattern[] = "/tmp/onda-shaderbench-XXXXXX";
    const std::string file = std::string(mkdtemp(pattern) ? pattern : "/tmp") + "/shaders.data";
    std::vector<TShader*> shaders;
    std::vector<uint8_t> code;
    TRepositoryWriter writer;
    writer.Open(file.c_str(), repositoryId, 0, nullptr, 0);
    for (size_t i = 0; i < names.size(); ++i)
    {
        TShader* shader = gShaderManager->CreateShader(TName(names[i].c_str()));
        FillShaderRecord(shader, *compiled[i], &code);
        writer.AddResource(shader, code.data(), uint32_t(code.size()), 0);
        shaders.push_back(shader);
    }
    writer.Close();
    gResourceManager->LoadRepository(file.c_str(), kRepositoryLoadKeep);
    for (TShader* shader : shaders)
        shader->Load();
    return shaders;
}
}  // namespace benchshaders
