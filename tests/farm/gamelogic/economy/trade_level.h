/*
 * Composes a small level as manifest text, compiles it into a repository file, loads that file
 * into the engine's global managers and later clears them again. The text ties its tables together
 * by node, class and pool names, so a renamed object has to change everywhere it is named. A
 * caller runs the steps in the order build, load, release. Build hands the path of the compiled
 * file to the load step, while load and release share their state through the globals of the trade
 * system, game logic, physics, props, nodes and resources.
 */
#pragma once
// The trade level shared by the economy's tests and its fuzz target: item classes, pools of bales,
// big bales, sacks, cows and chickens (each animal with its controller), pooled "$dynamictradenode"
// props, creation points, a figure on foot with its hand, and a storage of every type and role,
// written by the content build and loaded into the engine with a real physics world.

#include <cstring>
#include <string>

#include "ageia/dynamics.h"
#include "core/system/format.h"
#include "engine/render/prop.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/resourcemanager.h"
#include "farm/gamelogic/economy/economy.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/game_links.h"
#include "farm/gamelogic/menus/uimain.h"
#include "tools/contentc/compiler.h"

inline std::string TradeLevel()
{
    // The helpers below all append to this one string. In TOML a key belongs to the last header
    // written, so a table's keys must be complete before the next header starts.
    std::string t = "[repository]\nid = 63\n[physics]\ngravity = [0.0, -9.81, 0.0]\nsteps = 120\nmax_steps = 8\n";
    // The parent is given by name and may be declared later in the text: the ShelfP nodes name
    // "Shelf" before its own table is written.
    auto node = [&](const std::string& name, float x, float y, float z, const std::string& parent = "",
                    bool visible = true) {
        t += "[[node]]\nname = \"" + name + "\"\n";
        if (!parent.empty())
            t += "parent = \"" + parent + "\"\n";
        // %g drops trailing zeros and float noise: 0.6f is written as 0.6 and -1 as a whole
        // number, so one position can mix integers and decimals.
        t += __FormatTemp("position = [%g, %g, %g]\n", double(x), double(y), double(z));
        if (!visible)
            t += "visible = false\n";
    };
    // Expects a node of the same name. Body and geometry reuse that name, which is how items and
    // storages refer to the body later. The dynamic key is written only when it is false.
    auto body = [&](const std::string& name, bool dynamic) {
        t += "[[body]]\nnode = \"" + name + "\"\nmass = 20.0\n" + (dynamic ? "" : "dynamic = false\n");
        t += "[[geometry]]\nnode = \"" + name + "\"\nbody = \"" + name + "\"\ntype = \"box\"\nsize = [0.4, 0.4, 0.4]\n";
    };
    // Ground and the figure on foot.
    node("Ground", 0, -1, 0);
    t += "[[body]]\nnode = \"Ground\"\ndynamic = false\n"
         "[[geometry]]\nnode = \"Ground\"\nbody = \"Ground\"\ntype = \"box\"\nsize = [400.0, 0.5, 400.0]\n";
    // Starts at z = -50, well clear of the storages, whose boxes reach at most 5 m from z = 0.
    // With the parent offsets added, Eyes sits at y = 1.6 and Hand at y = 1.3, z = -49.2.
    node("Walker", 0, 1, -50);
    node("Eyes", 0, 0.6f, 0, "Walker");
    // The hand: the link joint that holds a carried item, free (hidden) until it holds one.
    node("Hand", 0, -0.3f, 0.8f, "Eyes", false);
    t += "[[camera]]\nnode = \"Eyes\"\n"
         "[[body]]\nnode = \"Walker\"\nmass = 80.0\n"
         "[[geometry]]\nnode = \"Walker\"\nbody = \"Walker\"\ntype = \"capsule\"\nsize = [0.3, 1.0, 0.0]\n"
         "[[joint]]\nnode = \"Hand\"\ntype = \"fixed\"\nbody_a = \"Walker\"\n"
         "[[player]]\ncamera = \"Eyes\"\nbody = \"Walker\"\nlink_joint = \"Hand\"\n";
    // Classes.
    auto cls = [&](const std::string& name, const std::string& parent, const std::string& extra = "") {
        // The extra text lands inside the class's open table, so it must be whole lines that each
        // end in a newline.
        t += "[[trade_item_class]]\nname = \"" + name + "\"\n" + (parent.empty() ? "" : "parent = \"" + parent + "\"\n") +
             extra;
    };
    cls("plantproduct", "");
    cls("plantproduct.bale.grass", "plantproduct", "unit_price = 1.5\n");
    cls("plantproduct.bigbale.grass", "plantproduct");
    cls("plantproduct.grain.corn", "plantproduct", "unit_price = 0.2\n");
    cls("plantproduct.cut.grass", "plantproduct");
    cls("animal", "");
    cls("animal.domestic.big.cow.black", "animal");
    cls("animal.domestic.small.chicken", "animal");
    cls("chain.c", "");
    cls("chain.big", "");
    // Together with the next class this forms a drop chain of two steps, chain.a to chain.b to
    // chain.c, with chain.big as a second branch from chain.a.
    cls("chain.b", "", "drop = \"chain.c\"\n");
    cls("chain.a", "", "drop = \"chain.b\"\ndrop_big = \"chain.big\"\n");
    cls("nopool", "");
    // Pools: 40 bales, 2 big bales, 8 sacks with their fill props, 2 cows.
    auto pool = [&](const std::string& name, const std::string& prefix, int n) {
        // Lists prefix0 up to prefix(n-1), so n must equal the count of the loop that makes the
        // items: "BigBale" with 2 gives ["BigBale0", "BigBale1"].
        t += "[[trade_pool]]\nname = \"" + name + "\"\ncopies = [";
        for (int i = 0; i < n; ++i)
            t += std::string(i ? ", " : "") + "\"" + prefix + std::to_string(i) + "\"";
        t += "]\n";
    };
    // Each kind of item has its own sid range: bales 100 to 139, big bales 200 and 201, sacks 300
    // to 307, cows 400 and 401, chickens 450 to 452. Larger counts must stay inside the gaps; a
    // 51st cow would take the first chicken's sid.
    for (int i = 0; i < 40; ++i)
    {
        const std::string n = "Bale" + std::to_string(i);
        node(n, 0, 0, 0);
        body(n, true);
        // These are the only items with the "carry" flag.
        t += "[[trade_item]]\nnode = \"" + n + "\"\nclass = \"plantproduct.bale.grass\"\npool = \"bale\"\n"
             "sid = " + std::to_string(100 + i) + "\nflags = [\"carry\"]\nprice = 100.0\nbody = \"" + n + "\"\n";
    }
    pool("bale", "Bale", 40);
    for (int i = 0; i < 2; ++i)
    {
        const std::string n = "BigBale" + std::to_string(i);
        node(n, 0, 0, 0);
        body(n, true);
        t += "[[trade_item]]\nnode = \"" + n + "\"\nclass = \"plantproduct.bigbale.grass\"\npool = \"bigbale\"\n"
             "sid = " + std::to_string(200 + i) + "\nprice = 300.0\nbody = \"" + n + "\"\n";
    }
    pool("bigbale", "BigBale", 2);
    for (int i = 0; i < 8; ++i)
    {
        const std::string n = "Sack" + std::to_string(i);
        node(n, 0, 0, 0);
        body(n, true);
        std::string props;
        for (int k = 0; k < 5; ++k)
        {
            // The fill props are children of the sack, stacked from y = 0 to y = 0.4 in steps of
            // 0.1, so they move with it.
            node(n + "Fill" + std::to_string(k), 0, 0.1f * float(k), 0, n);
            props += std::string(k ? ", " : "") + "\"" + n + "Fill" + std::to_string(k) + "\"";
        }
        // Amount equals capacity, so a sack starts full at 4.0. The five props are listed from the
        // lowest to the highest.
        t += "[[trade_item]]\nnode = \"" + n + "\"\nclass = \"plantproduct.grain.corn\"\npool = \"sack\"\n"
             "sid = " + std::to_string(300 + i) + "\nprice = 100.0\ncapacity = 4.0\namount = 4.0\nbody = \"" + n +
             "\"\nshow_props = [" + props + "]\n";
    }
    pool("sack", "Sack", 8);
    for (int i = 0; i < 2; ++i)
    {
        // A cow has a fixed joint that ties it to a load box (its node hidden: the joint rests).
        const std::string n = "Cow" + std::to_string(i);
        node(n, 0, 0, 0);
        body(n, true);
        node(n + "Joint", 0, 0, 0, n, false);
        // Only body_a is named, as with the hand's joint: the level fixes no second body.
        t += "[[joint]]\nnode = \"" + n + "Joint\"\ntype = \"fixed\"\nbody_a = \"" + n + "\"\n";
        t += "[[trade_item]]\nnode = \"" + n + "\"\nclass = \"animal.domestic.big.cow.black\"\npool = \"cow\"\n"
             "sid = " + std::to_string(400 + i) + "\nprice = 1000.0\nbody = \"" + n + "\"\nfixed_joint = \"" + n +
             "Joint\"\n";
        // Its animal controller walks its body.
        t += "[[animal]]\nnode = \"" + n + "\"\nbody = \"" + n + "\"\nclass = \"animal.domestic.big.cow.black\"\n"
             "speeds = [1.0, 1.0, 1.0, 2.0, 0.0]\n";
    }
    pool("cow", "Cow", 2);
    // Three chickens, each with its controller.
    for (int i = 0; i < 3; ++i)
    {
        const std::string n = "Chicken" + std::to_string(i);
        node(n, 0, 0, 0);
        body(n, true);
        t += "[[trade_item]]\nnode = \"" + n + "\"\nclass = \"animal.domestic.small.chicken\"\npool = \"chicken\"\n"
             "sid = " + std::to_string(450 + i) + "\nprice = 10.0\nbody = \"" + n + "\"\n";
        t += "[[animal]]\nnode = \"" + n + "\"\nbody = \"" + n + "\"\nclass = \"animal.domestic.small.chicken\"\n";
    }
    pool("chicken", "Chicken", 3);
    // A level item of a class whose pool the test takes away.
    node("Orphan", 500, 0, 500, "", false);
    // Names the bale pool, yet that pool's copies list holds only Bale0 to Bale39. It stands
    // hidden at x = z = 500, outside all the storage boxes.
    t += "[[trade_item]]\nnode = \"Orphan\"\nclass = \"nopool\"\npool = \"bale\"\nsid = 999\n";
    // The pooled props.
    node("TradeNodes", 0, -500, 0);
    // The parent node lies 500 m below the ground, far from the boxes the tests work in.
    t += "[[trade_dynamic_nodes]]\nparent = \"TradeNodes\"\ncount = 64\n";
    // Storages, one role each, 20 m apart along x.
    auto storage = [&](const std::string& name, float x, const std::string& fields) {
        // Makes the node as well as the storage table, so a caller must not declare the same node
        // again.
        node(name, x, 0, 0);
        t += "[[trade_storage]]\nnode = \"" + name + "\"\n" + fields;
    };
    // Relative to the storage's node: the shelf at x = 20 covers x from 17 to 23, and the next
    // storage at x = 40 starts at 37. At 20 m spacing these boxes can't overlap.
    const std::string box = "box = [[-3.0, -1.0, -3.0], [3.0, 3.0, 3.0]]\n";
    std::string positions = "positions = [";
    for (int i = 0; i < 12; ++i)
    {
        // Four columns 1.2 m apart and three rows 0.9 m apart, centred on x. For i = 6 the column
        // is 2 and the row 1, which gives x = 0.6 and y = 1.4. The top row at 2.3 still fits under
        // the box's 3.0.
        node("ShelfP" + std::to_string(i), float(i % 4) * 1.2f - 1.8f, 0.5f + float(i / 4) * 0.9f, 0, "Shelf", true);
        positions += std::string(i ? ", " : "") + "\"ShelfP" + std::to_string(i) + "\"";
    }
    positions += "]\n";
    storage("Shelf", 20, "type = \"items\"\nplayer = true\nflags = [\"display\"]\nclasses = [\"plantproduct\"]\n"
                         "class_items = [\"plantproduct.bale.grass\"]\n" + box + positions);
    std::string counted = "positions = [";
    for (int i = 0; i < 4; ++i)
    {
        // Four places at x = -1.5, -0.5, 0.5 and 1.5, fewer than the capacity of 10 written for
        // this storage.
        node("CountedP" + std::to_string(i), float(i) - 1.5f, 0.5f, 0, "Counted");
        counted += std::string(i ? ", " : "") + "\"CountedP" + std::to_string(i) + "\"";
    }
    counted += "]\n";
    storage("Counted", 40, "type = \"items\"\nplayer = true\nflags = [\"counted\"]\ncapacity = 10.0\n"
                           "classes = [\"plantproduct\"]\nclass_items = [\"plantproduct.bale.grass\"]\n" + box + counted);
    node("LoadBoxBody", 60, 0, 0);
    // A static body on a node of its own, at the same place as the storage that names it.
    body("LoadBoxBody", false);
    storage("LoadBox", 60, "type = \"items\"\nkind = 1\nplayer = true\nclasses = [\"plantproduct\"]\nbody = \"LoadBoxBody\"\n" +
                               box);
    storage("Bin", 80, "type = \"amount\"\nplayer = true\ncapacity = 100.0\nsmooth_speed = 0.0\n"
                       "classes = [\"plantproduct.grain.corn\", \"plantproduct.cut.grass\"]\n" + box);
    node("FlexHeap", 0, 0, 0, "Flex");
    t += "[[mesh]]\nname = \"heap\"\nshape = \"box\"\nsize = [1.0, 1.0, 1.0]\nnode = \"FlexHeap\"\n";
    storage("Flex", 100, "type = \"flexible\"\nkind = 4\nplayer = true\ncapacity = 100.0\nmesh_texture = \"FlexHeap\"\n"
                         "classes = [\"plantproduct\"]\n" + box);
    // Has the same fields as Flex except mesh_texture, so the two cover a flexible storage with a
    // heap mesh and one without.
    storage("FlexBare", 120, "type = \"flexible\"\nkind = 4\nplayer = true\ncapacity = 100.0\nclasses = [\"plantproduct\"]\n" +
                                 box);
    storage("Wholesale", 140, "type = \"wholesale\"\nplayer = true\nspace_capacity = 100.0\n" + box);
    // The two children stand where the composite stands and use the same box, so a point inside
    // one is inside all three. They differ in type and class: corn by amount in CompA, bales as
    // items in CompB.
    node("CompA", 160, 0, 0);
    node("CompB", 160, 0, 0);
    storage("Composite", 160, "type = \"composite\"\nplayer = true\nchildren = [\"CompA\", \"CompB\"]\n" + box);
    t += "[[trade_storage]]\nnode = \"CompA\"\ntype = \"amount\"\nplayer = true\ncapacity = 50.0\n"
         "classes = [\"plantproduct.grain.corn\"]\n" + box;
    t += "[[trade_storage]]\nnode = \"CompB\"\ntype = \"items\"\nplayer = true\nclasses = [\"plantproduct.bale.grass\"]\n" +
         box;
    // The one storage written without "player = true".
    storage("Shop", 180, "type = \"items\"\nclasses = [\"plantproduct\"]\nsell_price_factor = 0.5\n" + box);
    storage("Stall", 200, "type = \"items\"\nkind = 2\nplayer = true\nclasses = [\"plantproduct\"]\n"
                          "daily_sell_number = 1000\n" + box);
    // Shares its node position with Inner, whose box lies wholly within this one: a point at the
    // node is in both, a point 3 m to the side only in Outer.
    storage("Outer", 220, "type = \"items\"\nplayer = true\nclasses = [\"plantproduct\"]\n"
                          "box = [[-5.0, -1.0, -5.0], [5.0, 5.0, 5.0]]\n");
    storage("Inner", 220, "type = \"items\"\nplayer = true\nclasses = [\"plantproduct\"]\n"
                          "box = [[-1.0, -1.0, -1.0], [1.0, 2.0, 1.0]]\n");
    // The exit is 2 m beyond the box, which ends at z = 3. Its children stand 1 m to either side,
    // at x = 241 and 239.
    node("BarnExit", 240, 0, 5);
    node("BarnExit1", 1, 0, 0, "BarnExit");
    node("BarnExit2", -1, 0, 0, "BarnExit");
    storage("Barn", 240, "type = \"items\"\nplayer = true\nclasses = [\"animal\"]\nexit = \"BarnExit\"\n"
                         "flags = [\"exit_backwards\"]\n" + box);
    storage("Hall", 260, "type = \"composite\"\nplayer = true\nflags = [\"container\"]\n" + box);
    // Not a child of Hall in the node tree and not listed by it. The link is only by place: its 1
    // m box lies inside Hall's.
    node("Crate", 260, 0, 0);
    t += "[[trade_storage]]\nnode = \"Crate\"\ntype = \"items\"\nplayer = true\nflags = [\"nestable\"]\n"
         "classes = [\"plantproduct\"]\nbox = [[-0.5, -0.5, -0.5], [0.5, 0.5, 0.5]]\n";
    // Where a new game puts items: a bale on the shelf, a sack on the ground.
    node("SpawnBale", 20, 0.2f, 0);
    // At z = 30 this is outside every storage box, while SpawnBale lies inside the shelf's.
    node("SpawnSack", 10, 0.2f, 30);
    t += "[[trade_item_create]]\nnode = \"SpawnBale\"\nclass = \"plantproduct.bale.grass\"\n"
         "[[trade_item_create]]\nnode = \"SpawnSack\"\nclass = \"plantproduct.grain.corn\"\n";
    // An achievement whose stages count what the trade counts.
    t += "[[achievement]]\nname = \"locaTrading\"\n";
    // Each stages table attaches to the achievement just above. The threshold of a million lets
    // the counters run without a few test trades completing a stage.
    for (const char* counter : {"trade.sellitem", "trade.buyitem", "trade.sellamount", "challanges.extensionload",
                                "animals.own", "animals.ownpig"})
        t += std::string("[[achievement.stages]]\ncounter = \"") + counter + "\"\nthreshold = 1000000.0\n";
    return t;
}

// Writes the level's manifest into the folder and builds it into "trade.data" there: 0, or 1 with
// the first error in *error.
inline int BuildTradeLevel(const std::string& folder, std::string* path, std::string* error)
{
    const std::string manifest = folder + "/trade.toml";
    *path = folder + "/trade.data";
    // Binary mode keeps the newlines as written, so the bytes in the file match the text's size.
    FILE* f = fopen(manifest.c_str(), "wb");
    const std::string text = TradeLevel();
    // The close is checked too, because buffered bytes may reach the disk only then and a full
    // disk can show up first in fclose.
    if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0)
    {
        *error = "cannot write " + manifest;
        return 1;
    }
    // Kept across the engine setup and the compile, then put back whether or not the build
    // succeeded, so the caller finds the lock state it had.
    const int savedLock = gManagerManager->lockState;
    PrepareContentEngine();
    TCompileResult result;
    // Run on the spot so that the menus scope ends with the compile, before the lock state is
    // restored.
    const int failed = [&] {
        const TMenusScope menus;
        return CompileManifest(manifest, *path, &result);
    }();
    gManagerManager->lockState = savedLock;
    // A failure that lists no errors leaves *error as the caller passed it.
    if (failed && !result.errors.empty())
        *error = result.errors[0].Text();
    return failed ? 1 : 0;
}

// Loads the built level with the trade system over it (the trade links set by the caller): 0 when
// it loaded.
inline int LoadTradeLevel(const std::string& path)
{
    PrepareContentEngine();
    gResourceManager->BeginManager();
    TNxDynamicsManager* dynamics = gNxDynamicsManager;
    // The same step as the manifest's "steps = 120", set before the world may be created.
    dynamics->stepLength = 1.0f / 120;
    // A world that already exists is used again, so repeated loads don't create a second one.
    if (!dynamics->world)
        dynamics->InitializeManager();
    gNodeManager->_ForgetDeferred();
    // The menus scope lasts for the whole if statement, so it covers the load and ends before the
    // steps below. On failure the trade and achievement systems are left untouched.
    if (const TMenusScope menus; gResourceManager->LoadRepository(path.c_str(), 0) != 0)
        return 1;
    dynamics->OnClusterLoad();
    TGameLogicManager* game = gGameLogicManager;
    // Emptied before the trade lists are built, so nothing from an earlier level stays in it. The
    // trade system's own load step comes after the lists.
    game->active = {};
    __BuildTradeLists(game);
    gTradeSystem.OnClusterLoad();
    // The achievement system binds to the level's achievements (their counters), as a level's load does.
    gAchievementSystem = TAchievementSystem();
    // The assignment above replaces the whole object, so no binding to an earlier level's counters
    // survives into this call.
    gAchievementSystem.Initialize();
    return 0;
}

// Lets the level go and leaves the engine as before the load.
inline void ReleaseTradeLevel()
{
    // Teardown runs from the top down: trade and game state first, then physics, props and nodes,
    // and the cluster and resources last.
    gTradeSystem.ReleaseLevel();
    gTradeSystem.aPoolState.Clear();
    // Item ids start from the same number in each level, so a test's ids don't depend on the tests
    // before it.
    gTradeSystem.nextitemid = kTradeFirstItemId;
    // The player came with the level, so the pointer must not outlast the cluster cleared below.
    gGameLogicManager->pPlayer = nullptr;
    gGameLogicManager->active = {};
    gNxDynamicsManager->OnClusterClear();
    gPropManager->OnClusterClear();
    gNodeManager->_ForgetDeferred();
    gCluster->Clear();
    gResourceManager->FinalizeManager();
    gResourceManager->associations.Clear();
    // Comes last, once the cluster is cleared and the resource manager has finished.
    gCluster->FreeArrays();
}
