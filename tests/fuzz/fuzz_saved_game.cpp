// Saved-game files: the header phase (frame, profile uid, 176-byte header) as a profile's listing
// reads it, then the full phase (body sizes, zlib body, the "game" chunk read by the game logic
// manager) as loading a saved game reads it. A game loaded whole is saved again and read back.
#include <memory>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "farm/gamelogic/playerprofile.h"
#include "farm/gamelogic/savedgame.h"
#include "fuzz.h"
#include "fuzz_links.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    JoinGameLinks();
    FuzzSetUp(data, size);
    FuzzOpenFiles();
    gPlayerProfileManager->patchLevel = 14;
    if (gPlayerProfileManager->GetProfileCount() == 0)
        gPlayerProfileManager->profiles.Add(new TFarmPlayerProfile(u"fuzz"));
    std::vector<uint8_t> copy(data, data + size);
    TMemoryStream stream;
    stream.OpenBuffer(copy.data(), int(copy.size()));
    TFarmPlayerSavedGame savedGame;
    if (TPlayerContainer::_Load(&savedGame, &stream) == 0)
    {
        // Strings read from a header are always terminated within their fields.
        if (savedGame.name.GetLength() > 31 || savedGame.level.GetLength() > 63)
            abort();
        stream.Seek(0, kSeekStart);
        if (TPlayerContainer::_Load(&savedGame, &stream) == 0)
        {
            // A loaded game saved again, and that save loaded in both phases, saves the same file.
            std::unique_ptr<TFarmPlayerSavedGame> current;
            FuzzRoundTrip(
                "saved_game",
                [&](std::string* out) {
                    return FuzzWriteBytes(out, [&](TStream* stream) {
                        return TPlayerContainer::_Save(stream, current ? current.get() : &savedGame);
                    });
                },
                [&](const std::string& bytes) {
                    current = std::make_unique<TFarmPlayerSavedGame>();
                    return FuzzReadBytes(bytes, [&](TStream* stream) {
                        if (TPlayerContainer::_Load(current.get(), stream) != 0)
                            return false;
                        stream->Seek(0, kSeekStart);
                        return TPlayerContainer::_Load(current.get(), stream) == 0;
                    });
                });
        }
    }
    stream.data.Attach(nullptr, 0);
    FuzzResetNames();
    return 0;
}
