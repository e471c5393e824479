// The circular world menu's records: item descriptions with their images made from PNG files and
// interaction points on nodes, loaded back into the game logic manager's arrays; wrong ones refused.

#include "content_fixture.h"
#include "engine/render/texture.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/menus/circularmenu.h"

namespace
{
// The two items are declared as "trade.sell", then "trade.buy", while Storage lists them the other
// way round. That keeps two orders apart: records load in the order of declaration, and 'icon'
// counts along the menu's own 'icons'. Gate leaves out the optional keys to show their defaults.
const char* kMenus = R"([repository]
id = 81
[[texture]]
name = "sell"
source = "sell.png"
[[texture]]
name = "sell_icon"
source = "icon.png"
[[node]]
name = "Storage"
[[node]]
name = "Gate"
[[circular_menu_item]]
name = "trade.sell"
face = "sell"
icon = "sell_icon"
[[circular_menu_item]]
name = "trade.buy"
[[circular_menu]]
node = "Storage"
icons = ["trade.buy", "trade.sell"]
icon = 1
far = true
[[circular_menu]]
node = "Gate"
)";

TEST_F(ContentTest, CircularMenuRecordsLoadIntoTheGameLogicManager)
{
    WritePng("sell.png", 64, 48);
    WritePng("icon.png", 32, 32);
    Write("m.toml", kMenus);
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);
    auto& descs = gGameLogicManager->aCircularMenuItemDesc;
    auto& points = gGameLogicManager->aCircularMenu;
    ASSERT_EQ(descs.GetCount(), 2);
    ASSERT_EQ(points.GetCount(), 2);
    auto* sell = reinterpret_cast<TCircularMenuItemDesc*>(descs[0]);
    auto* buy = reinterpret_cast<TCircularMenuItemDesc*>(descs[1]);
    EXPECT_EQ(sell->name, TName("trade.sell"));
    const UX::TImage& face = sell->aImage[TCircularMenuItemDesc::kImageFace];
    EXPECT_EQ(face.pTexture, gTextureManager->FindTexture(TName("sell")));
    // The image takes its size in pixels from the 64 x 48 PNG written above, and a right edge of
    // 1.0 spans the full width of the texture.
    EXPECT_EQ(face.textureWidth, 64);
    EXPECT_EQ(face.textureHeight, 48);
    EXPECT_EQ(face.uR, 1.0f);
    EXPECT_EQ(sell->aImage[TCircularMenuItemDesc::kImageIcon].pTexture, gTextureManager->FindTexture(TName("sell_icon")));
    // A record without a key for an image must leave that slot's texture null.
    EXPECT_EQ(sell->aImage[TCircularMenuItemDesc::kImageCentre].pTexture, nullptr);

    auto* storage = reinterpret_cast<TCircularMenu*>(points[0]);
    ASSERT_NE(storage->GetNode(), nullptr);
    EXPECT_EQ(storage->GetNode()->GetName(), TName("Storage"));
    // 'far = true' is stored as type 1; Gate, which lacks the key, gets 0 below.
    EXPECT_EQ(storage->type, 1);
    ASSERT_EQ(storage->aIcon.count, 2);
    EXPECT_EQ(storage->aIcon[0], buy);
    // Index 1 of ["trade.buy", "trade.sell"] is "trade.sell", although that item is record 0 among
    // the descriptions.
    EXPECT_EQ(storage->GetIcon(), sell) << "the relinked description of icon 1";
    auto* gate = reinterpret_cast<TCircularMenu*>(points[1]);
    EXPECT_EQ(gate->type, 0);
    EXPECT_EQ(gate->GetIcon(), nullptr);
    gCluster->Clear();
}

TEST_F(ContentTest, WrongCircularMenusAreRefused)
{
    // This beginning has a node "N" and an item "a" for the cases to refer to, so the expected
    // reason comes from the lines a case appends.
    const std::string head = "[repository]\nid = 82\n[[node]]\nname = \"N\"\n"
                             "[[circular_menu_item]]\nname = \"a\"\n";
    // Nine references to the same item "a" go one past the limit of 8. The loop puts the comma
    // before every name but the first, which gives ["a", "a", ...].
    std::string nine = "[[circular_menu]]\nnode = \"N\"\nicons = [";
    for (int i = 0; i < 9; ++i)
        nine += std::string(i ? ", " : "") + "\"a\"";
    nine += "]\n";
    // The last case has one icon, so 0 is the sole index that fits and 'icon = 1' is just past the
    // end.
    struct Case
    {
        std::string text;
        const char* reason;
    } cases[] = {
        {head + "[[circular_menu_item]]\nname = \"a\"\n", "circular_menu_item: name 'a' is used twice"},
        {head + "[[circular_menu_item]]\nname = \"b\"\nface = \"none\"\n",
         "circular_menu_item: face: no texture 'none' in this manifest"},
        {head + "[[circular_menu]]\nnode = \"M\"\n", "circular_menu: unknown node 'M'"},
        {head + nine, "circular_menu: at most 8 icons"},
        {head + "[[circular_menu]]\nnode = \"N\"\nicons = [\"z\"]\n",
         "circular_menu: no circular_menu_item 'z' in this manifest"},
        {head + "[[circular_menu]]\nnode = \"N\"\nicons = [\"a\"]\nicon = 1\n", "circular_menu: 'icon' must index 'icons'"},
    };
    for (const Case& c : cases)
        ExpectRefused(c.text, c.reason);
}
}  // namespace
