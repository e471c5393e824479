// Emitter-data records: the record's fields (from offset 68) as the cluster loader leaves them once
// relinked (textures, sound and the emitted emitter null; each sub-emitter reference null, the record
// itself or another record) go through the load's count check, the texture and parameter walks over the
// sub-emitters, and a standalone system that spawns and updates
// particles.
#include <algorithm>
#include <cstring>

#include "fuzz.h"
#include "ogame/particles/particles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    static TParticleEmitterData other;
    TParticleEmitterData d;
    const size_t fields = sizeof(TParticleEmitterData) - sizeof(TResource);
    memcpy(reinterpret_cast<char*>(&d) + sizeof(TResource), data, std::min(size, fields));
    for (TTexture*& t : d.aTexture)
        t = nullptr;
    d.pEmitEmitter = nullptr;
    d.pSoundData = nullptr;
    for (int i = 0; i < kParticleMaxSubEmitters; ++i)
        if (d.aSubEmitter[i])
            d.aSubEmitter[i] = (i & 1) ? &d : &other;
    d.ClampCounts();
    d.SetTexture(nullptr, 0);
    const TVector velocity(1, 2, 3, 1);
    d.SetParameter(12, 0, 0, 1, &velocity);
    d.SetParameter(3, d.rate.minimum, d.rate.range, 1);

    {
        // Without a node: the emitter works in world space at the origin.
        TParticleEmitter emitter;
        TParticleSystem system;
        emitter.SetEmitterData(&d);
        system.SetEmitter(&emitter);
        system.Resize(std::min(d.GetCapacity(), 512));
        system.MarkAllFree();
        emitter.active = 1;
        emitter.Emit(64);
        for (int step = 0; step < 4; ++step)
            system.Update(0.05f);
    }
    FuzzResetNames();
    return 0;
}
