// The farm's machines as the scenarios find them in the running game.
#pragma once

#include "core/system/name.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "ogame/particles/particles.h"

inline TGameVehicle* SlotMachine(int slot, const TGameVehicle*)
{
    return MachinerySystem.GetSlotVehicle(slot);
}
inline TGameVehicleExtension* SlotMachine(int slot, const TGameVehicleExtension*)
{
    return MachinerySystem.GetSlotExtension(slot);
}

// The shown machine of a machine array (vehicles or extensions) whose root node has the name: the
// one in the lowest machine slot (a new game makes the farm's own first; a bought one of the same
// model carries the same name), else one standing in the level on its own.
template <class T, class TArray>
T* ShownMachine(TArray& array, const char* root)
{
    auto named = [root](T* m) {
        return m && m->GetNode() && m->GetNode()->GetName() == TName(root) && m->GetNode()->IsVisible();
    };
    for (int i = 0; i < MachinerySystem.slotCount; ++i)
        if (T* m = SlotMachine(i, static_cast<const T*>(nullptr)); named(m))
            return m;
    for (int i = 0; i < array.count; ++i)
        if (T* m = T::From(array[i]); named(m))
            return m;
    return nullptr;
}

// The farm's cultivator.
inline TGameVehicleExtension* Cultivator()
{
    return ShownMachine<TGameVehicleExtension>(gGameLogicManager->aGameVehicleExtension, "Cultivator");
}

// The live particles of a node system's effect (none while it shows no effect).
inline int LiveParticlesOf(const TParticleNodeSystem* n)
{
    const TParticleSystem* effect = n ? n->pParticleSystem : nullptr;
    if (!effect || effect->state == kParticleSystemReleased)
        return 0;
    int live = 0;
    for (int k = 0; k < effect->count; ++k)
        live += effect->particles[k].age >= 0.0f;
    return live;
}

// Of the node systems of a machine's list, from the one at `from` on.
template <class TList>
int LiveParticles(const TList& list, int from = 0)
{
    int live = 0;
    for (int i = from; i < list.count; ++i)
        live += LiveParticlesOf(list[i]);
    return live;
}
