// Particles of the content build: emitter data with a sub-emitter, an area and textures, a node system in
// the "Alpha blend" queue and a global area, as the engine loads them; and the mistakes the compiler
// refuses.

#include "content_fixture.h"
#include "engine/render/renderscene.h"
#include "engine/render/texture.h"
#include "engine/sound/sound.h"
#include "engine/system/node.h"
#include "ogame/particles/particles.h"

namespace
{
using ContentParticlesTest = ContentTest;

// Compiles a manifest of emitters, a node system and a global area, loads it and compares the
// particle manager's records with the values written. Names in the manifest have to come back as
// pointers to the loaded textures, sounds, nodes and emitters, while words such as blend modes and
// shapes come back as numbers. Settings left out are checked for their start values. A second test
// feeds in one mistake at a time and expects its line and reason.
TEST_F(ContentParticlesTest, RecordsLoadAsTheManifestDescribesThem)
{
    // The picture must be on disk before the compile, as the texture entry names it as its source.
    WritePng("smoke.png", 4, 4);
    Write("m.toml", R"([repository]
id = 47

[[node]]
name = "Chimney"

[[node]]
name = "Wind"

[[texture]]
name = "smoke"
source = "smoke.png"

[[sound_group]]
name = "/master"

[[sound]]
name = "Puff"
group = "/master"
recipe = "noise"
seconds = 0.1

[[emitter]]
name = "sparks"
blend = "add"
life = [0.5, 0.0]
size = [0.4, 0.1]
size_b = [0.8, 0.0]
rate_scale = 0.0
velocity_scale = 0.3
frames = 4
frame_rate = [8.0, 2.0]
random_frame_rate = true
random_frame = true
hold_last_frame = true
uv = [0.25, 0.5, 0.0, 0.5]
lod_distance = 80.0
sound = "Puff"

[[emitter]]
name = "smoke"
texture = "smoke"
blend = "subtract"
limit = 300
rate = [25.0, 5.0]
size_keys = [0.5, 1.0, 2.0]
colors = [[1, 1, 1, 0], [1, 1, 1, 1], [1, 1, 1, 0.5], [0.5, 0.5, 0.5, 0]]
shape = "ellipsoid"
life_end = "loop"
depth_sorted = true
sub_emitters = ["sparks"]
areas = [{ type = "repel", position = [0, 1, 0], radius = 2.0, strength = 3.0 }]

[[particle_node_system]]
node = "Chimney"
emitter = "smoke"
shadow = true
visibility_driver = "Wind"
drivers = [{ source = 0, target = 1, input = [0, 10], output = [1, 3] }]

[[particle_area]]
node = "Wind"
type = "noise"
radius = 30.0
noise_scale = 0.2
axis_mask = 2
)");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);

    // Emitters keep the manifest's order, so sparks is 0 and smoke is 1. The lookups by index
    // below rely on it.
    ASSERT_EQ(gParticleManager->GetEmitterDataCount(), 2);
    const TParticleEmitterData* sparks = gParticleManager->GetEmitterData(0);
    const TParticleEmitterData* smoke = gParticleManager->GetEmitterData(1);
    EXPECT_EQ(smoke->GetName(), TName("smoke"));
    // The number is the word's place in the list alpha, add, subtract, multiply, counted from 0:
    // subtract gives 2 here, and add gives 1 for sparks.
    EXPECT_EQ(smoke->blendMode, 2);
    EXPECT_EQ(smoke->particleLimit, 300);
    // A pair in the manifest is a minimum and a range, not a minimum and a maximum: [25.0, 5.0]
    // stores 5 as the range. A single number, as in size_keys, sets the minimum.
    EXPECT_EQ(smoke->rate.range, 5.0f);
    EXPECT_EQ(smoke->sizeKey[2].minimum, 2.0f);
    EXPECT_EQ(smoke->colour[3][0], 0.5f);
    EXPECT_EQ(smoke->spawnShape, 7);
    EXPECT_EQ(smoke->lifeEnd, 1);
    // Compared as a whole rather than bit by bit, so a flag that the manifest did not ask for
    // fails the test too.
    EXPECT_EQ(smoke->flags, kParticleDepthOrder);
    EXPECT_EQ(smoke->aTexture[0], gTextureManager->FindTexture(TName("smoke")));
    ASSERT_EQ(smoke->subEmitterCount, 1);
    // The sub-emitter is a link to the loaded sparks record itself, not a copy of it.
    EXPECT_EQ(smoke->aSubEmitter[0], sparks);
    ASSERT_EQ(smoke->areaCount, 1);
    EXPECT_EQ(smoke->areas[0].type, 1);
    EXPECT_EQ(smoke->areas[0].strength, 3.0f);
    EXPECT_EQ(sparks->blendMode, 1);
    // The fields of a machine's dust: a wide quad, no rate until the machine gives one, the node's
    // velocity in part, texture frames and a corner of the texture, a sound where it starts.
    EXPECT_EQ(sparks->size[1].minimum, 0.8f);
    // 'size' fills size[0] and 'size_b' fills size[1], so the quad's two sides are set apart from
    // each other.
    EXPECT_EQ(sparks->size[0].range, 0.1f);
    EXPECT_EQ(sparks->rateScale, 0.0f);
    EXPECT_EQ(sparks->velocityScale, 0.3f);
    EXPECT_EQ(sparks->frameCount, 4);
    EXPECT_EQ(sparks->frameRate.range, 2.0f);
    EXPECT_EQ(sparks->flags, kParticleRandomFrameRate | kParticleRandomFrame | kParticleStopOnLastFrame);
    // The four 'uv' numbers are taken as left, right, top and bottom, so [0.25, 0.5, 0.0, 0.5]
    // puts 0.0 in vBC and 0.5 in vAD.
    EXPECT_EQ(sparks->uLeft, 0.25f);
    EXPECT_EQ(sparks->uRight, 0.5f);
    EXPECT_EQ(sparks->vBC, 0.0f) << "top";
    EXPECT_EQ(sparks->vAD, 0.5f) << "bottom";
    EXPECT_EQ(sparks->lodDistance, 80.0f);
    // An assertion, because the next line reads the name through this pointer.
    ASSERT_NE(sparks->pSoundData, nullptr);
    EXPECT_EQ(sparks->pSoundData->GetName(), TName("Puff"));
    EXPECT_EQ(smoke->rateScale, 1.0f) << "the start value";
    // Smoke gives neither 'size' nor 'size_b', so this is the start value as well.
    EXPECT_EQ(smoke->size[1].minimum, 1.0f);

    TNode* chimney = gNodeManager->FindNode(TName("Chimney"));
    ASSERT_EQ(gParticleManager->GetNodeSystemCount(), 1);
    const TParticleNodeSystem* n = gParticleManager->GetNodeSystem(0);
    EXPECT_EQ(n->pNode, chimney);
    EXPECT_EQ(n->pEmitterData, smoke);
    // The node system names no texture of its own in the manifest; it carries the first texture of
    // its emitter.
    EXPECT_EQ(n->pColor, smoke->aTexture[0]);
    EXPECT_EQ(n->flags, kParticleNodeShadow);
    EXPECT_EQ(n->pVisibilityDriver, gNodeManager->FindNode(TName("Wind")));
    ASSERT_EQ(n->driverCount, 1);
    // The driver maps input 0 to 10 onto output 1 to 3, and the upper output end is the 3 read
    // here.
    EXPECT_EQ(n->drivers[0].outputMaximum, 3.0f);
    ASSERT_NE(n->GetRenderQueue(), nullptr);
    // The queue is the same one even though the emitter's blend mode is subtract.
    EXPECT_EQ(n->GetRenderQueue()->name, TName("Alpha blend"));
    EXPECT_EQ(n->GetRenderQueue()->flags & kRenderQueueInScene, 0u);  // the renderers draw it after the scene

    ASSERT_EQ(gParticleManager->GetGlobalAreaCount(), 1);
    const TParticleGlobalArea* area = gParticleManager->GetGlobalArea(0);
    // Area types are stored as numbers too: noise is 2, where the repel area inside the smoke
    // emitter was 1.
    EXPECT_EQ(area->area.type, 2);
    EXPECT_EQ(area->area.axisMask, 2u);
    EXPECT_EQ(area->area.noiseScale, 0.2f);
}

TEST_F(ContentParticlesTest, MistakesStopTheBuildWithTheirLine)
{
    const TMistake cases[] = {
        {"blend", "[[emitter]]\nname = \"e\"\nblend = \"screen\"\n", 5,
         "emitter: 'blend' must be one of alpha, add, subtract, multiply"},
        {"sub", "[[emitter]]\nname = \"e\"\nsub_emitters = [\"f\"]\n", 7, "emitter: no emitter 'f' in this manifest"},
        {"limit", "[[emitter]]\nname = \"e\"\nlimit = 0\n", 5, "emitter: 'limit' must be 1 to 65536"},
        {"node system", "[[particle_node_system]]\nnode = \"N\"\nemitter = \"none\"\n", 5,
         "particle_node_system: no emitter 'none' in this manifest"},
        {"area", "[[particle_area]]\nnode = \"N\"\nradius = 0.0\n", 5, "particle_area: 'radius' must be above 0"},
        {"frames", "[[emitter]]\nname = \"e\"\nframes = 256\n", 5, "emitter: 'frames' must be 0 to 255"},
        {"no frames", "[[emitter]]\nname = \"e\"\nrandom_frame = true\n", 5,
         "emitter: texture frames are chosen and run only with 'frames' of 1 or more"},
        {"sound", "[[emitter]]\nname = \"e\"\nsound = \"Bang\"\n", 5, "emitter: no sound 'Bang' in this manifest"},
    };
    // The shared head declares node N, so the node system and area cases can name a real node and
    // fail only for the mistake they are meant to show.
    ExpectMistakes("[repository]\nid = 47\n[[node]]\nname = \"N\"\n", cases);
}
}  // namespace
