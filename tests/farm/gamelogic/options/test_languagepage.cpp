// The language page: the list of languages and files, the switch and the user's language script.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "farm/gamelogic/options/optionsmenu.h"
#include "options_fixture.h"

using namespace optionstest;

namespace
{
class LanguagePageTest : public OptionsTest
{
protected:
    void SetUp() override
    {
        OptionsTest::SetUp();
        ui = MakeUnregistered<TUIOptions>();
        auto* form = PageForm("OptionsForm");
        Bind(ui->menu, 0, form);
        form = PageForm("LanguageForm");
        Bind(ui->language, 0, form);
        BindButton(ui->language, TUIOptionsLanguageMenu::kBack, "Back", form);
        for (int i = 0; i < kLanguageButtons; ++i)
            BindButton(ui->language, TUIOptionsLanguageMenu::kFirstButton + i, "Button", form);
        screen->UpdateLayout(1);
        ui->language.OnInitialize();
        folder = std::filesystem::temp_directory_path() /
                 ("options_language_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        options.userDirectory = folder.string();
        options.texts["en"] = u"English";
        options.texts["de"] = u"Deutsch";
        options.texts["locNewSavedGame"] = u"New game";
    }
    void TearDown() override
    {
        ui.reset();
        std::filesystem::remove_all(folder);
        OptionsTest::TearDown();
    }
    UX::TButton* Button(int i) { return ui->language.Control<UX::TButton>(TUIOptionsLanguageMenu::kFirstButton + i); }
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
    std::filesystem::path folder;
};

TEST_F(LanguagePageTest, ListsLanguagesThenFilesOnceIgnoringCase)
{
    options.languages = {"de", "en"};
    options.files = {"EN.language", "fr.lang.language", "Pl.language", "../x.language", "bad name.language"};
    ui->language.Form()->Show(0);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"en", "de", "fr", "pl"}))
        << "listed ones last first; EN is en; two dots keep the first part; unusable names are skipped";
    EXPECT_EQ(std::u16string(Button(0)->text.GetText()), u"English");
    EXPECT_EQ(std::u16string(Button(2)->text.GetText()), u"fr") << "a name without a text shows the name";
    EXPECT_EQ(options.calls.front(), "find data/*.language");
}

TEST_F(LanguagePageTest, SixteenButtonsAtMost)
{
    for (int i = 0; i < 20; ++i)
        options.files.push_back("l" + std::to_string(i) + ".language");
    ui->language.Form()->Show(0);
    EXPECT_EQ(Shown().size(), 16u);
    options.files.resize(2);
    ui->language.Form()->Hide(1);
    ui->language.Form()->Show(0);
    EXPECT_EQ(Shown().size(), 2u) << "rebuilt on every show";
}

TEST_F(LanguagePageTest, ClickSwitchesAndWritesTheScript)
{
    options.languages = {"en"};
    options.current = "en";
    ui->language.Form()->Show(0);
    Click(Button(0));
    EXPECT_EQ(options.calls.back(), "language en") << "the current language is switched again";
    EXPECT_EQ(Script(), "language \"en\"\r\n");
    EXPECT_EQ(options.savedGameName, u"New game");
    EXPECT_TRUE(ui->language.Form()->Flags & UX::kHiding) << "the page slides out";
    EXPECT_TRUE(Visible(ui->menu.Form()));
    EXPECT_FALSE(std::filesystem::exists(folder / "system" / "language.ocom.tmp"));

    options.files = {"de.language"};
    ui->language.Form()->Show(0);
    Click(Button(1));
    EXPECT_EQ(Script(), "language \"de\"\r\n") << "replaced";
}

TEST_F(LanguagePageTest, UnwritableScriptIsLoggedAndTheFormerKept)
{
    TLogCapture log;
    std::filesystem::create_directories(folder / "system" / "language.ocom.tmp");  // the temporary file cannot be made
    {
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
    const TCase cases[] = {{"en", true},   {"pt-br", true}, {"zh_tw", true}, {"", false},
                           {"a b", false}, {"x\"y", false}, {"../en", false},
                           {"abcdefghijklmnopqrstuvwxyz01234", true}, {"abcdefghijklmnopqrstuvwxyz012345", false}};
    for (const TCase& c : cases)
        EXPECT_EQ(IsLanguageName(c.name), c.ok) << c.name;
}
}  // namespace
