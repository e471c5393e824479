// The sky's and the effects' stored data: the first byte chooses the loader. 0: a vertex pool (a 32-bit
// vertex count, then the pool's bytes), whose every template is written into the element batch's form;
// 1: the effects' section (the current effect settings), then a transition update that hands it on;
// 2: the rain's transition section, then an update.
#include <cstring>
#include <vector>

#include "fuzz.h"
#include "ogame/atmosphere/atmosphere.h"
#include "ogame/posteffects/posteffects.h"
#include "ogame/weather/weather.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    if (size < 1)
        return 0;
    const uint8_t kind = data[0];
    ++data;
    --size;
    if (kind == 0 && size >= 4)
    {
        TAtmosphereVertexPool pool;
        std::memcpy(&pool.vertexCount, data, 4);
        std::vector<uint8_t> bytes(data + 4, data + size);
        if (pool.TakeData(bytes.data(), uint32_t(bytes.size())))
        {
            std::vector<TSkyVertex> out(kSkyBatchVertices);
            for (int i = 0; i < pool.templateCount + 1; ++i)
                if (const TSkyElementTemplate* t = pool.GetTemplate(i))
                    TransformSkyVertices(pool.vertices + t->first, t->count, TMatrix::cIdentity, out.data());
        }
    }
    else if (kind == 1)
    {
        std::vector<uint8_t> bytes(data, data + size);
        if (gEffectsManager->SetSection(0, bytes.data(), int(bytes.size())) == 0)
        {
            gEffectsManager->UpdateManager(0.016f);
            gEffectsManager->StartTransition(gEffectsManager->transition.current, 1.0f);
            gEffectsManager->UpdateManager(0.5f);
        }
        gEffectsManager->SetSettings(DefaultEffectSettings());
    }
    else if (kind == 2)
    {
        std::vector<uint8_t> bytes(data, data + size);
        const TWeatherTransition saved = gDynamicWeatherManager->transition;
        if (gDynamicWeatherManager->SetSection(0, bytes.data(), int(bytes.size())) == 0)
            gDynamicWeatherManager->UpdateManager(0.016f);
        gDynamicWeatherManager->transition = saved;
    }
    FuzzResetNames();
    return 0;
}
