// The headless device of the fuzz targets that load and draw device resources.
#include "fuzz_device.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "core/cluster/cluster.h"
#include "core/system/core.h"
#include "directx/render/dxdevice.h"
#include "directx/render/dxmesh.h"
#include "engine/render/material.h"
#include "engine/render/shader.h"
#include "engine/system/command.h"
#include "engine/system/manager.h"
#include "engine/system/resourcemanager.h"
#include "fuzz.h"

namespace
{
gfx::Program* sVertexProgram = nullptr;
gfx::Program* sFragmentProgram = nullptr;

std::unique_ptr<gfx::Backend> MakeBackend(const char*, uint32_t, uint32_t)
{
    gfx::HeadlessConfig config;
    config.clientWidth = 64;
    config.clientHeight = 48;
    return gfx::CreateHeadlessBackend(config);
}

gfx::Program* MakeProgram(gfx::Stage stage, const char* body)
{
    const std::string source = gfx::StageProlog(stage) + body + gfx::StageEpilog(stage, "o_Color0");
    gfx::Program* program = nullptr;
    if (gDxDeviceManager->GetDevice()->CreateProgram(stage, source.c_str(), &program, nullptr) != gfx::Result::Ok)
        abort();
    return program;
}

// The shader of the drawing targets: always ready, it binds the two programs above in place of an
// effect's.
class TFuzzShader : public TShader
{
public:
    void Begin(TRenderObject*, const TVertexFormat*, TMaterial*) override
    {
        gDxDeviceManager->GetDevice()->SetVertexProgram(sVertexProgram);
        gDxDeviceManager->GetDevice()->SetFragmentProgram(sFragmentProgram);
    }
    void End() override {}
};

TFuzzShader* sShader = nullptr;
TMaterial* sMaterial = nullptr;
}  // namespace

TShader* FuzzShader()
{
    return sShader;
}

TMaterial* FuzzMaterial()
{
    return sMaterial;
}

void FuzzStartDevice()
{
    // Reads are made at once (not threaded) on every input.
    gResourceManager->thread.threadedReads = 0;
    static bool started = false;
    if (started)
        return;
    started = true;
    setenv("LP_NUM_THREADS", "1", 0);
    for (const char* name : {"Normal", "Inactive"})
        gManagerManager->__CreateSystem(TName(name));
    gManagerManager->__ActivateSystem(TName("Normal"));
    gDxBackendFactory = &MakeBackend;
    gCommandManager->FindVariable(TName("device.size"))->value = TVariableValue::Float4(64, 48, 0, 1);
    if (gDxDeviceManager->InitializeManager() != 0)
        abort();
    sVertexProgram = MakeProgram(gfx::Stage::Vertex, "layout(location = 0) in vec3 a_POSITION0;\n"
                                                     "void _user_main() { gl_Position = vec4(a_POSITION0, 1.0); }\n");
    sFragmentProgram = MakeProgram(gfx::Stage::Fragment, "layout(location = 0) out vec4 o_Color0;\n"
                                                         "void _user_main() { o_Color0 = vec4(1.0); }\n");
    // Kept for the whole process: the resource manager lists the shader once it is requested.
    sShader = new TFuzzShader;
    sMaterial = new TMaterial;
    sMaterial->pShader = sShader;
    gCluster->BuildTypeTable();
    gDxMeshManager->BeginManager();
    // What the resource manager's BeginManager does, without its loading thread: reads are made at
    // once here, and stopping the thread after every input would cost its 100 ms stop polls each time.
    gCluster->AddMethod(gResourceManager);
    // libFuzzer ends a run with exit(0): the device library's exit-time teardown then frees from
    // its own threads while they still run, which crashes AddressSanitizer's unwinder under
    // qemu-user. Registered after the device, this handler runs first and ends the process there
    // (libFuzzer reports its findings with _Exit, never through exit). The scratch folder's own
    // removal is an earlier exit handler, which this one skips: it removes the folder itself.
    atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(FuzzFolder(), ignored);
        _exit(0);
    });
}
