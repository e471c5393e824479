#pragma once
// The running game as the farm rules use it: the game status (money, clock, message line and log),
// nodes shown and hidden, and whether an info window may show.

#include "core/system/name.h"

class TGameStatus;
class TNode;

// The game status, or null without a game logic manager.
TGameStatus* __FarmStatus();
// The player's money (0 without a game).
float __FarmMoney();
// Game minutes: day x 1440 + minute of the day.
float __FarmMinutes();
// 0 paid, 1 not enough money (nothing charged) or no game.
int __FarmSpend(float amount, TName reason, TName item);
void __FarmEarn(float amount, TName reason, TName item);
// The node shown or hidden (nothing when it is already so, or null).
void __ShowFarmNode(TNode* node, int shown);
// A player on foot or in a vehicle, and no terrain editor at work.
bool __FarmPlayerCanSee();
