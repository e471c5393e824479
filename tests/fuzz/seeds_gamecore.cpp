// Writes the seed corpus of the game core's fuzz targets (achievement_block, player_sync) with the
// game core's own writers: fuzz_seeds_gamecore CORPUS_FOLDER. The output is checked in; run this
// again when a format changes.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "engine/render/camera.h"
#include "engine/system/node.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/savecontext.h"
#include "network/multiplayer/multiplayer.h"
#include "network/networkmanager.h"

namespace
{
std::string gCorpus;

void Seed(const char* target, const char* name, const std::string& bytes)
{
    const std::string dir = gCorpus + "/" + target;
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) || fclose(f) != 0)
    {
        perror(path.c_str());
        exit(1);
    }
}

std::string Block()
{
    std::vector<uint8_t> block(kAchievementBlockSize, 0);
    gAchievementSystem.SaveToProfile(block.data());
    return std::string(reinterpret_cast<const char*>(block.data()), block.size());
}

// The first byte picks the reading side (0 the host, 1 a client), then the record.
std::string Sync(TFPPlayer* player, int writer, int reader)
{
    // The writer's side of a multiplayer game of the session (a client record without a transport
    // peer).
    static TNetworkClientHost client{};
    gSession.Install(&__GameSession());
    gMultiPlayerManager->clientHost = &client;
    gMultiPlayerManager->localPlayerId = writer;
    TMemoryStream stream;
    TGameSyncContext context(&stream);
    if (player->OnSaveSync(&context) != 0)
        exit(1);
    gMultiPlayerManager->clientHost = nullptr;
    gMultiPlayerManager->localPlayerId = -1;
    return std::string(1, char(reader)) +
           std::string(reinterpret_cast<const char*>(stream.data.data), size_t(stream.data.count));
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "fuzz_seeds_gamecore CORPUS_FOLDER\n");
        return 1;
    }
    gCorpus = argv[1];
    mkdir(gCorpus.c_str(), 0755);

    // A level of two achievements: nothing awarded, then the first stage of one with its counter.
    for (const char* name : {"locaFarmingHarvest", "locaLevelsAll"})
    {
        TAchievement* a = static_cast<TAchievement*>(static_cast<void*>(gGameLogicManager->aAchievement.Add()));
        memset(static_cast<void*>(a), 0, sizeof(TAchievement));
        a->name = TName(name);
        a->stageCount = 2;
        a->aStage[0].counter = a->aStage[1].counter = TName("farming.crop.harvest");
        a->aStage[1].threshold = 100.0f;
    }
    gAchievementSystem.Initialize();
    Seed("achievement_block", "empty", Block());
    gAchievementSystem.SetCounter(TName("farming.crop.harvest"), 150.0f, 1);
    TAchievement* first = gAchievementSystem.GetAchievement(0);
    first->stage = 1;
    first->aStage[0].time = 0x01D9000000000000ll;
    first->pointsEarned = 10;
    Seed("achievement_block", "awarded", Block());

    // A figure: a client's own input, and the host's whole state for a client.
    TNode node;
    TCamera camera;
    camera.pNode = &node;
    TFPPlayer player;
    player.pCamera = &camera;
    player.controlPlayerId = 2;
    player.InputMove = TVector(0.5f, 1.0f, 0.0f, 0.0f);
    player.InputRotate = TVector(2.0f, -3.0f, 0.0f, 0.0f);
    player.Rotation = TVector(10.0f, 370.0f, 0.0f, 1.0f);
    Seed("player_sync", "client-input", Sync(&player, 2, 0));
    Seed("player_sync", "host-state", Sync(&player, 0, 1));
    return 0;
}
