// The help system's one object, made as the program starts.

#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/help/helpmessage.h"

namespace
{
struct THelpInstall
{
    THelpInstall() { __InstallHelpSeams(); }
} sHelpInstall;
}  // namespace

void __InstallHelpSeams()
{
    static THelpMessageSystem system;
    HelpMessageSystem = &system;
}
