// Mesh data: a repository whose cluster data holds mesh data records (and instancing objects), loaded
// by the resource manager; every mesh data is then loaded in its two reads (plain or compressed) and
// drawn on the headless device, as the engine draws it.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "core/cluster/cluster.h"
#include "core/system/core.h"
#include "directx/render/dxdevice.h"
#include "directx/render/dxmesh.h"
#include "engine/render/shaderseam.h"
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

// The headless device, and a shader seam whose every shader draws positions with one colour.
void StartDevice()
{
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
    gShaderSeam.request = [](TShader*) { return true; };
    gShaderSeam.materialShader = [](TMaterial*) { return reinterpret_cast<TShader*>(1); };
    gShaderSeam.begin = [](TShader*, TRenderObject*, TVertexFormat*, TMaterial*) {
        gDxDeviceManager->GetDevice()->SetVertexProgram(sVertexProgram);
        gDxDeviceManager->GetDevice()->SetFragmentProgram(sFragmentProgram);
    };
    gShaderSeam.end = [](TShader*) {};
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
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    FuzzOpenFiles();
    static bool started = false;
    if (!started)
    {
        started = true;
        StartDevice();
    }
    gResourceManager->thread.threadedReads = 0;
    const std::string& path = FuzzWriteFile("input.data", data, size);
    gDxDeviceManager->BeginScene();
    try
    {
        gResourceManager->LoadRepository(path.c_str(), 0);
        for (int i = 0; i < gMeshManager->GetMeshDataCount(); ++i)
        {
            TMeshData* mesh = gMeshManager->GetMeshData(i);
            mesh->Load();
            mesh->DrawWithShader(TMatrix::cIdentity, reinterpret_cast<TShader*>(1), nullptr);
            mesh->Draw(TMatrix::cIdentity, nullptr);
        }
        gMeshManager->FlushInstancing();
    }
    catch (const TFuzzFatal&)
    {
        gResourceManager->loadDepth = 0;
        gResourceManager->loadingRepository = nullptr;
        gResourceManager->loadingBegin = gResourceManager->loadingEnd = nullptr;
    }
    gDxDeviceManager->EndScene();
    gResourceManager->UnloadAll();
    gDxMeshManager->pendingCount = 0;
    gResourceManager->FinalizeManager();
    gResourceManager->associations.Clear();
    gResourceManager->requestedRepository.Set("");
    gCluster->FreeArrays();
    return 0;
}
