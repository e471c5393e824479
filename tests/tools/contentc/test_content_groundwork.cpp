// Tool contacts and animal areas of a manifest: made on their nodes, listed by the terrain manager and
// the game logic manager when the repository loads; bad entries are refused; the scene's herd with its
// animations and calls.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "content_fixture.h"
#include "engine/render/animation.h"
#include "engine/render/mesh.h"
#include "engine/render/skeleton.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/dynamicterrain/toolcontacts/toolcontact.h"
#include "farm/gamelogic/animals/animal.h"
#include "farm/gamelogic/gamelogic.h"
#include "ogame/sound/gamesound.h"
#include "tools/contentc/manifest.h"

// Builds one tool contact and one animal area on separate nodes, loads the repository and reads
// both back from the global managers' lists, which the load itself must have filled.
TEST_F(ContentTest, ToolContactsAndAnimalAreasLandInTheirManagers)
{
    Write("m.toml", "[repository]\nid = 63\n"
                    "[[node]]\nname = \"Share\"\n[[node]]\nname = \"Pasture\"\n"
                    "[[tool_contact]]\nnode = \"Share\"\nkind = 1\nbox = [-3.0, -0.5, -0.5, 3.0, 0.5, 0.5]\n"
                    "options = 1\nstorage_mode = 2\nrate = 0.5\nrate_by_speed = true\n"
                    "density_step = -1.0\ntool_step = 0.1\n"
                    "[[animal_area]]\nnode = \"Pasture\"\nflags = 3\nshape = \"sphere\"\nradius = 12.0\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);
    // Stops the test unless there is exactly one entry, since the cast of entry 0 below is
    // unchecked and relies on the contact made here being the one in the list.
    ASSERT_EQ(gDynamicTerrainManager->tools.GetCount(), 1);
    auto* tool = reinterpret_cast<TDynamicTerrainTool*>(gDynamicTerrainManager->tools[0]);
    EXPECT_EQ(tool->pNode->GetName(), TName("Share"));
    EXPECT_EQ(tool->kind, 1);
    EXPECT_EQ(tool->options, 1u);
    // The box gives its minimum corner, then its maximum, and the width is its extent along x: 3.0
    // - (-3.0) = 6.0.
    EXPECT_FLOAT_EQ(tool->GetWidth(), 6.0f);
    EXPECT_EQ(tool->storageMode, 2);
    EXPECT_EQ(tool->rateBySpeed, 1);
    EXPECT_FLOAT_EQ(tool->densityStep, -1.0f);
    EXPECT_FLOAT_EQ(tool->toolStep, 0.1f);
    // Not a key of this manifest: a tool comes out of the load not lowered.
    EXPECT_EQ(tool->lowered, 0);
    ASSERT_EQ(gGameLogicManager->aAnimalArea.count, 1);
    auto* area = reinterpret_cast<TAnimalArea*>(gGameLogicManager->aAnimalArea[0]);
    EXPECT_EQ(area->flags, 3u);
    // The shape's name is stored as a number, with "sphere" as 1.
    EXPECT_EQ(area->shape, 1);
    EXPECT_FLOAT_EQ(area->radius, 12.0f);
}

// Loads one animal whose probes and sounds refer to nodes by name and checks that the names became
// the nodes and sound nodes of the same repository.
TEST_F(ContentTest, AnimalsLandInTheGameLogicManager)
{
    // "Head" comes twice among the probes, so a repeated node must be kept in its place and not
    // merged. The sound keys name the node that carries the game_sound_node, not the game sound
    // "Call".
    Write("m.toml", "[repository]\nid = 65\n"
                    "[[node]]\nname = \"Cow\"\n[[node]]\nname = \"Head\"\nparent = \"Cow\"\n"
                    "[[sound_group]]\nname = \"/herd\"\n[[sound]]\nname = \"Moo\"\ngroup = \"/herd\"\n"
                    "recipe = \"chirp\"\nfrequency = 160.0\nto = 110.0\n"
                    "[[game_sound]]\nname = \"Call\"\nsamples = [\"Moo\"]\n"
                    "[[game_sound_node]]\nnode = \"Head\"\ngame_sound = \"Call\"\nautoplay = false\n"
                    "[[animal]]\nnode = \"Cow\"\nprobes = [\"Head\", \"Cow\", \"Head\"]\n"
                    "call_sound = \"Head\"\ntouch_sound = \"Head\"\n"
                    "speeds = [0.0, 1.2, 0.0, 3.5, 0.0]\nwalk_range = [3.0, 9.0]\nlook_ahead = 1.5\n"
                    "wander = true\nfar_view = true\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);
    ASSERT_EQ(gGameLogicManager->aAnimalControl.count, 1);
    auto* cow = reinterpret_cast<TAnimalControl*>(gGameLogicManager->aAnimalControl[0]);
    EXPECT_EQ(cow->pNode->GetName(), TName("Cow"));
    EXPECT_EQ(cow->aNode[0]->GetName(), TName("Head"));
    EXPECT_EQ(cow->aNode[1], cow->pNode);
    // Three probes are given, so the fourth slot stays null.
    EXPECT_EQ(cow->aNode[3], nullptr);
    EXPECT_EQ(cow->aNode[2], cow->aNode[0]);
    // The five speeds are stored by animation slot, in the order of the list; 3.5 is its fourth
    // entry.
    EXPECT_FLOAT_EQ(cow->speed[kAnimalAnimRun], 3.5f);
    EXPECT_FLOAT_EQ(cow->walkRange[1], 9.0f);
    EXPECT_FLOAT_EQ(cow->lookAhead, 1.5f);
    EXPECT_EQ(cow->viewFlag, 1);
    EXPECT_EQ(cow->Attribute, kAnimalWanderAnywhere);
    EXPECT_EQ(cow->currstate, kAnimalStateNone);
    // The head's call for the random call and the touch.
    ASSERT_NE(cow->aSound[kAnimalSoundRandom], nullptr);
    EXPECT_EQ(cow->aSound[kAnimalSoundRandom]->GetNode(), cow->aNode[0]);
    EXPECT_NE(cow->aSound[kAnimalSoundRandom]->pGameSound, nullptr);
    // Both keys name "Head", so both slots hold the same sound node.
    EXPECT_EQ(cow->aSound[kAnimalSoundTouch], cow->aSound[kAnimalSoundRandom]);
    // No sound is given for fleeing, and the slot stays null instead of falling back to the random
    // call.
    EXPECT_EQ(cow->aSound[kAnimalSoundFlee], nullptr);
}

// Each case is a small manifest with one wrong entry, which the build must refuse for the given
// reason.
TEST_F(ContentTest, BadToolContactsAndAnimalAreasAreRefused)
{
    const std::string node = "[[node]]\nname = \"N\"\n";
    // The text is a std::string because most cases are joined to the shared node at run time. The
    // limits are passed narrowly or plainly: kind 9 is one above the highest, and the box from -30
    // to 30 is 60 m wide where 50 is the most. The last case reads a real model, so that the build
    // gets as far as looking for the animation "fly".
    struct Case
    {
        std::string text;
        const char* reason;
    } cases[] = {
        {node + "[[tool_contact]]\nnode = \"N\"\nkind = 9\n", "tool_contact: 'kind' must be 0 .. 8"},
        {node + "[[tool_contact]]\nnode = \"N\"\nkind = 1\nbox = [-30.0, 0.0, 0.0, 30.0, 1.0, 1.0]\n",
         "tool_contact: the box must be 0 .. 50 m wide"},
        {"[[tool_contact]]\nnode = \"M\"\nkind = 5\n", "tool_contact: unknown node 'M'"},
        {node + "[[tool_contact]]\nnode = \"N\"\nkind = 5\njoints = [\"J\"]\n", "tool_contact: unknown joint 'J'"},
        {node + "[[tool_contact]]\nnode = \"N\"\nkind = 2\nattachment = \"N\"\n",
         "tool_contact: no extension_attachment on node 'N'"},
        {node + "[[animal_area]]\nnode = \"N\"\nflags = 1\nshape = \"cone\"\n",
         "animal_area: 'shape' must be box or sphere"},
        {node + "[[animal]]\nnode = \"N\"\nprobes = [\"P\"]\n", "animal: unknown probe node 'P'"},
        {node + "[[animal]]\nnode = \"N\"\nwalk_range = [5.0, 2.0]\n",
         "animal: a range's minimum lies above its maximum"},
        {node + "[[animal]]\nnode = \"N\"\nskeleton = \"s\"\n", "animal: no skinned mesh 's' placed on a node"},
        {node + "[[animal]]\nnode = \"N\"\nidle_animation = \"idle\"\n", "animal: animations need a 'skeleton'"},
        {node + "[[animal]]\nnode = \"N\"\ntouch_sound = \"N\"\n", "animal: no game_sound_node on the node 'N'"},
        {node + "[[mesh]]\nname = \"c\"\nsource = \"" ONDA_TEST_SOURCE_DIR "/content/models/cow.gltf\"\n"
                "skinned = true\nnode = \"N\"\n[[animal]]\nnode = \"N\"\nskeleton = \"c\"\n"
                "idle_animation = \"idle\"\nrun_animation = \"fly\"\n",
         "animal: the mesh 'c' has no animation 'fly'"},
    };
    for (const Case& c : cases)
        ExpectRefused("[repository]\nid = 64\n" + c.text, c.reason);
}

// The scene of the content build: its three animals carry the skinned animal's skeleton and its idle,
// walk and run animations; each animation played on an animal moves the joints it animates and
// leaves the others at rest.
TEST_F(ContentTest, TheSceneHerdPlaysItsAnimations)
{
    // The manifest is read only for its list of dependencies; the data loaded below is what the
    // content build has already written.
    TManifest m;
    std::vector<TContentError> errors;
    std::vector<std::string> inputs;
    ASSERT_EQ(ReadManifest(std::string(ONDA_TEST_SOURCE_DIR) + "/content/scene.toml", &m, &errors, &inputs), 0);
    const std::string data = std::string(ONDA_TEST_BINARY_DIR) + "/data/";
    // Each dependency's id is tied to its data file before the scene is loaded, so that references
    // into it can be resolved. Ids from kOptionalRepositoryId upwards are left out, and the scene
    // has to load without them.
    for (const TDependencyEntry& d : m.dependencies)
        if (d.id < uint32_t(kOptionalRepositoryId))
            gResourceManager->Associate(int32_t(d.id), (data + d.name + ".data").c_str());
    ASSERT_EQ(gResourceManager->LoadRepository((data + "scene.data").c_str(), 0), 0);
    // Requests a resource and delivers finished loads on this thread until it is there. It gives
    // up after 1000 rounds of 10 ms, about 10 seconds, so a load that never finishes fails the
    // assertion instead of hanging the test.
    const auto ready = [](TResource* r) {
        r->Load();
        for (int i = 0; i < 1000 && !r->IsLoaded(); ++i)
        {
            gResourceManager->thread.Deliver();
            if (!r->IsLoaded())
                usleep(10000);
        }
        return r->IsLoaded();
    };

    ASSERT_EQ(gGameLogicManager->aAnimalControl.count, 3);
    for (int i = 0; i < 3; ++i)
    {
        auto* cow = reinterpret_cast<TAnimalControl*>(gGameLogicManager->aAnimalControl[i]);
        SCOPED_TRACE(cow->pNode->GetName().GetString());
        TSkeleton* skeleton = cow->pSkeleton;
        ASSERT_NE(skeleton, nullptr);
        EXPECT_EQ(skeleton->GetNode(), cow->pNode);
        ASSERT_TRUE(ready(skeleton->pSkeletonData));
        ASSERT_TRUE(ready(skeleton->pSkeletonPose));
        // The herd has only idle, walk and run, so these two slots must be empty.
        EXPECT_EQ(cow->aAnimation[2], nullptr);
        EXPECT_EQ(cow->aAnimation[kAnimalAnimLying], nullptr);
        TMeshData* meshData = gMeshManager->FindMeshByNode(cow->pNode->GetName())->pMeshData;
        ASSERT_NE(meshData, nullptr);
        // The binding maps the mesh's bones to the skeleton's joints, which the palette check
        // below needs to name each bone.
        TSkeletonMeshData* binding = meshData->pSkeletonMeshData;
        ASSERT_NE(binding, nullptr);

        // Slot, and the joints it moves.
        const struct
        {
            int slot;
            std::set<std::string> moved;
        } slots[] = {{kAnimalAnimIdle, {"head", "tail"}},
                     {kAnimalAnimWalk, {"leg_fl", "leg_fr", "leg_bl", "leg_br", "head"}},
                     {kAnimalAnimRun, {"leg_fl", "leg_fr", "leg_bl", "leg_br", "head", "tail"}}};
        for (const auto& s : slots)
        {
            SCOPED_TRACE(s.slot);
            TAnimation* animation = cow->aAnimation[s.slot];
            ASSERT_NE(animation, nullptr);
            EXPECT_EQ(animation->pSkeleton, skeleton);
            ASSERT_TRUE(ready(animation->pAnimationData));
            cow->PlayAnimation(s.slot, 0, 0);
            EXPECT_EQ(animation->state, kAnimationPlaying);
            // The animation just started must be the only one on the skeleton, otherwise the
            // joints below would show a mixture.
            ASSERT_EQ(skeleton->function.count, 1);
            EXPECT_EQ(skeleton->function.aAnimation[0], animation);
            // A quarter of the loop on: every moved joint has turned away from its rest.
            const float quarter = float(animation->GetLength()) / 4.0f / animation->frameRate;
            gAnimationManager->ThreadUpdateManager(quarter);
            EXPECT_NEAR(animation->time, float(animation->GetLength()) / 4.0f, 0.01f);
            // The order matters: the pose is evaluated at the new time and published before the
            // palette is built, or the palette would not show this step.
            skeleton->Evaluate(0);
            skeleton->pSkeletonPose->Publish();
            TMatrix palette[kSkeletonPaletteSize];
            ASSERT_TRUE(__ComputeBonePalette(skeleton, binding, TMatrix::cIdentity, palette));
            // Goes over the mesh's bones, not the skeleton's joints; boneJoint turns the bone's
            // number into the joint's.
            for (int b = 0; b < binding->boneCount; ++b)
            {
                const std::string joint = skeleton->pSkeletonData->joints[binding->boneJoint[b]].name.GetString();
                // With an identity world matrix a joint at rest has an identity palette matrix, so
                // the largest difference in the upper 3x3 part tells how far it has turned. For a
                // plain rotation the sine of the angle shows up there, and 0.05 is passed at about
                // 3 degrees. The translation in the last row is not looked at.
                float away = 0.0f;
                for (int r = 0; r < 3; ++r)
                    for (int k = 0; k < 3; ++k)
                        away = std::max(away, std::fabs(palette[b].m[r][k] - (r == k ? 1.0f : 0.0f)));
                if (s.moved.count(joint))
                    EXPECT_GT(away, 0.05f) << joint;
                else
                    EXPECT_LT(away, 1e-4f) << joint;
            }
            // Stopped before the next slot is played, which expects to find its own animation
            // alone on the skeleton.
            animation->Stop();
        }
    }
    gCluster->Clear();
}

// The scene's cows call with the engine's cow sounds: each has its own game sound at its head for the
// random, attract, flee and touch calls, and taking hold of one plays its touch call at its head
// unless a call is playing.
TEST_F(ContentTest, TheSceneHerdCallsAtTheirHeads)
{
    const std::string data = std::string(ONDA_TEST_BINARY_DIR) + "/data/";
    // The cows' sample "Cow01" is looked up in the cluster below and comes from the engine's
    // repository, so its file is made known before the scene is loaded.
    gResourceManager->Associate(1, (data + "engine.data").c_str());
    ASSERT_EQ(gResourceManager->LoadRepository((data + "scene.data").c_str(), 0), 0);
    ASSERT_EQ(gGameLogicManager->aAnimalControl.count, 3);
    for (int i = 0; i < 3; ++i)
    {
        auto* cow = reinterpret_cast<TAnimalControl*>(gGameLogicManager->aAnimalControl[i]);
        // The names in the scene count from 1: index 0 is "Cow1Head" with the game sound
        // "CowCall1".
        const std::string n = std::to_string(i + 1);
        SCOPED_TRACE(n);
        TGameSoundNode* head = cow->aSound[kAnimalSoundTouch];
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(head->pNode->GetName(), TName(("Cow" + n + "Head").c_str()));
        ASSERT_NE(head->pGameSound, nullptr);
        EXPECT_EQ(head->pGameSound->identifier, uint32_t(TName(("CowCall" + n).c_str()).value));
        // The game sounds are separate for each cow, but all of them use the same loaded sample.
        EXPECT_EQ(head->pGameSound->aSoundData[0], gCluster->FindUserIdObject(TName("Cow01")));
        for (int slot : {kAnimalSoundRandom, kAnimalSoundAttract, kAnimalSoundFlee})
            EXPECT_EQ(cow->aSound[slot], head) << slot;
        EXPECT_EQ(cow->aSound[3], nullptr);

        // The call starts at the head's node; while one plays, another does not start.
        TGameSound* call = head->pGameSound;
        // The state is set by hand so the result does not depend on real playback. With the node
        // cleared, finding the head's node there afterwards proves that TouchCall started the
        // call.
        call->playing = 0;
        call->pNode = nullptr;
        cow->TouchCall();
        EXPECT_EQ(call->pNode, head->pNode);
        // Cleared again and marked as playing: the node staying null shows that TouchCall left the
        // running call alone.
        call->pNode = nullptr;
        call->playing = 1;
        cow->TouchCall();
        EXPECT_EQ(call->pNode, nullptr);
        // Takes back the pretended playback before the cluster is cleared.
        call->playing = 0;
    }
    gCluster->Clear();
}
