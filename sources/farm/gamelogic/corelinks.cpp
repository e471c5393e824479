/*
 * Defines the global links through which the game core calls other systems, each constructed with
 * its interface's class name.
 */
#include "farm/gamelogic/corelinks.h"

TLink<TGameSystemsMethods> gGameSystems("TGameSystemsMethods");
TLink<TPlayerWorldMethods> gPlayerWorld("TPlayerWorldMethods");
TLink<TMenusMethods> gMenus("TMenusMethods");
TLink<TGameInterfaceMethods> gGameInterface("TGameInterfaceMethods");
TLink<TSessionMethods> gSession("TSessionMethods");
TLink<TStoreMethods> gStore("TStoreMethods");
TLink<TReportMethods> gReports("TReportMethods");
