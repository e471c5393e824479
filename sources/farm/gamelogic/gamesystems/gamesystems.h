#pragma once
// The farm's systems joined to the game core: the one implementation of each of the core's links
// to the systems built above it (farm/gamelogic/corelinks.h) that several libraries answer
// together. The program's composition root installs them with the core's other links in one call
// (tests and benchmarks too):
//
//     InstallCoreLinks();     // ... RemoveCoreLinks() in a test's tear-down

#include "farm/gamelogic/corelinks.h"

// Machines, trade, forage, grass, crops, hired workers, placed buildings, farm rules, animals, help
// points and tutorials as the game logic manager drives them.
TGameSystemsMethods& __GameSystems();
// The machines the player on foot aims at and the trade items it carries and comes near.
TPlayerWorldMethods& __PlayerWorld();
// The award display, the administration view and the HUD log window.
TGameInterfaceMethods& __GameInterface();

// Installs every link of the game core (farm/gamelogic/corelinks.h): the three above, the menus, the
// multiplayer session, the store platform's statistics and achievements and the report service.
void InstallCoreLinks();
// Empties them again.
void RemoveCoreLinks();
