// Player profile and settings files: the container frame and the record, read through
// TPlayerContainer::_Load as the profile manager reads them once a file is open. The first byte
// chooses the record (even: a profile, odd: the settings); the rest is the file.
#include <vector>

#include "core/stream/stream.h"
#include "farm/gamelogic/playerprofile.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    if (size < 1)
        return 0;
    gPlayerProfileManager->patchLevel = 14;
    std::vector<uint8_t> copy(data + 1, data + size);
    TMemoryStream stream;
    stream.OpenBuffer(copy.data(), int(copy.size()));
    if (data[0] & 1)
    {
        TFarmPlayerSettings settings;
        TPlayerContainer::_Load(&settings, &stream);
    }
    else
    {
        TFarmPlayerProfile profile;
        if (TPlayerContainer::_Load(&profile, &stream) == 0 && __CheckPlayerName(profile.name.GetString()) != 0)
            abort();
    }
    stream.data.Attach(nullptr, 0);
    FuzzResetNames();
    return 0;
}
