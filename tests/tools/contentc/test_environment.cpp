// The built repositories are read back by the game's own systems, which reach the game core and the
// game frame through their links: installed for the whole program, as the game's composition root
// installs them.
#include "farm/gamelogic/game_environment.h"

namespace
{
::testing::Environment* const sGame = ::testing::AddGlobalTestEnvironment(new TGameEnvironment);
}  // namespace
