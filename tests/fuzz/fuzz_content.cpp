// Repositories of the content build's kinds, loaded by the resource manager over the engine's own
// managers on the headless device: texture records and their levels, render-target, font and
// dynamic-mesh records, the input manager's sections, the shader manager's global sections, the
// physics parameter record, the game logic's sections (the forage settings among them), and the
// trigger, damage, game material, vehicle, forage action, trade storage, pipe and unloading station
// records. Every texture and texture font is then loaded (its levels read and uploaded), as
// the engine loads them.
#include <cstdlib>
#include <string>

#include "directx/render/dxdevice.h"
#include "directx/render/dxtexture.h"
#include "engine/render/texturefont.h"
#include "engine/system/resourcemanager.h"
#include "fuzz.h"
#include "fuzz_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    FuzzOpenFiles();
    // The first start's question of the game's settings check is answered, not asked, and the
    // settings it keeps go into the run's own user directory.
    setenv("ONDA_MESSAGEBOX_ANSWER", "no", 0);
    static const bool userDirectory = (FuzzUseUserDirectory(), true);
    (void)userDirectory;
    FuzzStartDevice();
    const std::string& path = FuzzWriteFile("input.data", data, size);
    FuzzRepositoryLoad(
        [](const std::string& input) {
            gResourceManager->LoadRepository(input.c_str(), 0);
            for (int i = 0; i < gDxTextureManager->GetTextureCount(); ++i)
                gDxTextureManager->GetTexture(i)->Load();
            for (int i = 0; i < gTextureFontManager->fonts.GetCount(); ++i)
                gTextureFontManager->fonts[i]->Load();
            gResourceManager->UpdateManager(0.0f);
        },
        path);
    gResourceManager->UnloadAll();
    FuzzForgetRepositories();
    FuzzResetNames();
    return 0;
}
