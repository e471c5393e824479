#pragma once
// The level's showroom and upgrade room prepared at its load: the level's first showroom record is
// the showroom (gShowRoom); the upgrade room (gUpgradeRoom) stands on the same scene. Installed by the
// program once it starts (the interface object does it), in front of the machines' own seams.

// Chains the showroom's links into the machines' own (once).
void __InstallShowRoomSeams();
