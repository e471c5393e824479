// What the effect compiler needs to know of compiled programs beyond the public device: the uniforms (register
// blocks' members and samplers) a stage really uses, and whether a vertex and a fragment stage work together.
#pragma once

#include "gfx/gfx.h"

#include <set>
#include <string>

namespace gfx {

// Names of the active uniforms of a program (array members without their "[...]").
std::set<std::string> ActiveUniformNames(Program* program);
// True when the two stages validate as one pipeline; otherwise the log receives the driver's reason.
bool StagesLink(Program* vertex, Program* fragment, std::string* log);

}  // namespace gfx
