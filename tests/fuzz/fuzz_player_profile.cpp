// Player profile and settings files: the container frame and the record, read through
// TPlayerContainer::_Load as the profile manager reads them once a file is open. The first byte
// chooses the record (even: a profile, odd: the settings); the rest is the file. What is read is
// written again and read back.
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/stream/stream.h"
#include "farm/gamelogic/playerprofile.h"
#include "fuzz.h"
#include "fuzz_links.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    JoinGameLinks();
    FuzzSetUp(data, size);
    if (size < 1)
        return 0;
    gPlayerProfileManager->patchLevel = 14;
    std::vector<uint8_t> copy(data + 1, data + size);
    TMemoryStream stream;
    stream.OpenBuffer(copy.data(), int(copy.size()));
    // What a container record encodes to, and a read of such bytes into a fresh record.
    auto roundTrip = [](auto* record) {
        using TRecord = std::remove_pointer_t<decltype(record)>;
        std::unique_ptr<TRecord> current;
        FuzzRoundTrip(
            "player_profile",
            [&](std::string* out) {
                return FuzzWriteBytes(out, [&](TStream* stream) {
                    return TPlayerContainer::_Save(stream, current ? current.get() : record);
                });
            },
            [&](const std::string& bytes) {
                current = std::make_unique<TRecord>();
                return FuzzReadBytes(bytes, [&](TStream* stream) { return TPlayerContainer::_Load(current.get(), stream) == 0; });
            });
    };
    if (data[0] & 1)
    {
        TFarmPlayerSettings settings;
        if (TPlayerContainer::_Load(&settings, &stream) == 0)
            roundTrip(&settings);
    }
    else
    {
        TFarmPlayerProfile profile;
        if (TPlayerContainer::_Load(&profile, &stream) == 0)
        {
            if (__CheckPlayerName(profile.name.GetString()) != 0)
                abort();
            roundTrip(&profile);
        }
    }
    stream.data.Attach(nullptr, 0);
    FuzzResetNames();
    return 0;
}
