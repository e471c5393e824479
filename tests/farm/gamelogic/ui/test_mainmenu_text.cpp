// The main menu as the player reads it: the built engine and interface repositories, the language the
// system script selects, and the main panel's buttons' texts; a level loaded after the interface
// leaves the menu its language and its font.

#include <fstream>
#include <string>
#include <vector>

#include "engine/localization/localization.h"
#include "engine/render/texturefont.h"
#include "engine/system/command.h"
#include "engine/system/repository.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/movies/video_player_scope.h"
#include "farm/gamelogic/ui/ui.h"
#include "tools/contentc/content_fixture.h"
#include "tools/contentc/language.h"
#include "ux/controls/ux.control.button.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.manager.h"

namespace
{
const std::string kData = std::string(ONDA_TEST_BINARY_DIR) + "/data/";

UX::TButton* Button(const char* name)
{
    UX::TControlManager* manager = UX::TControlManager::Find(TName("TButton"));
    for (int i = 0; manager && i < manager->GetCount(); ++i)
        if (manager->Get(i)->Name == TName(name))
            return static_cast<UX::TButton*>(manager->Get(i));
    return nullptr;
}

// What the button shows: its text in the current language.
std::u16string Shown(const char* name)
{
    UX::TButton* button = Button(name);
    if (!button)
        return u"(no button)";
    const char16_t* text = button->text.GetText();
    return text ? text : u"";
}

// Runs the commands of the system script "language" as the program's start does.
void RunLanguageScript()
{
    std::ifstream script(kData + "system/language.ocom");
    std::string line;
    while (std::getline(script, line))
        if (!line.empty() && line.rfind("//", 0) != 0)
            gCommandManager->ExecuteLine(line.c_str());
}
}  // namespace

// The interface's movie controls play through the real video player.
class MainMenuText : private TVideoPlayerScope, public ContentTest
{
protected:
    void SetUp() override
    {
        ContentTest::SetUp();
        __CreateUI();
        gLocalizationManager->requested = TName();
        gLocalizationManager->BeginManager();
    }
    // The interface's repository and, as its dependency, the engine's, as a level loads them.
    static void LoadInterface()
    {
        gResourceManager->Associate(1, (kData + "engine.data").c_str());
        ASSERT_EQ(gResourceManager->LoadRepository((kData + "ui.data").c_str(), 0), 0);
        gUXManager->OnClusterLoad();
    }
    void TearDown() override
    {
        ForgetLanguages();
        gLocalizationManager->requested = TName();
        ContentTest::TearDown();
    }
};

TEST_F(MainMenuText, TheMainPanelReadsInEnglish)
{
    LoadInterface();
    RunLanguageScript();
    ASSERT_GE(gLocalizationManager->GetCurrentLanguage(), 0);
    EXPECT_STREQ(gLocalizationManager->GetLanguageName(gLocalizationManager->GetCurrentLanguage()).GetString(),
                 "english");
    const std::vector<std::pair<const char*, std::u16string>> panel = {
        {"btnContinue", u"Continue"}, {"btnNewGame", u"New Game"},     {"btnAchievements", u"Achievements"},
        {"btnSavedGames", u"Saved Games"}, {"btnMultiplayer", u"Multiplayer"}, {"btnOptions", u"Options"},
        {"btnTutorialMovies", u"Tutorial Videos"}, {"btnCredits", u"Credits"}, {"btnQuit", u"Quit"},
    };
    for (const auto& [name, text] : panel)
        EXPECT_EQ(Shown(name), text) << name;
    EXPECT_EQ(Shown("btnDialogOK"), u"OK") << "the message dialog's buttons too";
    EXPECT_EQ(Shown("btnDialogCancel"), u"Cancel");
}

TEST_F(MainMenuText, ALevelLoadedAfterTheInterfaceKeepsItsTextsAndFont)
{
    // A level with textures of its own: its load replaces the texture records of the repositories
    // loaded before it.
    WritePng("ground.png", 8, 8);
    Write("level.toml", "[repository]\nid = 300\n[[texture]]\nname = \"ground\"\nsource = \"ground.png\"\n");
    TCompileResult built;
    ASSERT_EQ(CompileManifest(Path("level.toml"), Path("level.data"), &built), 0) << built.errors[0].Text();
    RunLanguageScript();  // before any load, as at the program's start
    LoadInterface();
    ASSERT_EQ(gResourceManager->LoadRepository(Path("level.data").c_str(), kRepositoryLoadKeep), 0);
    gUXManager->OnClusterLoad();

    EXPECT_EQ(Shown("btnContinue"), u"Continue");
    EXPECT_EQ(Shown("btnQuit"), u"Quit");
    EXPECT_STREQ(gLocalizationManager->GetLanguageName(gLocalizationManager->GetCurrentLanguage()).GetString(),
                 "english");
    // The buttons' font, named by their style, is the engine's texture font with its glyph pages.
    UX::TButton* button = Button("btnContinue");
    ASSERT_NE(button, nullptr);
    const TName font = button->_Style().aTransition[UX::kStateNormal].Font;
    EXPECT_EQ(font, TName::FromText("Myriad Pro"));
    TTextureFont* loaded = gTextureFontManager->FindFont(font);
    ASSERT_NE(loaded, nullptr);
    ASSERT_GT(loaded->GetPageCount(), 0);
    EXPECT_NE(loaded->GetPage(0), nullptr);
}
