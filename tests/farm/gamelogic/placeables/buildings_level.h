#pragma once
// The buildings level shared by the placeables tests, the placed buildings' fuzz target and its
// seeds: a barn (two storages) and a shed (a garden of two beds and a maintenance object) offered as
// placeable objects with two copies each, the editor's props the copies are taken on, and two owned
// plots of land west and east of x = 0. Written by the content build and loaded into the engine.

#include <cstdio>
#include <string>

#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/resourcemanager.h"
#include "farm/dynamicterrain/editor/editormanager.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/game_links.h"
#include "farm/gamelogic/gamelogic.h"
#include "tools/contentc/compiler.h"

inline std::string BuildingsLevel()
{
    std::string t = "[repository]\nid = 68\n";
    auto node = [&](const std::string& name, const std::string& parent = "") {
        t += "[[node]]\nname = \"" + name + "\"\n" + (parent.empty() ? "" : "parent = \"" + parent + "\"\n");
    };
    // The barn's copies: a storage on each of two child nodes.
    node("Barn");
    for (const char* copy : {"Barn.1", "Barn.2"})
    {
        node(copy);
        for (const char* side : {"Left", "Right"})
        {
            node(std::string(copy) + side, copy);
            t += "[[trade_storage]]\nnode = \"" + std::string(copy) + side + "\"\ntype = \"amount\"\ncapacity = 100.0\n"
                 "box = [[-1.0, -1.0, -1.0], [1.0, 1.0, 1.0]]\n";
        }
    }
    t += "[[placeable_object]]\nname = \"Barn\"\nprop = \"barn\"\ncopies = [\"Barn.1\", \"Barn.2\"]\nprice = 500.0\n"
         "category = \"barns\"\nbox = [-5.0, 0.0, -3.0, 5.0, 4.0, 3.0]\n";
    // The shed's copies: a garden of two beds and a maintenance object.
    node("Shed");
    for (const char* copy : {"Shed.1", "Shed.2"})
    {
        const std::string c = copy;
        node(c);
        node(c + "Bed0", c);
        node(c + "Bed1", c);
        t += "[[garden_bed]]\nnode = \"" + c + "Bed0\"\n[[garden_bed]]\nnode = \"" + c + "Bed1\"\n";
        t += "[[garden]]\nnode = \"" + c + "\"\nbeds = [\"" + c + "Bed0\", \"" + c + "Bed1\"]\n";
        t += "[[maintenance_object]]\nnode = \"" + c + "\"\ndamage_days = [2.0, 2.0]\nrepair_price = [1000.0, 5000.0]\n"
             "repair_time = [2.0, 4.0]\nmoney = 600.0\n";
    }
    t += "[[placeable_object]]\nname = \"Shed\"\nprop = \"shed\"\ncopies = [\"Shed.1\", \"Shed.2\"]\nprice = 500.0\n"
         "category = \"sheds\"\nbox = [-5.0, 0.0, -3.0, 5.0, 4.0, 3.0]\n";
    t += "[editor_props]\ncount = 8\n";
    // Land west of x = 0 and east of it.
    node("West");
    node("WestOutline", "West");
    t += "[[land]]\nnode = \"West\"\noutline = [[-200.0, 0.0, -200.0], [0.0, 0.0, -200.0], [0.0, 0.0, 200.0], "
         "[-200.0, 0.0, 200.0]]\n";
    node("East");
    node("EastOutline", "East");
    t += "[[land]]\nnode = \"East\"\noutline = [[0.0, 0.0, -200.0], [200.0, 0.0, -200.0], [200.0, 0.0, 200.0], "
         "[0.0, 0.0, 200.0]]\n";
    return t;
}

// Writes the level's manifest into the folder and builds it: 0 when it built, with the level's path.
inline int BuildBuildingsLevel(const std::string& folder, std::string* path, std::string* error)
{
    const std::string manifest = folder + "/buildings.toml";
    *path = folder + "/buildings.data";
    FILE* f = fopen(manifest.c_str(), "wb");
    const std::string text = BuildingsLevel();
    if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0)
    {
        *error = "cannot write " + manifest;
        return 1;
    }
    const int savedLock = gManagerManager->lockState;
    PrepareContentEngine();
    TCompileResult result;
    const int failed = [&] {
        const TMenusScope menus;
        return CompileManifest(manifest, *path, &result);
    }();
    gManagerManager->lockState = savedLock;
    if (failed && !result.errors.empty())
        *error = result.errors[0].Text();
    return failed ? 1 : 0;
}

// Loads the built level with the editor's props listed and both plots owned: 0 when it loaded. The
// managers are left initialized, as the game runs them.
inline int LoadBuildingsLevel(const std::string& path)
{
    PrepareContentEngine();
    gResourceManager->BeginManager();
    gNodeManager->_ForgetDeferred();
    if (const TMenusScope menus; gResourceManager->LoadRepository(path.c_str(), 0) != 0)
        return 1;
    gManagerManager->lockState = kManagerInitialized;
    gDynamicTerrainEditorManager->OnClusterLoad();
    TGameLogicManager* game = gGameLogicManager;
    if (game->aGameLand.GetCount() != 2)
        return 1;
    for (int i = 0; i < 2; ++i)
        reinterpret_cast<TGameLand*>(game->aGameLand[i])->Flags |= kLandOwned;
    return 0;
}

// Lets the level go and leaves the engine as before the load.
inline void ReleaseBuildingsLevel()
{
    gNodeManager->_ForgetDeferred();
    gCluster->Clear();
    gDynamicTerrainEditorManager->OnClusterLoad();
    gResourceManager->FinalizeManager();
    gResourceManager->associations.Clear();
    gCluster->FreeArrays();
}
