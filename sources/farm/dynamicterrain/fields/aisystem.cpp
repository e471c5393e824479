// The hired-worker unit: its names and "field_pole_show".
#include "farm/dynamicterrain/fields/fields.h"

namespace
{
const TName sNames[] = {TName("TAIAgent"),          TName("TAISystem"),   TName("TAIField"),
                        TName("general.hireworker"), TName("general.fireworkers"), TName("locaMsgWorker"),
                        TName("locaMsgHire")};
}  // namespace

ONDA_VARIABLE(field_pole_show, TVariableValue::Int(1), 0, "show field corner poles")
{
    gAISystem->fieldPoleShow = value.GetInt();
}

namespace
{
int sNodeClassNames = (__RegisterNodeClassNames(), 0);
}  // namespace
