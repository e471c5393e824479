// Mesh data: a repository whose cluster data holds mesh data records (and instancing objects), loaded
// by the resource manager; every mesh data is then loaded in its two reads (plain or compressed) and
// drawn on the headless device, as the engine draws it, each surface that names a material with the
// harness's material.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "core/cluster/cluster.h"
#include "core/system/core.h"
#include "directx/render/dxdevice.h"
#include "directx/render/dxmesh.h"
#include "engine/system/command.h"
#include "engine/system/manager.h"
#include "engine/system/resourcemanager.h"
#include "fuzz.h"
#include "fuzz_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    FuzzOpenFiles();
    FuzzStartDevice();
    const std::string& path = FuzzWriteFile("input.data", data, size);
    gDxDeviceManager->BeginScene();
    FuzzRepositoryLoad(
        [](const std::string& input) {
            gResourceManager->LoadRepository(input.c_str(), 0);
            for (int i = 0; i < gMeshManager->GetMeshDataCount(); ++i)
            {
                TMeshData* mesh = gMeshManager->GetMeshData(i);
                const int surfaces = mesh->surfaceCount < 0 ? 0 : std::min<int>(mesh->surfaceCount, kMeshDataMaxSurfaces);
                for (int s = 0; s < surfaces; ++s)
                    if (mesh->surfaces[s].pMaterial)
                        mesh->surfaces[s].pMaterial = FuzzMaterial();
                mesh->Load();
                mesh->DrawWithShader(TMatrix::cIdentity, FuzzShader(), nullptr);
                mesh->Draw(TMatrix::cIdentity, nullptr);
            }
            gMeshManager->FlushInstancing();
        },
        path);
    gDxDeviceManager->EndScene();
    gResourceManager->UnloadAll();
    gDxMeshManager->pendingCount = 0;
    FuzzForgetRepositories();
    return 0;
}
