// The sync record of a player on foot as a peer sends it: the first byte chooses the side that
// reads it (even: the host, odd: a client), the rest is the record, read by TFPPlayer::OnLoadSync.
// What a client takes stays finite and is written again whole.
#include <cmath>
#include <new>
#include <vector>

#include "core/stream/stream.h"
#include "engine/render/camera.h"
#include "engine/system/node.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/savecontext.h"
#include "fuzz.h"
#include "network/multiplayer/multiplayer.h"
#include "network/networkmanager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    if (size < 1)
        return 0;
    // A multiplayer game of the session (a client record without a transport peer).
    static TNetworkClientHost client{};
    static TNode cameraNode;
    static TCamera camera;
    gSession.Install(&__GameSession());
    gMultiPlayerManager->clientHost = &client;
    gMultiPlayerManager->localPlayerId = data[0] & 1;
    camera.pNode = &cameraNode;
    cameraNode.flags &= ~kNodeDeferredUpdate;
    TFPPlayer player;
    player.pCamera = &camera;
    std::vector<uint8_t> copy(data + 1, data + size);
    TMemoryStream stream;
    stream.OpenBuffer(copy.data(), int(copy.size()));
    TGameSyncContext context(&stream);
    if (player.OnLoadSync(&context) == 0)
    {
        const float* values[] = {&player.InputMove.x, &player.InputRotate.x, &player.Rotation.x};
        for (const float* v : values)
            for (int i = 0; i < 4; ++i)
                if (!std::isfinite(v[i]))
                    FuzzFinding("player_sync", "a value that is not a number was taken");
        for (int i = 0; i < 16; ++i)
            if (!std::isfinite((&cameraNode.GetWorldMatrix().m[0][0])[i]))
                FuzzFinding("player_sync", "the camera was placed where no number is");
        TMemoryStream out;
        TGameSyncContext write(&out);
        if (player.OnSaveSync(&write) != 0)
            FuzzFinding("player_sync", "what was read cannot be written");
    }
    stream.data.Attach(nullptr, 0);
    gMultiPlayerManager->clientHost = nullptr;
    gMultiPlayerManager->localPlayerId = -1;
    return 0;
}
