#pragma once
// The farm economy in the game: the level's active lists of trade items, storages and pipes.

class TGameLogicManager;

// The manager's active lists of trade items, storages and pipes, rebuilt from the loaded records
// (the shown pipes join as a shown pipe does).
void __BuildTradeLists(TGameLogicManager* manager);
