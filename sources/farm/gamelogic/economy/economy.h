#pragma once
// The farm economy in the game: its object fills the game core's economy seams (the level's active
// lists, cluster load and release, the day change, the frame's trade step and overlay, new game
// and clean-up, the trade system's chunk of saved games, and what the cheat commands and the
// player on foot ask of trade items and storages). Calls for economy parts not built yet go on to
// the seam installed before.

// Installs the economy's seams (done once at start; again by tests after they reset the seams).
void __InstallEconomySeams();
