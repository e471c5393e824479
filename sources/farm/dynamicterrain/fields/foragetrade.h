#pragma once
// The forage actions as the trade system sees them (foragetrade.cpp), installed in gTradeForage:
// what flows into a storage whose output is a forage action is laid by that action as if it had
// been mown (a storage unit counts as a hundred of the mown amount's pixels, a whole heap).

class TTradeForageMethods;

TTradeForageMethods& ForageTradeMethods();
