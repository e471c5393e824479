#pragma once
// The machines as the trade system sees them (machinetrade.cpp), installed in gTradeMachines: the
// boxes an animal leaving a storage keeps clear of, and the machine actions, log attachments and log
// hitches that drag logs.

class TTradeMachineMethods;

TTradeMachineMethods& MachineTradeMethods();
