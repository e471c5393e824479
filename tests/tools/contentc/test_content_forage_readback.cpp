// The forage heap as the content build makes it, on the llvmpipe device: a level whose [forage] draws
// every heap with the scene's heap model is built and loaded, heaps laid by the forage system draw from
// the level's "Normal" queue, and seen from the side each heap stands as high as its amount lifts it.
#include <cstring>
#include <fstream>
#include <string>

#include "core/system/platform_test_util.h"
#include "directx/render/renderer_fixture.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamerecords.h"
#include "ogame/shadow/shadow.h"
#include "tools/contentc/compiler.h"
#include "tools/contentc/level_readback.h"

namespace
{
const char* const kHeapLevel = R"([repository]
id = 75

[[node]]
name = "HeapTemplate"
visible = false

[[mesh]]
name = "forage_heap"
source = "@SOURCE@/content/models/heap.gltf"
node = "HeapTemplate"

[forage]
heap = "forage_heap"
)";

// The heaps lie in the cell from (0, 0) to (20, 20); the camera looks along +z at them from 10 m,
// level with their middle, through a narrow field of view (about 34 pixels a metre at the heap).
const TVector kHeapAt(10.0f, 0.0f, 10.0f, 1.0f);
constexpr float kEyeHeight = 0.55f, kEyeDistance = 10.0f, kFieldOfView = 8.0f;
// The heap model: a mound 0.5 m high over a base of radius 1 m.
constexpr float kMoundHeight = 0.5f, kMoundRadius = 1.0f;

float NoRandom() { return 0.0f; }

class ForageHeapReadback : public RendererTest
{
protected:
    void SetUp() override
    {
        // The level is built before the device fixture sets up: building empties the cluster.
        BuildLevel();
        RendererTest::SetUp();
        savedRandom = gForageSystem->random;
        gForageSystem->random = NoRandom;  // no yaw, no random age
        gForageSystem->Clear();
        // Loaded beside the fixture's scene, camera and viewport.
        ASSERT_EQ(gResourceManager->LoadRepository((levelFolder.path + "/heap.data").c_str(), kRepositoryLoadKeep), 0);
        const TForageSettings* settings = reinterpret_cast<const TForageSettings*>(gGameLogicManager->forageSettings);
        ASSERT_NE(settings->render.aMesh[0], nullptr);
        ASSERT_TRUE(LoadAndWait(settings->render.aMesh[0]->pMeshData));

        // Only the heaps: the fixture's ground plane would hide where they start.
        mesh->SetRenderQueue(nullptr);
        cameraNode.SetWorldMatrix(renderertest::Axes({1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                                     {kHeapAt.x, kEyeHeight, kHeapAt.z - kEyeDistance}),
                                  TName());
        camera->SetFieldOfView(kFieldOfView, -1.0f, 1.0f, 100.0f);
        AddSun(30.0f, 1.0f);
        // No shadows: their effects are not part of this fixture.
        savedShadows = gShadowManagerObject->enabled;
        gShadowManagerObject->enabled = 0;
    }
    void TearDown() override
    {
        gForageSystem->Clear();
        gForageSystem->random = savedRandom;
        gShadowManagerObject->enabled = savedShadows;
        std::memset(gGameLogicManager->forageSettings, 0, sizeof(gGameLogicManager->forageSettings));
        RendererTest::TearDown();
    }

    void BuildLevel()
    {
        std::string text = kHeapLevel;
        text.replace(text.find("@SOURCE@"), 8, ONDA_TEST_SOURCE_DIR);
        TCompileResult result;
        const int failed = CompileLevelText(levelFolder.path, "heap", text, &result);
        ASSERT_EQ(failed, 0) << (result.errors.empty() ? "" : result.errors[0].Text());
    }

    // The screen row of a world point.
    float Row(float x, float y, float z) const { return camera->WorldToScreen(TVector(x, y, z, 1)).y; }
    // The first and last rows of a column that differ from the background (row 0 at the top; -1 when none).
    void LitRows(const std::vector<uint32_t>& px, int column, int* first, int* last) const
    {
        const uint32_t background = px[0];
        auto differs = [&](uint32_t c) { return DiffersFromBackground(c, background); };
        *first = *last = -1;
        for (int y = 0; y < Height(); ++y)
            if (differs(px[size_t(y * Width() + column)]))
            {
                if (*first < 0)
                    *first = y;
                *last = y;
            }
    }

    float (*savedRandom)() = nullptr;
    int savedShadows = 1;
    TScratchFolder levelFolder;
};
}  // namespace

TEST_F(ForageHeapReadback, AHeapStandsAsHighAsItsAmountLiftsIt)
{
    const TName grass("plantproduct.cut.grass");
    // Amount, and the lift it is drawn at: half the amount, at most 0.5 m above where it was laid.
    const struct
    {
        float amount, lift;
    } cases[] = {{0.2f, 0.1f}, {0.8f, 0.4f}, {3.0f, 0.5f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.amount);
        gForageSystem->Clear();
        TForage* heap = gForageSystem->CreateForage(kHeapAt, grass, c.amount, TVector(1, 1, 1, 1));
        ASSERT_NE(heap, nullptr);
        gForageSystem->Update(0.6f);  // grown in
        ASSERT_EQ(heap->State, kForageLying);
        ASSERT_FLOAT_EQ(TForageHeaps::DrawnLift(*heap), c.lift);
        Frame();
        const std::vector<uint32_t> px = BackBuffer();

        const int column = int(std::lround(camera->WorldToScreen(kHeapAt).x));
        int first = 0, last = 0;
        LitRows(px, column, &first, &last);
        ASSERT_GE(first, 0) << "no heap in column " << column;
        // The mound's top over its middle, and the front of its base, the lowest point seen.
        const float top = Row(kHeapAt.x, c.lift + kMoundHeight, kHeapAt.z);
        const float base = Row(kHeapAt.x, c.lift, kHeapAt.z - kMoundRadius);
        EXPECT_NEAR(float(first), top, 1.5f) << "rows " << first << ".." << last;
        EXPECT_NEAR(float(last), base, 1.5f) << "rows " << first << ".." << last;
    }
}
