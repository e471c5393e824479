/*
 * Builds a TName from sixteen class names in turn and discards it at once, so the only lasting
 * effect is whatever constructing a TName leaves behind.
 */
#include "farm/dynamicterrain/fields/fields.h"

void __RegisterNodeClassNames()
{
    static const char* const kNames[] = {"TNodeObject",   "TDynamicsGeometry", "TDynamicsBody", "TDynamicsJoint",
                                         "TCollisionMesh", "TController",      "TRenderObject", "TMesh",
                                         "TCamera",        "TLight",           "TSkeleton",     "TProp",
                                         "TSound",         "TImposter",        "TEnvironment",  "TDecal"};
    for (const char* name : kNames)
        TName registered(name);
}
