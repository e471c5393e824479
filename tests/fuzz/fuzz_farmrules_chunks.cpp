// The farm clock records' save chunks as a saved game carries them: byte 0 picks the chunk (even:
// the chicken coop's four integers, odd: a maintenance object's state), byte 1 the save version,
// the rest is the payload, read by the record's OnLoadGame. A loaded maintenance object keeps its
// condition within 0..1 and finite times; a refused one keeps what it had.
#include <cmath>

#include "core/stream/stream.h"
#include "farm/gamelogic/farmrules/chickencoop.h"
#include "farm/gamelogic/farmrules/maintenance.h"
#include "farm/gamelogic/savecontext.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    if (size < 2)
        return 0;
    TMemoryStream stream;
    stream.Write(data + 2, int(size - 2));
    stream.Seek(0, kSeekStart);
    TGameSaveContext context(&stream, data[1], 0);
    if (data[0] % 2)
    {
        TMaintenanceObject object;
        const int failed = object.OnLoadGame(&context);
        if (failed && object.condition != 1.0f)
            FuzzFinding("farmrules_chunks", "a refused maintenance chunk changed the object");
        if (!failed && (!(object.condition >= 0.0f && object.condition <= 1.0f) || !std::isfinite(object.repairtime) ||
                        !std::isfinite(object.damageday) || !std::isfinite(object.revenueday)))
            FuzzFinding("farmrules_chunks", "a loaded maintenance object holds values out of range");
    }
    else
    {
        TChickenCoopMenu coop;
        coop.OnLoadGame(&context);
    }
    FuzzResetNames();
    return 0;
}
