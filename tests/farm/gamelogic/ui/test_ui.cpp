// The UI repository binds its n-th instance object to the n-th interface object the program
// constructs: the manifest names its instances as the layouts of the objects gUIMain and the interface
// object hold, in the same order, and the built repository binds each object's control references to
// the controls its instance lists. Its pictures stay with it when levels load after it, and the item
// info window opens over its layout.

#include <string>
#include <vector>

#include <toml++/toml.h>

#include "engine/render/texture.h"
#include "engine/system/log_capture.h"
#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/administration/adminui.h"
#include "farm/gamelogic/administration/adminwindow.h"
#include "farm/gamelogic/economy/tradeinfowindow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/machinery/couplingicons.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/movies/video_player_scope.h"
#include "farm/gamelogic/placeables/placeables.h"
#include "farm/gamelogic/ui/ui.h"
#include "tools/contentc/content_fixture.h"
#include "ux/ux.manager.h"

namespace
{
struct TInstanceEntry
{
    std::string name;
    std::vector<std::string> controls;
};

// The [[ux_instance]] entries of the manifest the repository is built from, in order.
std::vector<TInstanceEntry> ManifestInstances()
{
    std::vector<TInstanceEntry> entries;
    const toml::table root = toml::parse_file(std::string(ONDA_TEST_SOURCE_DIR) + "/content/ui.toml");
    if (const toml::array* instances = root["ux_instance"].as_array())
        for (const toml::node& node : *instances)
        {
            TInstanceEntry e;
            e.name = node.at_path("name").value_or(std::string());
            if (const toml::array* controls = node.at_path("controls").as_array())
                for (const toml::node& control : *controls)
                    e.controls.push_back(control.value_or(std::string()));
            entries.push_back(e);
        }
    return entries;
}

// The built interface repository over the engine's, its layouts bound to the interface's objects.
bool LoadBuiltInterface()
{
    const std::string data = std::string(ONDA_TEST_BINARY_DIR) + "/data/";
    gResourceManager->Associate(1, (data + "engine.data").c_str());
    if (gResourceManager->LoadRepository((data + "ui.data").c_str(), 0) != 0)
        return false;
    gUXManager->OnClusterLoad();
    return true;
}
}  // namespace

// The interface's movie controls play through the real video player.
class UIRepository : private TVideoPlayerScope, public ContentTest
{
};

TEST_F(UIRepository, InstancesMatchTheLayouts)
{
    TUI* ui = __CreateUI();
    ASSERT_EQ(ui, gUI);
    EXPECT_EQ(__CreateUI(), ui) << "made once";
    const std::string data = std::string(ONDA_TEST_BINARY_DIR) + "/data/";
    gResourceManager->Associate(1, (data + "engine.data").c_str());
    ASSERT_EQ(gResourceManager->LoadRepository((data + "ui.data").c_str(), 0), 0);
    gUXManager->OnClusterLoad();

    // gUIMain's members come first.
    ASSERT_GE(UX::TInstance::GetInstanceCount(), 4);
    EXPECT_EQ(UX::TInstance::GetInstance(0), &gUIMain.messageDialog);
    EXPECT_EQ(UX::TInstance::GetInstance(1), &gUIMain.chatDialog);
    EXPECT_EQ(UX::TInstance::GetInstance(2), &gUIMain.mainMenu);
    EXPECT_EQ(UX::TInstance::GetInstance(3), &gUIMain.circularMenu);
    EXPECT_EQ(UX::TInstance::GetInstance(4), &ui->selectGameMenu) << "then the interface object's";
    const int count = UX::TInstance::GetInstanceCount();
    const std::vector<TInstanceEntry> entries = ManifestInstances();
    ASSERT_EQ(int(entries.size()), count);
    ASSERT_EQ(gUXManager->instanceObjects.GetCount(), count);
    for (int i = 0; i < count; ++i)
    {
        UX::TInstance* instance = UX::TInstance::GetInstance(i);
        ASSERT_NE(instance, nullptr);
        SCOPED_TRACE(instance->layoutName.GetString());
        EXPECT_EQ(TName(entries[size_t(i)].name.c_str()), instance->layoutName) << "instance " << i;
        const UX::TInstanceObject* object = gUXManager->instanceObjects[i];
        EXPECT_EQ(object->pInstance, instance);
        ASSERT_EQ(object->count, instance->GetSlotCount());
        ASSERT_EQ(entries[size_t(i)].controls.size(), size_t(instance->GetSlotCount()));
        for (int k = 0; k < instance->GetSlotCount(); ++k)
        {
            UX::TControl* control = instance->GetSlots()[k].pControl;
            ASSERT_NE(control, nullptr) << "control " << k;
            EXPECT_EQ(control->Name, TName(entries[size_t(i)].controls[size_t(k)].c_str())) << "control " << k;
        }
    }
}

namespace
{
// The name of a texture, or a null name.
TName NameOf(const TTexture* texture)
{
    return texture ? texture->name : TName();
}
}  // namespace

// Every level names the interface as a dependency and loads after it with a keeping load, whose texture
// records replace those of the interface. The interface keeps its pictures over any number of level
// loads: the images of its controls, its images by user id and its icon set by name.
TEST_F(UIRepository, PicturesOutliveTheLevelsLoadedAfterThem)
{
    TUI* ui = __CreateUI();
    // A level of one texture, as the levels are made: the engine and the interface first.
    Write("engine.toml", "[repository]\nid = 1\n");
    Write("ui.toml", "[repository]\nid = 100000\n");
    WritePng("grass.png", 8, 8);
    Write("level.toml", "[repository]\nid = 7\ndepends = [\"engine\", \"ui\"]\n\n"
                        "[[texture]]\nname = \"level_grass\"\nsource = \"grass.png\"\nmipmaps = false\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("level.toml"), Path("level.data"), &result), 0)
        << (result.errors.empty() ? "" : result.errors[0].Text());
    const std::string data = std::string(ONDA_TEST_BINARY_DIR) + "/data/";
    gResourceManager->Associate(1, (data + "engine.data").c_str());
    gResourceManager->Associate(100000, (data + "ui.data").c_str());

    auto expectPictures = [&] {
        UX::TControl* panel = gUIMain.mainMenu.GetSlots()[2].pControl;
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(NameOf(panel->BackgroundImage.pTexture), TName("ui.panel.menu.FD13"));
        ASSERT_NE(ui->itemInfoWindow.Form(), nullptr);
        EXPECT_EQ(NameOf(ui->itemInfoWindow.Form()->BackgroundImage.pTexture), TName("ui_info_back"));
        const UX::TImage* star = TItemInfoWindow::StarImage(2);
        ASSERT_NE(star, nullptr);
        EXPECT_EQ(NameOf(star->pTexture), TName("ui.icon.star.full.FD13"));
        EXPECT_EQ(NameOf(gTextureManager->FindTexture(TName("ui.icon.coupling.hook.FD13"))),
                  TName("ui.icon.coupling.hook.FD13"));
        // The coupling icons take the icon set when the HUD is set up.
        gCouplingPick = TCouplingPick{};
        gCouplingPick.LoadIconSet();
        for (int i = 0; i < kIconImagePairs; ++i)
            for (int picked = 0; picked < 2; ++picked)
                EXPECT_NE(gCouplingPick.aImage[i][picked], nullptr) << "pair " << i << ", " << picked;
        EXPECT_EQ(gCouplingPick.aImage[kImageAuxiliary][1], gCouplingPick.aImage[kImageAuxiliary][0]);
        EXPECT_NE(gCouplingPick.aImage[kImageHitch][1], gCouplingPick.aImage[kImageHitch][0]);
        EXPECT_EQ(NameOf(static_cast<TTexture*>(gCouplingPick.uncoupleImage)), TName("ui.icon.coupling.uncouple.FD13"));
        EXPECT_EQ(NameOf(static_cast<TTexture*>(gCouplingPick.enterImage)), TName("ui.icon.coupling.enter.FD13"));
        EXPECT_NE(gCouplingPick.aHighlight[0], nullptr);
        EXPECT_NE(gCouplingPick.aHighlight[1], nullptr);
        gCouplingPick = TCouplingPick{};
    };

    TLogCapture log;
    ASSERT_EQ(gResourceManager->LoadRepository((data + "ui.data").c_str(), 0), 0);
    gUXManager->OnClusterLoad();
    {
        SCOPED_TRACE("the interface alone");
        expectPictures();
    }
    for (int load = 1; load <= 2; ++load)
    {
        SCOPED_TRACE("level load " + std::to_string(load));
        ASSERT_EQ(gResourceManager->LoadRepository(Path("level.data").c_str(), 0), 0);
        gUXManager->OnClusterLoad();
        // The level's texture records are the class's elements now.
        ASSERT_EQ(gTextureManager->GetTextureCount(), 1);
        EXPECT_EQ(gTextureManager->GetTexture(0)->name, TName("level_grass"));
        expectPictures();
    }
    // Back to the interface alone: the level goes away.
    ASSERT_EQ(gResourceManager->LoadRepository((data + "ui.data").c_str(), 0), 0);
    gUXManager->OnClusterLoad();
    expectPictures();
    EXPECT_EQ(log.Count("names no record of its class"), 0);
    // The interface brings no user ids: the engine's table (its music, for one) stays the table.
    EXPECT_NE(gCluster->userIds.FindValue(TName("Music3")), nullptr);
    gResourceManager->UnloadAll();
    gCluster->Clear();
}

// The item info window is the interface's: the player's look shows what it looks at in it.
TEST_F(UIRepository, ItemInfoWindowOpensForTheItemLookedAt)
{
    TUI* ui = __CreateUI();
    ASSERT_TRUE(LoadBuiltInterface());
    ASSERT_EQ(__ItemInfoWindow(), &ui->itemInfoWindow);
    UX::TControl* form = ui->itemInfoWindow.Form();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Name, TName("MarketInfoWindow"));
    EXPECT_FALSE(form->Flags & UX::kVisible);

    // The player stands on foot (the figure only has to be there).
    auto* savedPlayer = gGameLogicManager->pPlayer;
    alignas(16) char figure[16] = {};
    gGameLogicManager->pPlayer = reinterpret_cast<decltype(savedPlayer)>(figure);
    TTradeItemClass corn;
    corn.Name = TName("plantproduct.grain.corn");
    TTradeItem sack;
    sack.pClass = &corn;
    __ItemInfoWindow()->Show(&sack);
    EXPECT_TRUE(form->Flags & UX::kVisible);
    EXPECT_EQ(ui->itemInfoWindow.pItem, &sack);
    __ItemInfoWindow()->Show(nullptr);
    EXPECT_FALSE(form->Flags & UX::kVisible);
    EXPECT_EQ(ui->itemInfoWindow.pItem, nullptr);
    gGameLogicManager->pPlayer = savedPlayer;
    gResourceManager->UnloadAll();
    gCluster->Clear();
}

// The administration window's fourth tab hands over to the buildings window; the view hiding it closes it.
TEST_F(UIRepository, TheAdministrationWindowsBuildingsTabOpensTheBuildingsWindow)
{
    TUI* ui = __CreateUI();
    gAdminBuildings.Install(&GetAdminBuildingsMethods());
    ASSERT_TRUE(LoadBuiltInterface());
    ASSERT_EQ(__BuildingsWindow(), &ui->buildingsWindow);
    UX::TControl* form = ui->buildingsWindow.Form();
    ASSERT_NE(form, nullptr);
    gAdministrationWindow.SelectTab(0);
    EXPECT_FALSE(ui->buildingsWindow.IsVisible());
    gAdministrationWindow.SelectTab(kMainTabBuildings);
    EXPECT_TRUE(ui->buildingsWindow.IsVisible());
    EXPECT_TRUE(form->Flags & UX::kVisible);
    EXPECT_EQ(GetAdminBuildingsMethods().BuildingsWindowVisible(), 1);
    GetAdminBuildingsMethods().HideBuildingsWindow();
    EXPECT_FALSE(ui->buildingsWindow.IsVisible());
    EXPECT_FALSE(form->Flags & UX::kVisible);

    // The window's close button gives the view back its first tab and its panel's tab window.
    UX::TControl* tabWindow = TAdministrationWindow::pPanel && TAdministrationWindow::pPanel->tabs
                                  ? TAdministrationWindow::pPanel->tabs->Form()
                                  : nullptr;
    ASSERT_NE(tabWindow, nullptr);
    gAdministrationWindow.SelectTab(kMainTabBuildings);
    EXPECT_FALSE(tabWindow->Flags & UX::kVisible);
    ui->buildingsWindow.OnClose(ui->buildingsWindow.Control(TBuildingsWindow::kClose), nullptr);
    EXPECT_FALSE(ui->buildingsWindow.IsVisible());
    EXPECT_EQ(gAdministrationWindow.mainTab, 0);
    EXPECT_TRUE(tabWindow->Flags & UX::kVisible);
    gAdministrationWindow.SelectTab(0);
    gAdminBuildings.Install(nullptr);
    gResourceManager->UnloadAll();
    gCluster->Clear();
}
