// Official languages: a folder of text files becomes the localization manager's sections, the texts'
// mistakes name their files, and a layout's key without an English text stops the build.

#include <filesystem>

#include "content_fixture.h"
#include "core/system/text.h"
#include "engine/localization/localization.h"
#include "tools/contentc/language.h"

namespace
{
// Returns a string object by value, so the expectations compare the characters of a text and not
// the address of a buffer.
std::u16string LanguageText(TName id) { return gLocalizationManager->GetText(id, 0); }

const char* const kEnglish = "[[language]]\nname = \"english\"\ncode = \"en\"\ntexts = \"en\"\n";
}  // namespace

class LanguageContent : public ContentTest
{
protected:
    void TearDown() override
    {
        // The languages go first and the base class is torn down last, so this call still finds
        // whatever the base fixture holds.
        ForgetLanguages();
        ContentTest::TearDown();
    }
    void WriteTexts(const std::string& name, const std::string& text)
    {
        // Does nothing when the folder is already there, so a test can call this once for each
        // text file.
        std::filesystem::create_directories(Path("en"));
        Write("en/" + name, text);
    }
};

TEST_F(LanguageContent, TheTextsOfAFolderLoadAsAnOfficialLanguage)
{
    // The snowflake takes three bytes of UTF-8 and one UTF-16 unit, the tractor four bytes and a
    // surrogate pair, so the check on locaSnow covers both lengths of conversion.
    WriteTexts("b.toml", "[texts]\nlocaQuit = \"Quit\"\nlocaSnow = \"Schnee \xe2\x9d\x84 \xf0\x9f\x9a\x9c\"\n");
    WriteTexts("a.toml", "# menus\n[texts]\nlocaContinue = \"Continue\"\n");
    // If this file were read the build would fail: it has no [texts] table, and it repeats a key
    // of b.toml.
    WriteTexts("notes.txt", "locaQuit = \"not read\"\n");
    Write("m.toml", std::string("[repository]\nid = 60\n") + kEnglish +
                        "[[language]]\nname = \"Deutsch\"\ncode = \"de\"\ntexts = \"de\"\n");
    std::filesystem::create_directories(Path("de"));
    Write("de/menu.toml", "[texts]\nlocaQuit = \"Beenden\"\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    // The files are inputs, and the folders too: a new file changes the language.
    for (const char* input : {"en", "en/a.toml", "en/b.toml", "de", "de/menu.toml"})
        EXPECT_NE(std::find(result.inputs.begin(), result.inputs.end(), Path(input)), result.inputs.end()) << input;
    // Compiling and loading share one process and one manager. With the count at zero here, the
    // two languages found after LoadRepository can only have come from m.data.
    EXPECT_EQ(gLocalizationManager->GetLanguageCount(), 0) << "the compiler leaves the manager empty";

    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);
    ASSERT_EQ(gLocalizationManager->GetLanguageCount(), 2);
    EXPECT_STREQ(gLocalizationManager->GetLanguageName(0).GetString(), "english");
    EXPECT_STREQ(gLocalizationManager->GetLanguageCode(0).GetString(), "en");
    EXPECT_EQ(gLocalizationManager->GetCurrentLanguage(), 0) << "the first is current after the load";
    EXPECT_EQ(LanguageText(TName("locaContinue")), u"Continue");
    EXPECT_EQ(LanguageText(TName("locaSnow")), u"Schnee \u2744 \U0001F69C") << "UTF-8 in, UTF-16 out";
    // A key without a text comes back as its own name. The last check relies on the same rule:
    // German has no locaContinue, and the English text does not step in for it.
    EXPECT_EQ(LanguageText(TName("locaMissing")), u"locaMissing");
    EXPECT_EQ(gLocalizationManager->SetLanguage("DE"), 0) << "by its code";
    EXPECT_EQ(LanguageText(TName("locaQuit")), u"Beenden");
    EXPECT_EQ(LanguageText(TName("locaContinue")), u"locaContinue") << "each language has its own texts";
}

// Calls ReadLanguageFile directly with the text and a file name, so nothing is written to disk and
// the name only has to come back in the errors.
TEST_F(LanguageContent, TextFileMistakesNameTheirPlace)
{
    struct TCase
    {
        const char* what;
        std::string text;
        int line;
        std::string reason;
    };
    // The zero is written as a TOML escape, so it appears only when the text is parsed; a real
    // zero byte in the literal would cut the C string short. The last two cases leave the reason
    // empty because only the place of a parse error is checked.
    const TCase cases[] = {
        {"no table", "locaA = \"A\"\n", 1, "'locaA': a text file holds one [texts] table"},
        {"empty file", "", 1, "a text file holds one [texts] table"},
        {"another table", "[texts]\nlocaA = \"A\"\n[menus]\nlocaB = \"B\"\n", 3,
         "'menus': a text file holds one [texts] table"},
        {"a number", "[texts]\nlocaA = 3\n", 2, "'locaA': the text must be a string"},
        {"a nested table", "[texts]\nlocaA = { b = \"c\" }\n", 2, "'locaA': the text must be a string"},
        {"no key", "[texts]\n\"\" = \"A\"\n", 2, "a text without a key"},
        {"a zero", "[texts]\nlocaA = \"A\\u0000B\"\n", 2, "'locaA': the text holds a zero character"},
        {"too long", "[texts]\nlocaA = \"" + std::string(4096, 'x') + "\"\n", 2,
         "'locaA': the text is longer than 4095 characters"},
        {"a key twice", "[texts]\nlocaA = \"A\"\nlocaA = \"B\"\n", 3, ""},
        {"not TOML", "[texts\n", 1, ""},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both are new for each case; errors kept from an earlier turn would make errors[0]
        // describe the wrong text.
        TLanguageTexts texts;
        std::vector<TContentError> errors;
        EXPECT_EQ(ReadLanguageFile(c.text, "en/a.toml", &texts, &errors), 1);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0].file, "en/a.toml");
        EXPECT_EQ(errors[0].line, c.line);
        if (!c.reason.empty())
        {
            EXPECT_EQ(errors[0].reason, c.reason);
        }
    }
    // The accepted side of the length limit: 4096 characters fail in the table above, 4095 must
    // return 0.
    TLanguageTexts texts;
    std::vector<TContentError> errors;
    EXPECT_EQ(ReadLanguageFile(std::string("[texts]\nlocaA = \"") + std::string(4095, 'x') + "\"\n", "a", &texts,
                               &errors),
              0)
        << "4,095 characters and the terminator fill the text buffer";
}

TEST_F(LanguageContent, AKeyGivenInTwoFilesStopsTheBuildNamingBoth)
{
    WriteTexts("a.toml", "[texts]\nlocaContinue = \"Continue\"\n");
    WriteTexts("b.toml", "[texts]\nlocaQuit = \"Quit\"\n\nlocaContinue = \"Go on\"\n");
    Write("m.toml", std::string("[repository]\nid = 61\n") + kEnglish);
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 1);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0].Text(),
              Path("en/b.toml") + ":4: 'locaContinue' is given twice (also at " + Path("en/a.toml") + ":2)");
}

TEST_F(LanguageContent, LanguageEntryMistakes)
{
    WriteTexts("a.toml", "[texts]\nlocaA = \"A\"\n");
    const std::string head = "[repository]\nid = 62\n";
    // The second case differs from kEnglish in its name and repeats only the code, written as EN
    // against en, so it also shows that codes are compared without regard to case.
    const TMistake mistakes[] = {
        {"no code", "[[language]]\nname = \"english\"\ntexts = \"en\"\n", 3, "language without 'code'"},
        {"a code twice", std::string(kEnglish) + "[[language]]\nname = \"British\"\ncode = \"EN\"\ntexts = \"en\"\n", 7,
         "language 'British': its name or code is taken by 'english'"},
    };
    ExpectMistakes(head, mistakes);
    // A folder that is not there is named by the error.
    Write("m.toml", head + "[[language]]\nname = \"english\"\ncode = \"en\"\ntexts = \"fr\"\n");
    TCompileResult result;
    EXPECT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 1);
    ASSERT_FALSE(result.errors.empty());
    EXPECT_EQ(result.errors[0].file, Path("fr"));
}

TEST_F(LanguageContent, ALayoutKeyWithoutEnglishTextStopsTheBuild)
{
    WriteTexts("a.toml", "[texts]\nlocaContinue = \"Continue\"\n");
    // The English texts of a dependency: the layouts' manifest names the engine's.
    Write("engine.toml", std::string("[repository]\nid = 63\n") + kEnglish);
    TCompileResult built;
    ASSERT_EQ(CompileManifest(Path("engine.toml"), Path("engine.data"), &built), 0);
    std::filesystem::create_directories(Path("ui"));
    Write("ui/menu.toml", "[[ux_layer]]\nname = \"Menus\"\n[[ux_form]]\nname = \"frmMenu\"\nscale_mode = 0\nlayer = 0\n"
                          "size = [100.0, 100.0]\n[[ux_button]]\nname = \"btnContinue\"\nparent = \"frmMenu\"\n"
                          "text = \"locaContinue\"\n[[ux_button]]\nname = \"btnQuit\"\nparent = \"frmMenu\"\n"
                          "text = \"locaQuit\"\ntooltip = \"locaQuitTip\"\n"
                          "[[ux_form]]\nname = \"frmFree\"\nscale_mode = 0\nlayer = 0\n"
                          "[[ux_label]]\nname = \"lblFree\"\nparent = \"frmFree\"\ntext = \"locaFree\"\n");
    // Only frmMenu belongs to an instance. Its errors therefore name the layout TUIMenu, while
    // those of frmFree fall back to the name of the form itself.
    Write("ui.toml", "[repository]\nid = 100001\ndepends = [\"engine\"]\ninclude = [\"ui/menu.toml\"]\n"
                     "[[ux_instance]]\nname = \"TUIMenu\"\ncontrols = [\"frmMenu\"]\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("ui.toml"), Path("ui.data"), &result), 1);
    std::vector<std::string> texts;
    for (const TContentError& e : result.errors)
        texts.push_back(e.Text());
    const std::string file = Path("ui/menu.toml");
    EXPECT_EQ(texts, (std::vector<std::string>{
                         file + ":12: 'locaQuit' has no English text (ux_button 'btnQuit' of layout 'TUIMenu')",
                         file + ":12: 'locaQuitTip' has no English text (ux_button 'btnQuit' of layout 'TUIMenu')",
                         file + ":21: 'locaFree' has no English text (ux_label 'lblFree' of layout 'frmFree')",
                     }));
    // The text file belongs to the dependency, yet it is an input of this build as well: a change
    // to an English text can alter the outcome of the check.
    EXPECT_NE(std::find(result.inputs.begin(), result.inputs.end(), Path("en/a.toml")), result.inputs.end());

    // Without English anywhere the keys are not checked.
    Write("ui.toml", "[repository]\nid = 100001\ninclude = [\"ui/menu.toml\"]\n");
    // The manifest above no longer depends on the engine, so no English language is in reach and
    // the same unknown keys pass.
    TCompileResult unchecked;
    EXPECT_EQ(CompileManifest(Path("ui.toml"), Path("ui.data"), &unchecked), 0)
        << (unchecked.errors.empty() ? "" : unchecked.errors[0].Text());
}
