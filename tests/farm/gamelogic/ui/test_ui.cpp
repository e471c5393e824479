// The UI repository binds its n-th instance object to the n-th interface object the program
// constructs: the manifest names its instances as the layouts of the objects gUIMain and the interface
// object hold, in the same order, and the built repository binds each object's control references to
// the controls its instance lists.

#include <string>
#include <vector>

#include <toml++/toml.h>

#include "farm/gamelogic/menus/uimain.h"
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
}  // namespace

using UIRepository = ContentTest;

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
