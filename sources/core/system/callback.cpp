/*
 * Ends the program when an unimplemented callback arity is executed.
 */
#include "core/system/callback.h"

#include "core/system/fatal.h"

namespace TCallback
{
void __Unimplemented(const char* file, int line)
{
    __Abort("TCallback::TObjectBase::Execute", file, line, "unimplemented");
}
}  // namespace TCallback
