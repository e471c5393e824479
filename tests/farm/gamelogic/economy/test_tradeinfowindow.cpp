// The item info window over its layout (content/ui/trade.toml, built by the content compiler in this
// process): bound to its instance, shown for an item looked at, its labels and its quality stars drawn
// where the window stands; hidden for nothing, a deer or a player who may not see it.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "engine/render/texture.h"
#include "farm/gamelogic/economy/tradecarry.h"
#include "farm/gamelogic/economy/tradeinfowindow.h"
#include "core/system/platform_test_util.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/resourcemanager.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/gamelogic.h"
#include "tools/contentc/compiler.h"
#include "ux/controls/ux.control.button.h"
#include "ux/ux.manager.h"
#include "ux/ux.services.h"

namespace
{
// The image quads drawn: their rectangles and colours.
class TRecordingCanvas : public UX::TNoCanvas
{
public:
    void DrawQuad(TTexture* texture, const float a[4], const float b[4], const float c[4], const float d[4],
                  const UX::TColor& color) override
    {
        quads.push_back({texture, a[0], a[1], c[0], c[1], color});
    }
    void DrawImageQuad(TTexture* texture, const float a[4], const float b[4], const float c[4], const float d[4],
                       const UX::TColor& color) override
    {
        DrawQuad(texture, a, b, c, d, color);
    }
    struct TQuad
    {
        TTexture* texture;
        float left, top, right, bottom;
        UX::TColor color;
    };
    std::vector<TQuad> quads;
};

class TSeeing : public TItemInfoSeam
{
public:
    int MayShow() override { return may; }
    int may = 1;
};

std::string LabelText(UX::TControl* label)
{
    const char16_t* text = static_cast<UX::TLabel*>(label)->text.GetText();
    std::string out;
    for (; text && *text; ++text)
        out += char(*text);
    return out;
}

// The layout source as its own repository, its textures found in the content folder, with the layer and
// the instance that the interface's manifest gives it.
std::string TradeLayout()
{
    const std::string content = std::string(ONDA_TEST_SOURCE_DIR) + "/content/";
    std::ifstream in(content + "ui/trade.toml");
    std::stringstream text;
    text << in.rdbuf();
    std::string layout = "[repository]\nid = 91\n" + text.str();
    for (size_t at = 0; (at = layout.find("\"textures/", at)) != std::string::npos; at += content.size())
        layout.insert(at + 1, content);
    return layout + "\n[[ux_layer]]\nname = \"Menus\"\n\n[[ux_instance]]\nname = \"MarketInfoWindow\"\n"
                    "controls = [\"MarketInfoWindow\", \"MarketInfoClass\", \"MarketInfoAmount\", \"MarketInfoPrice\"]\n";
}
}  // namespace

class ItemInfoWindowTest : public ::testing::Test
{
protected:
    // The layout is built once, before anything is loaded (the compiler works in the engine's managers).
    static void SetUpTestSuite()
    {
        layoutFolder = new TScratchFolder();
        const std::string manifest = layoutFolder->path + "/trade_ui.toml";
        layoutPath = layoutFolder->path + "/trade_ui.data";
        std::ofstream(manifest) << TradeLayout();
        const int savedLock = gManagerManager->lockState;
        PrepareContentEngine();
        TCompileResult result;
        const int failed = CompileManifest(manifest, layoutPath, &result);
        gManagerManager->lockState = savedLock;
        ASSERT_EQ(failed, 0) << (result.errors.empty() ? "" : result.errors[0].Text());
    }
    static void TearDownTestSuite()
    {
        delete layoutFolder;
        layoutFolder = nullptr;
    }
    void SetUp() override
    {
        savedLock = gManagerManager->lockState;
        savedCount = gUXManager->instanceCount;
        savedSequence = gUXManager->instanceSequence;
        // The layout carries one instance object: this window is the process's one instance.
        gUXManager->instanceCount = gUXManager->instanceSequence = 0;
        window = std::make_unique<TItemInfoWindow>();
        PrepareContentEngine();
        gResourceManager->BeginManager();
        ASSERT_EQ(gResourceManager->LoadRepository(layoutPath.c_str(), 0), 0);
        gUXManager->OnClusterLoad();
        savedSeam = gItemInfoSeam;
        gItemInfoSeam = &seeing;
        UX::SetCanvas(&canvas);
        corn.Name = TName("plantproduct.grain.corn");
        corn.unitprice = 0.2f;
        node.name = TName("TradeSack0");
        sack.pNode = &node;
        sack.pClass = &corn;
        sack.price = 40.0f;
    }
    void TearDown() override
    {
        UX::SetCanvas(nullptr);
        gItemInfoSeam = savedSeam;
        window.reset();
        gResourceManager->UnloadAll();
        gCluster->Clear();
        gUXManager->instanceCount = savedCount;
        gUXManager->instanceSequence = savedSequence;
        gManagerManager->lockState = savedLock;
    }
    UX::TControl* Control(int slot) { return window->aControl[slot].pControl; }

    static inline TScratchFolder* layoutFolder = nullptr;
    static inline std::string layoutPath;
    std::unique_ptr<TItemInfoWindow> window;
    TTradeItemClass corn;
    TNode node;
    TTradeItem sack;
    int savedLock = 0;
    TRecordingCanvas canvas;
    TSeeing seeing;
    TItemInfoSeam* savedSeam = nullptr;
    int savedCount = 0, savedSequence = 0;
};

TEST_F(ItemInfoWindowTest, ShowsTheItemLookedAtWithItsLabelsAndStars)
{
    ASSERT_NE(window->Form(), nullptr);
    EXPECT_EQ(window->Form()->Name, TName("MarketInfoWindow"));
    for (int slot : {TItemInfoWindow::kClass, TItemInfoWindow::kAmount, TItemInfoWindow::kPrice})
        ASSERT_NE(Control(slot), nullptr) << slot;
    EXPECT_EQ(__ItemInfoWindow(), window.get());

    sack.capacity = 300.0f;
    sack.amount = 150.0f;
    sack.quality = 0.75f;
    gTradeCarrySeam->ShowInfo(&sack);
    EXPECT_EQ(window->pItem, &sack);
    EXPECT_TRUE(window->Form()->Flags & UX::kVisible);
    EXPECT_EQ(static_cast<UX::TLabel*>(Control(TItemInfoWindow::kClass))->text.key, TName("plantproduct.grain.corn"));

    window->OnDraw(window->Form(), nullptr);
    EXPECT_EQ(LabelText(Control(TItemInfoWindow::kAmount)), "150/300");
    // The shown price in whole euros, the sign (code page 1252) behind it.
    EXPECT_EQ(LabelText(Control(TItemInfoWindow::kPrice)), std::to_string(int(sack.GetShownPrice(nullptr))) + "\x80");
    // Full, half and empty at 41 + 30 i pixels right of the window and 62 down, each its image's size.
    ASSERT_EQ(canvas.quads.size(), 3u);
    const UX::TRect& at = window->Form()->FrameRect;
    const char* const images[3] = {"ui.icon.star.full.FD13", "ui.icon.star.half.FD13", "ui.icon.star.empty.FD13"};
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_NE(canvas.quads[i].texture, nullptr) << i;
        EXPECT_EQ(canvas.quads[i].texture->name, TName(images[i])) << i;
        // (images are drawn on pixel centres: half a pixel up and left)
        EXPECT_NEAR(canvas.quads[i].left, at.x + 41.0f + 30.0f * float(i), 0.5f);
        EXPECT_NEAR(canvas.quads[i].top, at.y + 62.0f, 0.5f);
        EXPECT_FLOAT_EQ(canvas.quads[i].right - canvas.quads[i].left, 24.0f);
    }
    // A single unit shows no amount.
    sack.capacity = 1.0f;
    window->OnDraw(window->Form(), nullptr);
    EXPECT_EQ(LabelText(Control(TItemInfoWindow::kAmount)), "");
}

TEST_F(ItemInfoWindowTest, NothingADeerOrAPlayerWhoMayNotSeeHidesTheWindow)
{
    struct
    {
        const char* what;
        bool deer, none;
        int may;
    } rows[] = {{"nothing", false, true, 1}, {"a deer", true, false, 1}, {"a player who may not see", false, false, 0}};
    for (const auto& row : rows)
    {
        seeing.may = 1;
        node.name = TName("TradeSack0");
        window->Show(&sack);
        ASSERT_TRUE(window->Form()->Flags & UX::kVisible) << row.what;
        seeing.may = row.may;
        node.name = TName(row.deer ? "TradeItem_deer" : "TradeSack0");
        window->Show(row.none ? nullptr : &sack);
        EXPECT_EQ(window->pItem, nullptr) << row.what;
        EXPECT_FALSE(window->Form()->Flags & UX::kVisible) << row.what;
        canvas.quads.clear();
        window->OnDraw(window->Form(), nullptr);
        EXPECT_TRUE(canvas.quads.empty()) << row.what;
    }
}

// The game's own rule: the player sees the window on foot or in a vehicle, unless a dialog holds the
// interface.
TEST_F(ItemInfoWindowTest, ThePlayerSeesItOnFootOrInAVehicleWithoutADialog)
{
    ASSERT_NE(gGameLogicManager, nullptr);
    TItemInfoSeam rule;
    auto* savedPlayer = gGameLogicManager->pPlayer;
    auto* savedVehicle = gGameLogicManager->pVehicle;
    UX::TControl* savedModal = gUXManager->GetModalForm();
    alignas(16) char player[16], vehicle[16];
    struct
    {
        const char* what;
        bool onFoot, driving, dialog;
        int may;
    } rows[] = {{"on foot", true, false, false, 1},
                {"in a vehicle", false, true, false, 1},
                {"neither", false, false, false, 0},
                {"on foot under a dialog", true, false, true, 0}};
    for (const auto& row : rows)
    {
        gGameLogicManager->pPlayer = row.onFoot ? reinterpret_cast<decltype(savedPlayer)>(player) : nullptr;
        gGameLogicManager->pVehicle = row.driving ? reinterpret_cast<decltype(savedVehicle)>(vehicle) : nullptr;
        gUXManager->SetModalForm(row.dialog ? window->Form() : nullptr);
        EXPECT_EQ(rule.MayShow(), row.may) << row.what;
    }
    gGameLogicManager->pPlayer = savedPlayer;
    gGameLogicManager->pVehicle = savedVehicle;
    gUXManager->SetModalForm(savedModal);
}
