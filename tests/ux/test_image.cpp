// Images drawn on the recording canvas in their five modes, the language refresh of their
// textures, and instances bound to a layout's instance objects.

#include <sys/stat.h>

#include <cstdlib>

#include "core/stream/stream.h"
#include "core/system/platform_test_util.h"
#include "engine/localization/localization.h"
#include "ux/ux.controlmanager.h"
#include "ux_fixture.h"

using namespace UX;
using namespace uxtest;

namespace
{
// Draws images on the recording canvas and turns the recorded quads into plain numbers that can be
// compared with a table.
class ImageTest : public UXTest
{
protected:
    TImage Image(int mode, int width, int height)
    {
        TImage image;
        image.SetTexture(Texture("t", width, height));
        image.mode = mode;
        return image;
    }
    // Each quad as (left, top, right, bottom, u0, v0, u1, v1).
    std::vector<std::vector<float>> Quads() const
    {
        // Corner 0 is the top left and corner 2 the bottom right; their elements 2 and 3 hold u
        // and v.
        std::vector<std::vector<float>> out;
        for (const TQuad& q : canvas.quads)
            out.push_back({q.Left(), q.Top(), q.Right(), q.Bottom(), q.corner[0][2], q.corner[0][3], q.corner[2][2],
                           q.corner[2][3]});
        return out;
    }
};

// The slice modes cut the texture at its thirds: 10 of the 30 pixels used here.
constexpr float kThird = 1.0f / 3.0f;

TEST_F(ImageTest, ModesCutTheRectangleIntoQuads)
{
    // Edges lie half a pixel before whole pixels: x 3.9 goes down to 3 and is drawn at 2.5. Bands
    // 100 high get 10 pixel caps with 80 between. At height 12 two caps of 10 do not fit, so they
    // meet at 6 and the middle quad is dropped. Horizontal caps at width 15 keep their 10 pixels
    // and overlap instead, each showing half the texture. A tile repeats by size over texture
    // size: 100 / 32 = 3.125.
    struct TCase
    {
        const char* what;
        int mode;
        int textureWidth, textureHeight;
        TRect rect;
        std::vector<std::vector<float>> quads;
    };
    const TCase cases[] = {
        {"stretch on half pixels", kImageStretch, 16, 16, {3.9f, 4.1f, 10.7f, 20.2f}, {{2.5f, 3.5f, 13.5f, 23.5f, 0, 0, 1, 1}}},
        {"half a pixel wide: one column", kImageStretch, 16, 16, {3.2f, 0, 0.5f, 4}, {{2.5f, -0.5f, 3.5f, 3.5f, 0, 0, 1, 1}}},
        {"zero width", kImageStretch, 16, 16, {3, 3, 0, 10}, {}},
        {"unknown mode", 5, 16, 16, {0, 0, 10, 10}, {}},
        {"vertical bands", kImageVerticalSlices, 30, 30, {0, 0, 40, 100},
         {{-0.5f, -0.5f, 39.5f, 9.5f, 0, 0, 1, kThird},
          {-0.5f, 9.5f, 39.5f, 89.5f, 0, kThird, 1, 2 * kThird},
          {-0.5f, 89.5f, 39.5f, 99.5f, 0, 2 * kThird, 1, 1}}},
        {"vertical bands meet: 12 px below 20", kImageVerticalSlices, 30, 30, {0, 0, 40, 12},
         {{-0.5f, -0.5f, 39.5f, 5.5f, 0, 0, 1, kThird}, {-0.5f, 5.5f, 39.5f, 11.5f, 0, 2 * kThird, 1, 1}}},
        {"horizontal caps", kImageHorizontalSlices, 30, 30, {0, 0, 100, 30},
         {{-0.5f, -0.5f, 9.5f, 29.5f, 0, 0, kThird, 1},
          {9.5f, -0.5f, 89.5f, 29.5f, kThird, 0, 2 * kThird, 1},
          {89.5f, -0.5f, 99.5f, 29.5f, 2 * kThird, 0, 1, 1}}},
        {"narrow: caps show the texture halves", kImageHorizontalSlices, 30, 30, {0, 0, 15, 30},
         {{-0.5f, -0.5f, 9.5f, 29.5f, 0, 0, 0.5f, 1}, {4.5f, -0.5f, 14.5f, 29.5f, 0.5f, 0, 1, 1}}},
        {"tile", kImageTile, 32, 32, {0, 0, 100, 50}, {{-0.5f, -0.5f, 99.5f, 49.5f, 0, 0, 3.125f, 1.5625f}}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Quads pile up on the canvas, so each case starts from an empty one.
        canvas.Clear();
        Image(c.mode, c.textureWidth, c.textureHeight).Draw(c.rect, TColor{1, 1, 1, 1}, 1, 1);
        const auto quads = Quads();
        // Stops the test on a wrong count, since the loop below indexes both lists together.
        ASSERT_EQ(quads.size(), c.quads.size());
        for (size_t i = 0; i < quads.size(); ++i)
            for (size_t k = 0; k < 8; ++k)
                EXPECT_NEAR(quads[i][k], c.quads[i][k], 1e-5f) << "quad " << i << " value " << k;
    }
    canvas.Clear();
    // An image without a texture draws nothing.
    TImage none;
    none.Draw(TRect{0, 0, 10, 10}, TColor{1, 1, 1, 1}, 1, 1);
    EXPECT_TRUE(canvas.quads.empty());
}

TEST_F(ImageTest, NineSlicesCollapseToTheCentre)
{
    TImage image = Image(kImageNineSlices, 30, 30);
    image.Draw(TRect{0, 0, 90, 60}, TColor{1, 1, 1, 1}, 1, 1);
    ASSERT_EQ(canvas.quads.size(), 9u);
    // Quad 4 is the centre cell. With 10 pixel corners in 90 x 60 it runs from 10 to 80 across and
    // down to 50, each less the half pixel.
    EXPECT_FLOAT_EQ(canvas.quads[4].Left(), 9.5f);
    EXPECT_FLOAT_EQ(canvas.quads[4].Right(), 79.5f);
    EXPECT_FLOAT_EQ(canvas.quads[4].Bottom(), 49.5f);

    // 12 x 12 at scale 1 (below 20 both ways): rows meet at the vertical centre with their
    // thirds, columns at the horizontal centre with the texture cut in halves; the middle cells
    // have no area.
    canvas.Clear();
    image.Draw(TRect{0, 0, 12, 12}, TColor{1, 1, 1, 1}, 1, 1);
    const auto quads = Quads();
    // Nine quads are still sent, some without area, whereas the vertical bands drop their empty
    // middle.
    ASSERT_EQ(quads.size(), 9u);
    EXPECT_EQ(quads[0], (std::vector<float>{-0.5f, -0.5f, 5.5f, 5.5f, 0, 0, 0.5f, kThird}));
    EXPECT_EQ(quads[8], (std::vector<float>{5.5f, 5.5f, 11.5f, 11.5f, 0.5f, 2 * kThird, 1, 1}));
    for (int middle : {1, 3, 4, 5, 7})
        EXPECT_TRUE(quads[size_t(middle)][0] == quads[size_t(middle)][2] ||
                    quads[size_t(middle)][1] == quads[size_t(middle)][3])
            << middle;

    // The corners follow the scale.
    canvas.Clear();
    // At scale 2 a corner grows from 10 to 20 pixels, so the first quad ends at 19.5.
    image.Draw(TRect{0, 0, 90, 90}, TColor{1, 1, 1, 1}, 2, 2);
    EXPECT_FLOAT_EQ(canvas.quads[0].Right(), 19.5f);
}

TEST_F(ImageTest, LanguageImagesTakeTheTextureOfTheCurrentLanguage)
{
    TScratchFolder folder;
    mkdir("data", 0755);
    // The stream manager is shared by the whole program, so the values changed here are kept and
    // put back at the end.
    const TName savedRoot = gFileStreamManager->root;
    const int32_t savedLocked = gFileStreamManager->locked;
    gFileStreamManager->SetRoot(".");
    // An empty language "Y" (version 1001: name and code, no texts).
    std::string file("olng", 4);
    // The bytes E9 03 00 00 are 1001 in little-endian order. The explicit length is needed because
    // the text contains zero bytes, at which a plain append would stop.
    file.append("\xE9\x03\0\0", 4).append(32, '\0');
    // The name fills 32 bytes and the code 8, both padded with zeros. The padding must be exact,
    // as the fields have fixed widths.
    file.append("Y").append(31, '\0').append("y").append(7, '\0').append(8, '\0');
    TScratchFolder::WriteFile("data/Y.language", file);
    ASSERT_EQ(gLocalizationManager->LoadLanguageFile("data/Y.language"), kLanguageLoaded);
    ASSERT_EQ(gLocalizationManager->SetLanguage("Y"), 0);

    // The part after the dot names the language, so with Y current the refresh looks for title.Y
    // in place of title.X.
    TTexture* x = gDxTextureManager->textures.Add();
    x->name = TName("title.X");
    TTexture* y = gDxTextureManager->textures.Add();
    y->name = TName("title.Y");
    TTexture* plain = gDxTextureManager->textures.Add();
    plain->name = TName("title");
    struct TCase
    {
        TTexture* from;
        uint32_t flags;
        TTexture* to;
    };
    // The texture changes only if the image carries the flag and the name has a language part.
    // Without the flag title.X stays, and plain title stays even with it.
    for (const TCase& c : {TCase{x, kImageLanguage, y}, TCase{x, 0, x}, TCase{plain, kImageLanguage, plain}})
    {
        TImage image;
        image.flags = c.flags;
        image.pTexture = c.from;
        image.UpdateLocalization();
        EXPECT_EQ(image.pTexture, c.to);
    }

    // Textures and language data live in global managers, so they are emptied here to keep later
    // tests from finding them.
    gDxTextureManager->textures.DeleteAndFree();
    gLocalizationManager->SetSection(0, nullptr, 0);
    gLocalizationManager->codes.SetCount(0);
    gLocalizationManager->pool.Attach(nullptr, 0);
    gFileStreamManager->locked = savedLocked;
    gFileStreamManager->root = savedRoot;
}

// ---------------------------------------------------------------------------
// Instances

class TImageMenu : public TInstanceSlots<4>
{
public:
    // Four slots, to be filled from a layout. The counter shows how often Initialize has reached
    // OnInitialize.
    explicit TImageMenu(const char* layout) : TInstanceSlots<4>(layout) {}
    void OnInitialize() override { ++initialized; }
    int initialized = 0;
};

// Supplies three check boxes, indexes 0 to 2, in the real control manager, so that cluster handles
// can be resolved to them.
class InstanceTest : public UXTest
{
protected:
    void SetUp() override
    {
        UXTest::SetUp();
        manager = static_cast<TControlManagerTemplate<TCheckBox>*>(TControlManager::Find(TName("TCheckBox")));
        ASSERT_NE(manager, nullptr);
        for (int i = 0; i < 3; ++i)
            manager->controls.Add()->Name = TName("Box");
    }
    void TearDown() override
    {
        // Slots cache pointers to these controls, so the cache is cleared while the controls still
        // exist. After the delete the pointers would dangle.
        gCluster->ClearCachedPointers();
        manager->controls.DeleteAndFree();
        UXTest::TearDown();
    }
    TControlManagerTemplate<TCheckBox>* manager = nullptr;
};

// Closing the registration would affect the tests that follow, so that part runs in a child
// process that reports success by exit code 0.
TEST_F(InstanceTest, InstancesAreNumberedByConstruction)
{
    TImageMenu first("LayoutFirst"), second("LayoutSecond");
    EXPECT_EQ(second.sequence, first.sequence + 1);
    EXPECT_EQ(TInstance::GetInstance(first.sequence), &first);
    EXPECT_EQ(first.instanceName, TName("Default"));
    EXPECT_EQ(first.layoutName, TName("LayoutFirst"));
    // Once closed, instances rebuilt in place keep out of the table for good.
    EXPECT_EXIT(
        {
            const int before = TInstance::GetInstanceCount();
            TInstance::CloseRegistration();
            TImageMenu late("LayoutLate");
            exit(late.sequence == -1 && TInstance::GetInstanceCount() == before ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(InstanceTest, InitializeTakesTheLayoutsControlsIntoTheSlots)
{
    TLogCapture log;
    TImageMenu menu("LayoutMenu");
    TInstanceObject object{};
    // The table is indexed by the instance's sequence number, which depends on how many instances
    // were built before, so it is sized from that number.
    state.instanceObjects.resize(size_t(menu.sequence) + 1);
    state.instanceObjects[size_t(menu.sequence)] = &object;
    // Disabled before Initialize, so that a target state of kStateDisabled proves the control's
    // state was set up there.
    manager->controls[1]->Disable();
    object.count = 4;
    object.entries[0].handle = TClusterHandle(kClassCheckBox, 1);
    object.entries[1].handle = TClusterHandle();             // missing in the layout
    object.entries[2].handle = TClusterHandle(kClassCheckBox, 99);  // names no control
    object.entries[3].handle = TClusterHandle(kClassTexture, 0);    // not a control class
    // Entry i fills slot i. Box 1 lands in slot 0, and the three entries that name no usable
    // control leave their slots null without stopping the rest.
    menu.Initialize();
    EXPECT_EQ(menu.aControl[0].pControl, manager->controls[1]);
    EXPECT_EQ(menu.aControl[0].handle, object.entries[0].handle);
    EXPECT_EQ(manager->controls[1]->TargetState, kStateDisabled);  // its tree was initialised
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(menu.aControl[i].pControl, nullptr) << i;
    // Three slots stay empty, yet this message appears once.
    EXPECT_EQ(log.Count("UX::TInstance::Initialize(): error: uninitialized control"), 1);
    EXPECT_EQ(menu.initialized, 1);
    // The slot is a cached pointer: a cluster change clears it.
    gCluster->ClearCachedPointers();
    EXPECT_EQ(menu.aControl[0].pControl, nullptr);

    // A layout listing more controls than the instance has slots fills the slots and says so.
    object.count = 200;
    // All entries name box 2, so slots still holding the earlier result would show.
    for (auto& entry : object.entries)
        entry.handle = TClusterHandle(kClassCheckBox, 2);
    menu.Initialize();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(menu.aControl[i].pControl, manager->controls[2]) << i;
    EXPECT_TRUE(log.Contains("'LayoutMenu': the layout lists 200 controls for 4 slots (4 taken)"));
    // Initialize may run again on the same instance, and OnInitialize is then called again.
    EXPECT_EQ(menu.initialized, 2);
}
}  // namespace
