// The garden and maintenance info windows over their layouts (content/ui/farmrules.toml with the
// two instances of ui.toml and a layer, built by the content compiler in this process).
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "core/system/platform_test_util.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/resourcemanager.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/farmrules/garden.h"
#include "farm/gamelogic/farmrules/gardenmenu.h"
#include "farm/gamelogic/farmrules/infowindows.h"
#include "farm/gamelogic/farmrules/maintenance.h"
#include "farm/gamelogic/gamelogic.h"
#include "tools/contentc/compiler.h"
#include "ux/controls/ux.control.button.h"
#include "ux/ux.manager.h"

namespace
{
// Narrows the label's UTF-16 text by cutting each unit down to a char, which keeps plain ASCII
// intact and garbles anything else. A null text gives an empty string. The cast is unchecked, so
// the control passed in has to be a label.
std::string Text(UX::TControl* label)
{
    const char16_t* text = static_cast<UX::TLabel*>(label)->text.GetText();
    std::string out;
    for (; text && *text; ++text)
        out += char(*text);
    return out;
}

// The layout file and the two windows' instances from ui.toml, as a repository of its own.
std::string Layout()
{
    const std::string content = std::string(ONDA_TEST_SOURCE_DIR) + "/content/";
    std::ifstream layout(content + "ui/farmrules.toml"), ui(content + "ui.toml");
    std::stringstream text, all;
    text << layout.rdbuf();
    all << ui.rdbuf();
    const std::string instances = all.str();
    const size_t at = instances.find("[[ux_instance]]\nname = \"GardenInfoWindow\"");
    const size_t maintenance = instances.find("[[ux_instance]]\nname = \"MaintenanceInfoWindow\"");
    // The ASSERT macros return from a void function only, so this one, which returns a string,
    // records a missing instance and carries on. That is why the npos guards below are needed:
    // substr with a start of npos would throw.
    EXPECT_NE(at, std::string::npos);
    EXPECT_NE(maintenance, std::string::npos);
    // The two instances and nothing after them (the instances of other layouts follow).
    const size_t end = instances.find("[[ux_instance]]", maintenance + 1);
    // The slice runs from the garden instance to the first instance after the maintenance one. It
    // therefore relies on ui.toml listing the garden window first, and whatever stands between the
    // two comes along.
    std::string two = instances.substr(at == std::string::npos ? 0 : at,
                                       end == std::string::npos ? std::string::npos : end - at);
    // (the game's repository has its layers from ui/common.toml)
    return "[repository]\nid = 92\n[[ux_layer]]\nname = \"FarmInfo\"\n" + text.str() + "\n" + two;
}

bool Shown(UX::TControl* control)
{
    return control && (control->Flags & UX::kVisible);
}
}  // namespace

class InfoWindowsTest : public ::testing::Test
{
protected:
    // Compiles the layout once for the suite; SetUp then loads the resulting data file afresh for
    // each test.
    static void SetUpTestSuite()
    {
        folder = new TScratchFolder();
        const std::string manifest = folder->path + "/farmrules_ui.toml";
        path = folder->path + "/farmrules_ui.data";
        std::ofstream(manifest) << Layout();
        const int savedLock = gManagerManager->lockState;
        PrepareContentEngine();
        TCompileResult result;
        const int failed = CompileManifest(manifest, path, &result);
        // The lock state goes back before the assertion, because a failed ASSERT returns at once
        // and would otherwise leave the shared manager changed for later suites.
        gManagerManager->lockState = savedLock;
        ASSERT_EQ(failed, 0) << (result.errors.empty() ? "" : result.errors[0].Text());
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        savedLock = gManagerManager->lockState;
        savedCount = gUXManager->instanceCount;
        savedSequence = gUXManager->instanceSequence;
        // The counters are zeroed before the windows are constructed, and the windows exist before
        // the repository loads and OnClusterLoad runs. After that the tests expect each window's
        // control slots to be filled, so keep this order.
        gUXManager->instanceCount = gUXManager->instanceSequence = 0;
        garden = std::make_unique<TGardenInfoWindow>();
        upkeep = std::make_unique<TMaintenanceInfoWindow>();
        PrepareContentEngine();
        gResourceManager->BeginManager();
        ASSERT_EQ(gResourceManager->LoadRepository(path.c_str(), 0), 0);
        gUXManager->OnClusterLoad();
        node.SetVisible(1, 1);
    }
    void TearDown() override
    {
        // The windows are destroyed while the repository with their controls is still loaded, and
        // the saved counters return only once both are gone.
        garden.reset();
        upkeep.reset();
        gResourceManager->UnloadAll();
        gCluster->Clear();
        gUXManager->instanceCount = savedCount;
        gUXManager->instanceSequence = savedSequence;
        gManagerManager->lockState = savedLock;
    }
    static inline TScratchFolder* folder = nullptr;
    static inline std::string path;
    std::unique_ptr<TGardenInfoWindow> garden;
    std::unique_ptr<TMaintenanceInfoWindow> upkeep;
    TNode node;
    int savedLock = 0, savedCount = 0, savedSequence = 0;
};

TEST_F(InfoWindowsTest, TheGardenWindowShowsABedsBarsLampsAndTheTank)
{
    ASSERT_EQ(__GardenInfoWindow(), garden.get());
    for (int slot = 0; slot < 16; ++slot)
        ASSERT_NE(garden->Control(slot), nullptr) << slot;
    EXPECT_EQ(garden->Control(TGardenInfoWindow::kForm)->Name, TName("frmGardenInfo"));

    TTradeStorage tank;
    tank.amount = 250.7f;
    tank.capacity = 1000.0f;
    TGarden plot;
    // The window reaches its data through a chain of raw pointers: menu to bed, bed to garden and
    // crop, garden to water tank. Each link must be set before Show.
    plot.pWaterStorage = &tank;
    TGardenCrop crop;
    TGardenBed bed;
    bed.pGarden = &plot;
    bed.pCrop = &crop;
    bed.Stage = kBedGrowing;
    bed.days = 8.0f;
    // curdays is the time still to go, not the time elapsed: 2 left of 8 means 6 days done.
    bed.curdays = 2.0f;
    bed.quality = 0.5f;
    bed.curhumidity = 0.4f;
    bed.humidityreq = 0.6f;
    bed.wateringlevel = 2;
    TGardenMenu menu;
    menu.pInfoBed = &bed;
    garden->pMenu = &menu;
    garden->Show(1);
    ASSERT_TRUE(Shown(garden->Control(TGardenInfoWindow::kForm)));

    // 6 of 8 days: 75 % of 195 units; level 2 lights lamps 0 to 2 and reads 3.
    EXPECT_FLOAT_EQ(garden->Control(TGardenInfoWindow::kProgressBar)->Layout.Offset.width, 146.25f);
    // A full bar is 195 units wide: quality 0.5 gives 97.5 and humidity 0.4 gives 78.
    EXPECT_FLOAT_EQ(garden->Control(TGardenInfoWindow::kQualityBar)->Layout.Offset.width, 97.5f);
    EXPECT_FLOAT_EQ(garden->Control(TGardenInfoWindow::kHumidityBar)->Layout.Offset.width, 78.0f);
    // The marker is placed by its x offset rather than by a width, so the bar's own x is
    // subtracted first. The required humidity of 0.6 then lies at 0.6 * 195 = 117 units.
    EXPECT_FLOAT_EQ(garden->Control(TGardenInfoWindow::kHumidityMarker)->Layout.Offset.x -
                        garden->Control(TGardenInfoWindow::kHumidityBar)->Layout.Offset.x,
                    117.0f);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Shown(garden->Control(TGardenInfoWindow::kIndicator + i)), i <= 2) << i;
    const std::string watering = Text(garden->Control(TGardenInfoWindow::kWateringLabel));
    EXPECT_EQ(watering.substr(watering.size() - 1), "3");
    // The text drops the fraction instead of rounding, so 250.7 reads 250 and not 251.
    EXPECT_EQ(Text(garden->Control(TGardenInfoWindow::kTankText)), "250/1000");
    // The bar keeps the fraction that the text drops: 250.7 of 1000 is 25.07 percent, at 1.95
    // units per percent about 48.89. A bar drawn from the truncated 250 would be 48.75 wide and
    // miss the 0.01 tolerance.
    EXPECT_NEAR(garden->Control(TGardenInfoWindow::kTankBar)->Layout.Offset.width, 25.07f * 1.95f, 0.01f);

    // An empty bed hides its rows; the tank stays.
    bed.Stage = kBedEmpty;
    // The changed stage reaches the controls through the update alone, without a second Show.
    garden->OnUpdate(nullptr, nullptr);
    for (int slot : {TGardenInfoWindow::kProgressBar, TGardenInfoWindow::kWateringLabel, TGardenInfoWindow::kIndicator})
        EXPECT_FALSE(Shown(garden->Control(slot))) << slot;
    EXPECT_TRUE(Shown(garden->Control(TGardenInfoWindow::kTankBar)));
    garden->Show(0);
    EXPECT_FALSE(Shown(garden->Control(TGardenInfoWindow::kForm)));
}

TEST_F(InfoWindowsTest, TheMaintenanceWindowShowsConditionMoneyAndRepairTime)
{
    ASSERT_EQ(__MaintenanceInfoWindow(), upkeep.get());
    for (int slot = 0; slot < 4; ++slot)
        ASSERT_NE(upkeep->Control(slot), nullptr) << slot;
    TMaintenanceObject object;
    node.AddObject(&object);
    object.condition = 0.4f;
    struct
    {
        // Each row holds the object's money, whether the label is visible, and the digits it must
        // contain. Income and expense are both shown by their amount, while zero hides the label.
        float money;
        bool label;
        const char* amount;
    } rows[] = {{1500.0f, true, "1500"}, {-250.0f, true, "250"}, {0.0f, false, ""}};
    for (const auto& row : rows)
    {
        object.money = row.money;
        upkeep->Show(&object);
        ASSERT_TRUE(Shown(upkeep->Control(TMaintenanceInfoWindow::kForm)));
        // Condition 0.4 of the 195 unit bar is 78, whatever the money is.
        EXPECT_FLOAT_EQ(upkeep->Control(TMaintenanceInfoWindow::kConditionBar)->Layout.Offset.width, 78.0f);
        EXPECT_EQ(Shown(upkeep->Control(TMaintenanceInfoWindow::kMoneyLabel)), row.label) << row.money;
        if (row.label)
        {
            const std::string text = Text(upkeep->Control(TMaintenanceInfoWindow::kMoneyLabel));
            // A substring search leaves the wording around the amount free.
            EXPECT_NE(text.find(row.amount), std::string::npos) << text;
        }
        // The object has no repair under way, so the repair time stays hidden.
        EXPECT_FALSE(Shown(upkeep->Control(TMaintenanceInfoWindow::kRepairLabel)));
    }
    // Passing no object is how the window is closed.
    upkeep->Show(nullptr);
    EXPECT_FALSE(Shown(upkeep->Control(TMaintenanceInfoWindow::kForm)));
    // The object is local to this test while the node belongs to the fixture and outlives it, so
    // the object must leave the node before it goes out of scope.
    node.DeleteObject(&object);
}
