// The language page: the list of loaded languages and language files, the switch and the user's
// language script. The user folder is the working folder: the page looks for "data/*.language".

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "farm/gamelogic/options/optionsmenu.h"
#include "farm/gamelogic/playerprofile.h"
#include "options_fixture.h"

using namespace optionstest;

namespace
{
// These tests run the language page against real files in a scratch folder, which SetUp makes the
// working folder so that the page's relative lookups land there. Showing the form rebuilds its
// buttons from the loaded languages and then the files in data. A click switches the language,
// writes the language script under system, renames the new saved game in the profile settings and
// returns to the options menu. The working folder, the save directory and the profile manager are
// process-wide, so TearDown puts them back.
class LanguagePageTest : public OptionsTest
{
protected:
    void SetUp() override
    {
        OptionsTest::SetUp();
        ui = MakeUnregistered<TUIOptions>();
        auto* form = PageForm("OptionsForm");
        // The options menu gets just its form, because a language click shows it again.
        Bind(ui->menu, 0, form);
        form = PageForm("LanguageForm");
        Bind(ui->language, 0, form);
        BindButton(ui->language, TUIOptionsLanguageMenu::kBack, "Back", form);
        for (int i = 0; i < kLanguageButtons; ++i)
            BindButton(ui->language, TUIOptionsLanguageMenu::kFirstButton + i, "Button", form);
        screen->UpdateLayout(1);
        ui->language.OnInitialize();
        saved = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        // The profile manager keeps the settings (the new saved game's name) in the user folder.
        saveDirectory = gCommandManager->FindVariable(TName("save.directory"));
        ASSERT_NE(saveDirectory, nullptr);
        previousSaveDirectory = saveDirectory->GetValue().name;
        std::filesystem::create_directories(folder / "profiles");
        // Set before Initialize, so that the profile manager starts in the scratch folder and not
        // in the user's own save directory.
        saveDirectory->SetName(TName((folder / "profiles").string().c_str()));
        ASSERT_EQ(gPlayerProfileManager->Initialize(14), 0);
    }
    void TearDown() override
    {
        gPlayerProfileManager->FinalizeManager();
        // GoogleTest calls TearDown even after a failed assertion in SetUp, so the variable may
        // still be null here.
        if (saveDirectory)
            saveDirectory->SetName(previousSaveDirectory);
        // The working folder must be left before the base fixture deletes it.
        std::filesystem::current_path(saved);
        ui.reset();
        OptionsTest::TearDown();
    }
    // Two languages loaded, "de" first; English is the current one and names both.
    void LoadTwoLanguages()
    {
        LoadLanguage("de", {});
        // The list shows the last loaded language first, so button 0 is "en" and button 1 is "de".
        // A language's name is also the key of its caption.
        LoadLanguage("en", {{"en", u"English"}, {"de", u"Deutsch"}, {"locNewSavedGame", u"New game"}});
        gLocalizationManager->SetLanguage("en");
    }
    // The language files of the data folder, and no other.
    static void Files(const std::vector<std::string>& names)
    {
        // The path is relative and the folder is deleted whole, so this may run only after SetUp
        // has changed the working folder.
        std::filesystem::remove_all("data");
        std::filesystem::create_directories("data");
        for (const std::string& name : names)
            std::ofstream("data/" + name, std::ios::binary);
    }
    UX::TButton* Button(int i) { return ui->language.Control<UX::TButton>(TUIOptionsLanguageMenu::kFirstButton + i); }
    // The names of the visible buttons in slot order; a button's Name holds the language name, its
    // text the caption.
    std::vector<std::string> Shown()
    {
        std::vector<std::string> names;
        for (int i = 0; i < kLanguageButtons; ++i)
            if (Visible(Button(i)))
                names.push_back(Button(i)->Name.GetString());
        return names;
    }
    std::string Script()
    {
        std::ifstream in(folder / "system" / "language.ocom", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::unique_ptr<TUIOptions> ui;
    std::filesystem::path saved;
    TVariable* saveDirectory = nullptr;
    TName previousSaveDirectory;
};

TEST_F(LanguagePageTest, ListsLanguagesThenFilesOnceIgnoringCase)
{
    LoadTwoLanguages();
    // Only two of the five add a button: fr, and Pl as "pl". With the two loaded languages that
    // makes four.
    Files({"EN.language", "fr.lang.language", "Pl.language", "bad name.language", "notes.txt"});
    ui->language.Form()->Show(0);
    std::vector<std::string> shown = Shown();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0], "en") << "loaded ones last first";
    EXPECT_EQ(shown[1], "de");
    // The files in the file system's order: EN is en; two dots keep the first part; an unusable name
    // is skipped.
    std::sort(shown.begin() + 2, shown.end());
    EXPECT_EQ(shown[2], "fr");
    EXPECT_EQ(shown[3], "pl");
    EXPECT_EQ(std::u16string(Button(0)->text.GetText()), u"English");
    for (int i = 2; i < 4; ++i)
    {
        // The names are plain ASCII, so widening them byte by byte gives the same UTF-16 text.
        const std::string name = Button(i)->Name.GetString();
        EXPECT_EQ(std::u16string(Button(i)->text.GetText()), std::u16string(name.begin(), name.end()))
            << "a name without a text shows the name";
    }
}

TEST_F(LanguagePageTest, SixteenButtonsAtMost)
{
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i)
        names.push_back("l" + std::to_string(i) + ".language");
    // No language is loaded here, so the files alone fill the buttons: 20 are offered and the last
    // four find no button.
    Files(names);
    ui->language.Form()->Show(0);
    EXPECT_EQ(Shown().size(), 16u);
    Files({names[0], names[1]});
    // The list is built on show, so the form must close and open again; the 14 buttons no longer
    // needed must then be hidden.
    ui->language.Form()->Hide(1);
    ui->language.Form()->Show(0);
    EXPECT_EQ(Shown().size(), 2u) << "rebuilt on every show";
}

TEST_F(LanguagePageTest, ClickSwitchesAndWritesTheScript)
{
    LoadTwoLanguages();
    Files({});
    ui->language.Form()->Show(0);
    Click(Button(0));
    EXPECT_EQ(GetCurrentLanguage(), TName("en")) << "the current language again";
    // The script is written even though the language did not change. The line ends in CR LF, which
    // is why Script reads in binary mode.
    EXPECT_EQ(Script(), "language \"en\"\r\n");
    EXPECT_EQ(std::u16string(gPlayerProfileManager->GetSettings()->savedGameName.GetString()), u"New game")
        << "in the language chosen";
    EXPECT_TRUE(ui->language.Form()->Flags & UX::kHiding) << "the page slides out";
    EXPECT_TRUE(Visible(ui->menu.Form()));
    // The script is first written under this temporary name, and nothing of it may remain after a
    // success.
    EXPECT_FALSE(std::filesystem::exists(folder / "system" / "language.ocom.tmp"));

    ui->language.Form()->Show(0);
    Click(Button(1));
    EXPECT_EQ(GetCurrentLanguage(), TName("de"));
    EXPECT_EQ(Script(), "language \"de\"\r\n") << "replaced";
    EXPECT_EQ(std::u16string(gPlayerProfileManager->GetSettings()->savedGameName.GetString()), u"locNewSavedGame")
        << "German has no text of its own: the key";
}

TEST_F(LanguagePageTest, UnwritableScriptIsLoggedAndTheFormerKept)
{
    TLogCapture log;
    // A folder under the temporary name makes opening it for writing fail whatever the user's
    // rights, which removing write permission would not do for root.
    std::filesystem::create_directories(folder / "system" / "language.ocom.tmp");  // the temporary file cannot be made
    {
        // The inner scope closes the stream, so the old script is on disk before the failing
        // write.
        std::ofstream old(folder / "system" / "language.ocom", std::ios::binary);
        old << "language \"de\"\r\n";
    }
    EXPECT_EQ(TUIOptionsLanguageMenu::WriteLanguageScript("en"), 1);
    EXPECT_TRUE(log.Contains("TUIOptionsLanguageMenu::btnLanguage_OnClick(): error: '" + (folder / "system").string() +
                             "/language.ocom': unable to write language settings"));
    EXPECT_EQ(Script(), "language \"de\"\r\n");
    EXPECT_EQ(TUIOptionsLanguageMenu::WriteLanguageScript("x\" ; quit"), 1) << "never written into the script";
}

TEST(LanguageNames, OnlyPlainNames)
{
    struct TCase
    {
        const char* name;
        bool ok;
    };
    // The name goes between quotes in the script, so quotes and spaces are refused, as are path
    // characters. The last two cases fix the length limit: 26 letters and 5 digits make 31
    // characters, which pass; 32 do not.
    const TCase cases[] = {{"en", true},   {"pt-br", true}, {"zh_tw", true}, {"", false},
                           {"a b", false}, {"x\"y", false}, {"../en", false},
                           {"abcdefghijklmnopqrstuvwxyz01234", true}, {"abcdefghijklmnopqrstuvwxyz012345", false}};
    for (const TCase& c : cases)
        EXPECT_EQ(IsLanguageName(c.name), c.ok) << c.name;
}
}  // namespace
