#pragma once
// The dynamics world the machine benchmarks run their machines in, with the links a machine asks for
// when no game runs: the multiplayer session whose input the drive models and actions take.

#include <optional>

#include "ageia/dynamics.h"
#include "engine/system/manager.h"
#include "farm/gamelogic/corelinks.h"
#include "network/multiplayer/multiplayer.h"

inline TNxDynamicsManager* BenchMachineWorld(float stepLength, std::optional<float> gravityY = std::nullopt)
{
    gManagerManager->lockState = kManagerInitialized;
    gSession.Install(&__GameSession());
    TNxDynamicsManager* m = gNxDynamicsManager;
    m->stepLength = stepLength;
    if (!m->world)
        m->InitializeManager();
    if (gravityY)
        m->parameters.gravity[1] = *gravityY;
    m->OnClusterLoad();
    return m;
}
