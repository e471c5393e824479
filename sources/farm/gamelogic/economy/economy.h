#pragma once
// The farm economy in the game: its object fills the frame's economy seams (the frame's trade step
// and overlay, new game and clean-up) and the session's trade messages, and the level's active lists
// of trade items, storages and pipes are built here.

class TGameLogicManager;

// Installs the economy's seams (done once at start; again by tests after they reset the seams).
void __InstallEconomySeams();
// The manager's active lists of trade items, storages and pipes, rebuilt from the loaded records
// (the shown pipes join as a shown pipe does).
void __BuildTradeLists(TGameLogicManager* manager);
