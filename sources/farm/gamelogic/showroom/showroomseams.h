#pragma once
// The game frame's calls of the level's showrooms and of the upgrade room, answered by gShowRoom and
// gUpgradeRoom. The level's first showroom record is the showroom (one is active at a time); the
// calls for other records do nothing. Installed by the program once it starts (the interface object
// does it), in front of the machines' own seams:
//
//     __InstallShowRoomSeams();   // ShowRoomUpdate(record, dt) now runs gShowRoom.Update(dt)

// Chains the showroom's links into gFrameSeams.machinery (once).
void __InstallShowRoomSeams();
