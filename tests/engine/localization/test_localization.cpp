// Localization: language files of both versions, official languages from cluster sections, text
// lookup and expansion, the commands, and refusal of malformed files.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/stream/stream.h"
#include "core/system/core.h"
#include "core/system/core_test_util.h"
#include "core/system/namemanager.h"
#include "core/system/platform_test_util.h"
#include "engine/localization/language_file.h"
#include "engine/localization/localization.h"
#include "engine/system/command_fixture.h"
#include "engine/system/repository.h"
#include "engine/system/resourcemanager.h"

namespace
{
using languagefile::LanguageFile;
using languagefile::Chars;
using languagefile::TText;
using languagefile::U32;

// A lookup that returns null becomes the text <null>, so a comparison fails with a readable
// message. Building a u16string from a null pointer would be undefined.
std::u16string Text(const char16_t* text)
{
    return text ? std::u16string(text) : std::u16string(u"<null>");
}

// The string is built from a pair of iterators, so zero bytes in the padding and the terminators
// are written too and do not end the file early.
void Save(const std::string& path, const std::vector<uint8_t>& bytes)
{
    TScratchFolder::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// Records the argument of OnLanguageChange in call order, so a test can check both how often it
// was told and which index it got. The index is -1 when no language was current.
class TChangeListener : public TLocalizationMethods
{
public:
    void OnLanguageChange(int previous) override { changes.push_back(previous); }
    std::vector<int> changes;
};

// The managers are globals shared by the tests of this process. The fixture therefore saves the
// fields it changes, empties the localization state before and after the test, and puts the saved
// values back.
class LocalizationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = new TScratchFolder();
        // The tests use paths relative to the current directory, such as data/De.language, and the
        // file root is set to "." below to match.
        mkdir("data", 0755);
        savedLock = gManagerManager->lockState;
        // AddMethod stops the program while the lock state is kManagerLocked, so the state has to
        // be one that admits listeners before a test registers any.
        gManagerManager->lockState = kManagerInitialized;
        savedFsLocked = gFileStreamManager->locked;
        savedRoot = gFileStreamManager->root;
        gFileStreamManager->SetRoot(".");
        Reset();
    }
    void TearDown() override
    {
        // Runs before the saved values return and before the scratch folder goes, while the
        // fixture's own settings still hold.
        Reset();
        gFileStreamManager->locked = savedFsLocked;
        gFileStreamManager->root = savedRoot;
        gManagerManager->lockState = savedLock;
        delete folder;
    }
    static void Reset()
    {
        TLocalizationManager* m = gLocalizationManager;
        // Languages, codes and the text pool are dropped together. A pool left attached could
        // still refer to an image owned by a test that has ended.
        m->SetSection(0, nullptr, 0);
        m->codes.SetCount(0);
        m->pool.Attach(nullptr, 0);
        // A language that stays requested is tried again at a later cluster load, so a leftover
        // name would change the current language of the next test.
        m->requested = TName();
        // The listeners are locals of the tests, registered by address. Setting the count to zero
        // forgets them, so that no later language change calls a destroyed object.
        m->listeners.count = 0;
        // LanguageCommands ends with the language locked. Without this line the language commands
        // of the following tests would have no effect.
        gLanguageLocked = 0;
        gLocalizationShowId = 0;
    }

    TScratchFolder* folder = nullptr;
    int savedLock = 0;
    int32_t savedFsLocked = 0;
    TName savedRoot;
    TOutputCapture output;
};

// The order here does not matter, since Body sorts by hash. The last two entries belong together:
// the text of locaPress refers to action:jump, and ActionReferencesExpand sets that to the key
// locaKeySpace.
const std::vector<TText> kFrench = {{"locaMsgInitial", u"Bonjour"}, {"locaMsgAutoSaveDone", u"Sauv\u00e9"},
                                    {"locaPress", u"Appuyez sur $(action:jump)"}, {"locaKeySpace", u"Espace"}};
}  // namespace

TEST_F(LocalizationTest, Version1000FileLoadsOnRequestWithItsCode)
{
    // Version 1000 has no code field, so the code argument is ignored here. The code is made from
    // the first three letters of the name in lower case: Francais gives fra.
    Save("data/Francais.language", LanguageFile(1000, "Francais", "", kFrench));
    TChangeListener listener;
    EXPECT_EQ(gLocalizationManager->AddMethod(&listener), 0);
    // Adding the same listener twice returns 1 and does not register it again: the language change
    // below is recorded once, not twice.
    EXPECT_EQ(gLocalizationManager->AddMethod(&listener), 1);

    // Nothing has been loaded yet, so the name is resolved through data/Francais.language, and the
    // new language takes index 0.
    EXPECT_EQ(gLocalizationManager->SetLanguage("Francais"), 0);
    ASSERT_EQ(gLocalizationManager->GetLanguageCount(), 1);
    EXPECT_STREQ(gLocalizationManager->GetLanguageCode(0).GetString(), "fra");
    EXPECT_EQ(gLocalizationManager->GetCurrentLanguage(), 0);
    EXPECT_EQ(listener.changes, std::vector<int>{-1});

    EXPECT_EQ(Text(gLocalizationManager->GetText(TName("locaMsgInitial"), 0)), u"Bonjour");
    EXPECT_EQ(Text(gLocalizationManager->GetText(TName("locaMsgAutoSaveDone"), 0)), u"Sauv\u00e9");
    // A missing id gives its key.
    EXPECT_EQ(Text(gLocalizationManager->GetText(TName("locaMsgMissing"), 0)), u"locaMsgMissing");
    // FindText reports a missing id as -1, while GetText hides the miss behind the key. Code that
    // must tell the two apart has to use FindText.
    EXPECT_EQ(gLocalizationManager->FindText(TName("locaMsgMissing")), -1);

    // Selecting it again by code tells the listeners again.
    EXPECT_EQ(gLocalizationManager->SetLanguage("FRA"), 0);
    // The second notice carries 0 because Francais itself was current before the call. FRA matches
    // the code fra, so codes are compared without regard to case.
    EXPECT_EQ(listener.changes, (std::vector<int>{-1, 0}));
}

TEST_F(LocalizationTest, Version1001CodeIsUsedUnchangedAndNamesWinOverCodes)
{
    Save("data/a.language", LanguageFile(1001, "English", "eng", {{"k", u"A"}}));
    // The name of this language equals the code of the first one, and the two codes differ in case
    // alone. The same request for eng can thus mean either language.
    Save("data/b.language", LanguageFile(1001, "eng", "EnG", {{"k", u"B"}}));
    EXPECT_EQ(gLocalizationManager->LoadLanguageFile("data/a.language"), kLanguageLoaded);
    EXPECT_EQ(gLocalizationManager->SetLanguage("eng"), 0);
    EXPECT_EQ(gLocalizationManager->GetCurrentLanguage(), 0);  // by code: no language is named eng
    EXPECT_EQ(gLocalizationManager->LoadLanguageFile("data/b.language"), kLanguageLoaded);
    // EXPECT_STREQ compares case, so this shows that a code read from the file is stored as EnG
    // and not lowered as a derived code would be.
    EXPECT_STREQ(gLocalizationManager->GetLanguageCode(1).GetString(), "EnG");
    EXPECT_EQ(gLocalizationManager->SetLanguage("eng"), 0);
    EXPECT_EQ(gLocalizationManager->GetCurrentLanguage(), 1);  // by name
    EXPECT_EQ(Text(gLocalizationManager->GetText(TName("k"), 0)), u"B");
}

TEST_F(LocalizationTest, ShortNameIsItsOwnLowerCaseCode)
{
    // Two letters are fewer than the three a derived code normally takes, so the whole name is
    // used: De gives de.
    Save("data/De.language", LanguageFile(1000, "De", "", {{"k", u"D"}}));
    EXPECT_EQ(gLocalizationManager->LoadLanguageFile("data/De.language"), kLanguageLoaded);
    EXPECT_STREQ(gLocalizationManager->GetLanguageCode(0).GetString(), "de");
}

TEST_F(LocalizationTest, ActionReferencesExpand)
{
    Save("data/Francais.language", LanguageFile(1000, "Francais", "", kFrench));
    // Expansion takes two steps: $(action:jump) is looked up as an environment value, which gives
    // locaKeySpace, and that key is then looked up as a text, which gives Espace.
    gCommandManager->SetEnvironment("action:jump", "locaKeySpace");
    ASSERT_EQ(gLocalizationManager->SetLanguage("Francais"), 0);
    EXPECT_EQ(Text(gLocalizationManager->GetText(TName("locaPress"), 1)), u"Appuyez sur Espace");
    // With 0 as the second argument the reference stays in the text as written, so expansion is up
    // to the caller and does not alter the stored text.
    EXPECT_EQ(Text(gLocalizationManager->GetText(TName("locaPress"), 0)), u"Appuyez sur $(action:jump)");
}

TEST_F(LocalizationTest, ShowIdGivesKeyNames)
{
    Save("data/Francais.language", LanguageFile(1000, "Francais", "", kFrench));
    ASSERT_EQ(gLocalizationManager->SetLanguage("Francais"), 0);
    TVariable* showId = gCommandManager->FindVariable(TName::FromText("localization.showid"));
    ASSERT_NE(showId, nullptr);
    showId->SetInt(1);
    EXPECT_EQ(Text(gLocalizationManager->GetText(TName("locaMsgInitial"), 0)), u"locaMsgInitial");
    // The lookup still finds the entry while ids are shown. The setting changes the text handed
    // out, not the search.
    const int index = gLocalizationManager->FindText(TName("locaMsgInitial"));
    ASSERT_GE(index, 0);
    EXPECT_EQ(Text(gLocalizationManager->GetTextByIndex(index)), u"locaMsgInitial");
    // The variable is backed by the integer gLocalizationShowId, so 0.5 is stored as 0 and turns
    // the display of ids off.
    showId->SetFloat(0.5f);  // truncated: 0
    EXPECT_EQ(gLocalizationShowId, 0);
    EXPECT_EQ(Text(gLocalizationManager->GetTextByIndex(index)), u"Bonjour");
    showId->SetInt(0);
}

TEST_F(LocalizationTest, SearchOfOneAndOfNoEntry)
{
    Save("data/one.language", LanguageFile(1000, "One", "", {{"only", u"x"}}));
    // An empty table is a valid file: both the entry count and the text size are 0. It loads like
    // any other language, and a lookup in it must not read a first entry.
    Save("data/none.language", LanguageFile(1000, "None", "", {}));
    EXPECT_EQ(gLocalizationManager->LoadLanguageFile("data/one.language"), kLanguageLoaded);
    EXPECT_EQ(gLocalizationManager->LoadLanguageFile("data/none.language"), kLanguageLoaded);
    // Loading a file adds a language but does not select it. Until SetLanguage is called, even a
    // key that exists is not found.
    EXPECT_EQ(gLocalizationManager->FindText(TName("only")), -1);  // no language current yet
    gLocalizationManager->SetLanguage("One");
    EXPECT_EQ(gLocalizationManager->FindText(TName("only")), 0);
    gLocalizationManager->SetLanguage("None");
    EXPECT_EQ(gLocalizationManager->FindText(TName("only")), -1);
    // Index 0 is already out of range for a table without entries, and GetTextByIndex has no key
    // to fall back on, so it gives null.
    EXPECT_EQ(gLocalizationManager->GetTextByIndex(0), nullptr);
}

TEST_F(LocalizationTest, SeventeenthLanguageIsRefused)
{
    // Fills the sixteen places with L0 to L15. The assertion ends the test at the first failure,
    // because the refusal below means something only when all places are taken.
    for (int i = 0; i < 16; ++i)
    {
        std::string name = "L" + std::to_string(i);
        Save("data/" + name + ".language", LanguageFile(1000, name.c_str(), "", {{"k", u"t"}}));
        ASSERT_EQ(gLocalizationManager->LoadLanguageFile(("data/" + name + ".language").c_str()), kLanguageLoaded);
    }
    Save("data/extra.language", LanguageFile(1000, "Extra", "", {{"k", u"t"}}));
    // A full table gives the same result as a wrong magic or a missing file. The checks after it
    // show that the last place still holds L15, so nothing was overwritten.
    EXPECT_EQ(gLocalizationManager->LoadLanguageFile("data/extra.language"), kLanguageRefused);
    EXPECT_EQ(gLocalizationManager->GetLanguageCount(), 16);
    EXPECT_STREQ(gLocalizationManager->GetLanguageName(15).GetString(), "L15");
}

TEST_F(LocalizationTest, MalformedFilesAreNotLoaded)
{
    // The file is 86 bytes: 48 before the entries, two entries of 8, and 22 of text (alpha and
    // beta with their terminators, 12 + 10). Each case below damages a fresh copy, so that one
    // fault is tested at a time.
    std::vector<uint8_t> good = LanguageFile(1000, "Good", "", {{"a", u"alpha"}, {"b", u"beta"}});
    // Magic 4, version 4 and name 32 put the entry count at byte 40 and the text size at 44. The
    // entries follow at 48, each an id of 4 bytes and then an offset of 4.
    const size_t entries = 48;  // first entry
    struct TCase
    {
        const char* what;
        std::vector<uint8_t> bytes;
        int result;
    };
    std::vector<TCase> cases;
    std::vector<uint8_t> b = good;
    memcpy(b.data(), "olnx", 4);
    cases.push_back({"magic", b, kLanguageRefused});
    b = good;
    // 999 is 0x03E7, stored low byte first.
    b[4] = 0xE7;  // 999
    b[5] = 0x03;
    cases.push_back({"version", b, kLanguageBadVersion});
    b = good;
    // The header still announces 22 bytes of text, but 19 are left in the file.
    b.resize(b.size() - 3);
    cases.push_back({"short", b, kLanguageMalformed});
    b = good;
    // The first entry in sorted order has offset 0, so changing the low byte alone makes it 64,
    // past the 22 bytes of text.
    b[entries + 4] = 0x40;  // offset beyond the text block
    cases.push_back({"offset", b, kLanguageMalformed});
    b = good;
    // Offsets count bytes and a character takes two, so an odd offset is wrong even when it lies
    // within the block.
    b[entries + 4] = 1;  // inside a character
    cases.push_back({"odd offset", b, kLanguageMalformed});
    b = good;
    // The last two bytes are the final terminator. Changing the lower one turns it into the letter
    // x, and the last text would run on past the end of the file.
    b[b.size() - 2] = 'x';  // the last text has no terminator
    cases.push_back({"terminator", b, kLanguageMalformed});
    b = good;
    // The count becomes 0x0FFFFFFF. Times 8 bytes an entry that is 0x7FFFFFF8, which still fits 32
    // bits, so the size has to be compared with the length of the file.
    b[40] = 0xFF;  // entry count far beyond the file
    b[41] = 0xFF;
    b[42] = 0xFF;
    b[43] = 0x0F;
    cases.push_back({"count", b, kLanguageMalformed});
    // 20 bytes end inside the name field, which runs from byte 8 to 40, so there is not even an
    // entry count to read.
    b = std::vector<uint8_t>(good.begin(), good.begin() + 20);
    cases.push_back({"header", b, kLanguageMalformed});
    for (const TCase& c : cases)
    {
        Save("data/bad.language", c.bytes);
        EXPECT_EQ(gLocalizationManager->LoadLanguageFile("data/bad.language"), c.result) << c.what;
        // A file that fails must leave no half-loaded language behind, so the count is checked
        // after each case.
        EXPECT_EQ(gLocalizationManager->GetLanguageCount(), 0) << c.what;
    }
    EXPECT_EQ(gLocalizationManager->LoadLanguageFile("data/missing.language"), kLanguageRefused);
}

TEST_F(LocalizationTest, CopiedTextIsCutToTheBuffer)
{
    Save("data/Long.language", LanguageFile(1000, "Long", "", {{"long", u"abcdefghij"}}));
    ASSERT_EQ(gLocalizationManager->SetLanguage("Long"), 0);
    char16_t buffer[8];
    // The marker fills all 8 places although the calls are told of 5. If the copy wrote beyond its
    // limit, buffer[5] would no longer be '#'.
    std::fill(buffer, buffer + 8, u'#');
    // The size counts characters including the terminator: 5 leaves room for abcd and the zero.
    gLocalizationManager->CopyText(buffer, 5, TName("long"), 0);
    EXPECT_EQ(std::u16string(buffer), u"abcd");
    EXPECT_EQ(buffer[5], u'#');
    gLocalizationManager->CopyText(buffer, 5, TName("long"), 1);
    EXPECT_EQ(std::u16string(buffer), u"abcd");
    EXPECT_EQ(buffer[5], u'#');
    // A key name that does not fit gives the empty text.
    gLocalizationManager->CopyText(buffer, 5, TName("locaMissingKey"), 0);
    // A found text is cut, but a key is not: locaMissingKey has 14 characters and gives an empty
    // text, not loca.
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[5], u'#');
}

TEST_F(LocalizationTest, LanguageCommands)
{
    Save("data/English.language", LanguageFile(1001, "English", "eng", {{"k", u"e"}}));
    Save("data/Deutsch.language", LanguageFile(1001, "Deutsch", "deu", {{"k", u"d"}}));
    gCommandManager->ExecuteLine("language");
    gCommandManager->ExecuteLine("language Klingon");
    ASSERT_EQ(output.errors.size(), 2u);
    EXPECT_NE(output.errors[0].find("command does not take 0 parameters (at least 1 expected)"), std::string::npos);
    EXPECT_NE(output.errors[1].find("'Klingon': undeclared language"), std::string::npos);
    EXPECT_EQ(gLocalizationManager->GetRequestedLanguage(), TName::FromText("Klingon"));

    // The name stays requested: a later cluster load tries it again.
    Save("data/Klingon.language", LanguageFile(1000, "Klingon", "", {{"k", u"q"}}));
    // Klingon becomes index 0, as the English and Deutsch files exist but have not been loaded.
    // This load order also sets the order of the list below.
    gLocalizationManager->OnClusterLoad();
    EXPECT_EQ(gLocalizationManager->GetCurrentLanguage(), 0);

    gCommandManager->ExecuteLine("language Deutsch");
    gCommandManager->ExecuteLine("language English");
    output.Clear();
    gCommandManager->ExecuteLine("language.list");
    EXPECT_EQ(output.lines, (std::vector<std::string>{"   Klingon (kli)", "   Deutsch (deu)", "   English (eng)"}));
    output.Clear();
    gCommandManager->ExecuteLine("language.list Eng");
    EXPECT_EQ(output.lines, std::vector<std::string>{"   English (eng)"});
    output.Clear();
    // The filter respects case and looks at the name, not the code: Eng finds English, while eng
    // finds nothing although it is the code of that language.
    gCommandManager->ExecuteLine("language.list eng");
    EXPECT_TRUE(output.lines.empty());

    TCompletionList candidates, descriptions;
    gCommandManager->Complete("language ", &candidates, &descriptions);
    // Loaded languages and files are gathered separately, so a language that is both loaded and
    // present as a file is offered twice.
    EXPECT_EQ(candidates.GetCount(), 6);  // three loaded, three files

    // Locked by a second parameter: nothing changes any more.
    gCommandManager->ExecuteLine("language Deutsch lock");
    EXPECT_EQ(gLocalizationManager->IsLanguageLocked(), 1);
    EXPECT_STREQ(gLocalizationManager->GetLanguageName(gLocalizationManager->GetCurrentLanguage()).GetString(),
                 "Deutsch");
    gCommandManager->ExecuteLine("language English");
    output.Clear();
    gCommandManager->ExecuteLine("language.list");
    EXPECT_TRUE(output.lines.empty());
    EXPECT_STREQ(gLocalizationManager->GetLanguageName(gLocalizationManager->GetCurrentLanguage()).GetString(),
                 "Deutsch");
    gCommandManager->Complete("language ", &candidates, &descriptions);
    // The same list held 6 candidates before, so Complete starts it afresh and does not append to
    // it.
    EXPECT_EQ(candidates.GetCount(), 0);
}

// ---------------------------------------------------------------------------
// Official languages from cluster data

namespace
{
// Cluster data with only the localization manager's section group (cluster id 3).
std::vector<uint8_t> SectionImage(const std::vector<const char*>& names, const std::vector<const char*>& codes,
                                  const std::vector<std::vector<TText>>& languages, int damage = 0)
{
    // All languages share one pool, and each has its own entry table. Offsets here count UTF-16
    // units, unlike those of a language file, which count bytes.
    std::u16string poolText;
    std::vector<std::vector<std::pair<int32_t, uint32_t>>> entries(languages.size());
    for (size_t l = 0; l < languages.size(); ++l)
    {
        std::vector<TText> texts = languages[l];
        std::sort(texts.begin(), texts.end(),
                  [](const TText& x, const TText& y) { return NameHash(x.key) < NameHash(y.key); });
        for (const TText& t : texts)
        {
            // The offset is taken before the text is appended. With Hello and Bye in the first
            // language (6 + 4 units), Hallo of the second starts at 10 and the pool ends at 16.
            entries[l].push_back({NameHash(t.key), uint32_t(poolText.size())});
            poolText += t.text;
            poolText.push_back(0);
        }
    }
    // Both kinds of damage need a first language with at least one text, since they change the end
    // of the pool or its first entry.
    if (damage == 1)
        poolText.back() = u'x';  // last text not terminated
    // Four units past the end of the pool. With Hello as the sole text the pool has 6 units and
    // the offset becomes 10.
    if (damage == 2)
        entries[0][0].second = uint32_t(poolText.size() + 4);

    std::vector<uint8_t> b;
    Chars(b, "OCMH", 4);
    float one = 1.0f;
    uint32_t oneBits;
    // The float is copied as bits, so that U32 can write it like the other fields. A conversion
    // would store the integer 1 instead.
    memcpy(&oneBits, &one, 4);
    U32(b, oneBits);
    U32(b, 0);  // payload
    U32(b, 0);  // no blocks
    U32(b, 1);  // one section group
    U32(b, kLocalizationClusterId);
    // Each section starts with its size in bytes, not its count: two names give 8.
    U32(b, uint32_t(4 * names.size()));
    for (const char* n : names)
        U32(b, uint32_t(TName(n).value));
    U32(b, uint32_t(4 * codes.size()));
    for (const char* c : codes)
        U32(b, uint32_t(TName(c).value));
    U32(b, uint32_t(2 * poolText.size()));
    for (char16_t c : poolText)
    {
        b.push_back(uint8_t(c));
        b.push_back(uint8_t(c >> 8));
    }
    // A table is written for every possible language, with size 0 where there is none, because the
    // reader expects a fixed number of sections.
    for (int i = 0; i < kLocalizationMaxLanguages; ++i)
    {
        const size_t n = size_t(i) < entries.size() ? entries[i].size() : 0;
        U32(b, uint32_t(8 * n));
        for (size_t k = 0; k < n; ++k)
        {
            U32(b, uint32_t(entries[i][k].first));
            U32(b, entries[i][k].second);
        }
    }
    U32(b, 0);  // no user ids
    // The payload size is known only now. It leaves out the 20 bytes of the header (magic, float,
    // payload, blocks, groups) and goes into the field at byte 8.
    const uint32_t payload = uint32_t(b.size() - 20);
    memcpy(&b[8], &payload, 4);
    return b;
}
}  // namespace

TEST_F(LocalizationTest, OfficialLanguagesComeFromClusterSections)
{
    std::vector<uint8_t> image = SectionImage({"English", "Deutsch"}, {"eng", "deu"},
                                              {{{"hello", u"Hello"}, {"bye", u"Bye"}}, {{"hello", u"Hallo"}}});
    TChangeListener listener;
    gLocalizationManager->AddMethod(&listener);
    gLocalizationManager->BeginManager();
    // Texts are UTF-16 in the pool: the data must stay 2-byte aligned.
    gCluster->Load(image.data(), uint32_t(image.size()), kClusterLoadKeep);
    ASSERT_EQ(gLocalizationManager->GetLanguageCount(), 2);
    EXPECT_EQ(gLocalizationManager->GetCurrentLanguage(), 0);  // the first official language, no notice
    EXPECT_TRUE(listener.changes.empty());
    EXPECT_EQ(Text(gLocalizationManager->GetText(TName("hello"), 0)), u"Hello");
    EXPECT_EQ(Text(gLocalizationManager->GetText(TName("bye"), 0)), u"Bye");

    EXPECT_EQ(gLocalizationManager->SetLanguage("deu"), 0);
    EXPECT_EQ(Text(gLocalizationManager->GetText(TName("hello"), 0)), u"Hallo");
    // Deutsch has no entry for bye. The lookup gives the key, not the English text Bye, so there
    // is no fallback from one language to another.
    EXPECT_EQ(Text(gLocalizationManager->GetText(TName("bye"), 0)), u"bye");

    // The sections as they would be saved: the same sizes.
    int total = 0;
    for (int i = 0; i < gLocalizationManager->GetSectionCount(); ++i)
    {
        void* data = nullptr;
        // Starts at -1, so a section that left the size unset would fail the checks.
        int size = -1;
        ASSERT_EQ(gLocalizationManager->GetSection(i, &data, &size), 0);
        EXPECT_EQ(data == nullptr, size == 0) << i;
        total += size;
    }
    EXPECT_EQ(total, gLocalizationManager->GetSectionsSize());
    // Two names and two codes of 4 bytes, 16 units of pool text and three entries of 8 bytes: 8 +
    // 8 + 32 + 24 = 72.
    EXPECT_EQ(total, 4 * 2 + 4 * 2 + 2 * 16 + 8 * 3);

    // A later load re-applies the requested language and tells the listeners.
    listener.changes.clear();
    gCluster->Load(image.data(), uint32_t(image.size()), kClusterLoadKeep);
    // The first load chose index 0 because nothing had been requested. Since then deu was
    // requested, so the reload returns to Deutsch.
    EXPECT_EQ(gLocalizationManager->GetCurrentLanguage(), 1);
    EXPECT_EQ(listener.changes, std::vector<int>{1});
}

TEST_F(LocalizationTest, LanguagesOfEarlierDataDoNotStayBehind)
{
    gLocalizationManager->BeginManager();
    // A load drops the languages loaded before, codes included.
    Save("data/Francais.language", LanguageFile(1000, "Francais", "", kFrench));
    ASSERT_EQ(gLocalizationManager->SetLanguage("Francais"), 0);
    std::vector<uint8_t> withoutCodes = SectionImage({"English"}, {}, {{{"hello", u"Hello"}}});
    // Francais is still requested and its file still exists, so a load with notice would try it
    // again. kClusterLoadNoNotice keeps the count at 1.
    gCluster->Load(withoutCodes.data(), uint32_t(withoutCodes.size()), kClusterLoadKeep | kClusterLoadNoNotice);
    ASSERT_EQ(gLocalizationManager->GetLanguageCount(), 1);
    // The image brings no codes. If the old code list had stayed, fra would now select English at
    // index 0.
    EXPECT_EQ(gLocalizationManager->SetLanguage("fra"), 1);

    // Clearing the cluster takes the official languages away before their data is freed.
    auto* data = new std::vector<uint8_t>(SectionImage({"English"}, {"eng"}, {{{"hello", u"Hello"}}}));
    gCluster->Load(data->data(), uint32_t(data->size()), kClusterLoadKeep | kClusterLoadNoNotice);
    ASSERT_EQ(Text(gLocalizationManager->GetText(TName("hello"), 0)), u"Hello");
    gCluster->Clear();
    delete data;
    EXPECT_EQ(gLocalizationManager->GetLanguageCount(), 0);
    EXPECT_EQ(gLocalizationManager->GetCurrentLanguage(), -1);
    EXPECT_EQ(Text(gLocalizationManager->GetText(TName("hello"), 0)), u"hello");
    EXPECT_EQ(gLocalizationManager->SetLanguage("eng"), 1);
}

namespace
{
// A repository file whose cluster data is the image (at a 16-byte boundary).
void SaveRepository(const std::string& path, uint32_t id, uint32_t flags, const std::vector<uint8_t>& cluster)
{
    // The fields take 40 bytes (8 of magic and eight numbers) and are padded with zeros to 80, the
    // offset written for the cluster data. An empty cluster gets offset 0 instead.
    std::vector<uint8_t> b;
    Chars(b, "ondarine", 8);
    U32(b, 1002);
    U32(b, flags);
    U32(b, id);
    U32(b, 0);
    U32(b, 0);
    U32(b, cluster.empty() ? 0 : 80);  // cluster data offset
    U32(b, 0);
    U32(b, 0);  // no dependencies
    b.resize(80, 0);
    b.insert(b.end(), cluster.begin(), cluster.end());
    Save(path, b);
}
}  // namespace

TEST_F(LocalizationTest, OfficialLanguagesStayWithTheKeptRepositoryThatHoldsThem)
{
    gLocalizationManager->BeginManager();
    // The same image goes into a kept and a plain repository, so the different outcomes below come
    // from the flag and not from the contents.
    const std::vector<uint8_t> image = SectionImage({"English"}, {"eng"}, {{{"hello", u"Hello"}}});
    SaveRepository("kept.data", 70, kRepositoryKeep, image);
    SaveRepository("plain.data", 71, 0, image);
    SaveRepository("level.data", 72, 0, {});

    // A clearing load keeps the repository flagged 0x01, and with it the languages it holds.
    gResourceManager->LoadRepository("kept.data", 0);
    ASSERT_EQ(Text(gLocalizationManager->GetText(TName("hello"), 0)), u"Hello");
    gResourceManager->LoadRepository("level.data", 0);
    ASSERT_NE(gResourceManager->FindRepository(70), nullptr);
    EXPECT_EQ(gLocalizationManager->GetLanguageCount(), 1);
    EXPECT_EQ(gLocalizationManager->GetCurrentLanguage(), 0);
    EXPECT_EQ(Text(gLocalizationManager->GetText(TName("hello"), 0)), u"Hello");
    // The test has three parts that reuse the same files. Repositories and languages are cleared
    // between them, so a kept repository does not reach into the next part.
    gResourceManager->FinalizeManager();
    Reset();

    // A later load of the same id replaces the kept repository: its languages go with its data.
    gLocalizationManager->BeginManager();
    SaveRepository("kept_again.data", 70, kRepositoryKeep, {});
    gResourceManager->LoadRepository("kept.data", 0);
    ASSERT_EQ(Text(gLocalizationManager->GetText(TName("hello"), 0)), u"Hello");
    gResourceManager->LoadRepository("kept_again.data", 0);
    // The id is found again, but it now belongs to the new repository, which has no cluster data.
    // Finding the id therefore does not mean that the languages are still there.
    ASSERT_NE(gResourceManager->FindRepository(70), nullptr);
    EXPECT_EQ(gLocalizationManager->GetLanguageCount(), 0);
    EXPECT_EQ(Text(gLocalizationManager->GetText(TName("hello"), 0)), u"hello");
    gResourceManager->FinalizeManager();
    Reset();

    // Languages of a repository that such a load frees go with it.
    gLocalizationManager->BeginManager();
    gResourceManager->LoadRepository("plain.data", 0);
    ASSERT_EQ(Text(gLocalizationManager->GetText(TName("hello"), 0)), u"Hello");
    gResourceManager->LoadRepository("level.data", 0);
    EXPECT_EQ(gResourceManager->FindRepository(71), nullptr);
    EXPECT_EQ(gLocalizationManager->GetLanguageCount(), 0);
    EXPECT_EQ(Text(gLocalizationManager->GetText(TName("hello"), 0)), u"hello");
    gResourceManager->FinalizeManager();
}

TEST_F(LocalizationTest, DamagedSectionsFallBackToKeys)
{
    for (int damage : {1, 2})
    {
        std::vector<uint8_t> image = SectionImage({"English"}, {"eng"}, {{{"hello", u"Hello"}}}, damage);
        gCluster->Load(image.data(), uint32_t(image.size()), kClusterLoadKeep | kClusterLoadNoNotice);
        // The damage does not cost the language itself: it is still counted, and the bad entry
        // shows when its text is asked for.
        ASSERT_EQ(gLocalizationManager->GetLanguageCount(), 1);
        EXPECT_EQ(Text(gLocalizationManager->GetText(TName("hello"), 0)), u"hello") << damage;
        // Must run inside the loop, while the image is alive. The image is destroyed at the end of
        // each pass, and the manager would otherwise keep referring to it.
        Reset();
    }
}

TEST_F(LocalizationTest, MoreThanSixteenOfficialNamesStop)
{
    // In this style the child process starts the test program anew and runs this test up to the
    // death statement, so the fixture's SetUp takes place there as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One name more than the sixteen places. No codes or texts are needed, since the names alone
    // exceed the limit.
    std::vector<const char*> names(17, "x");
    std::vector<uint8_t> image = SectionImage(names, {}, {});
    EXPECT_DEATH(
        {
            PrepareDeathChild();
            gCluster->Load(image.data(), uint32_t(image.size()), kClusterLoadKeep | kClusterLoadNoNotice);
        },
        "count too big");
}

TEST_F(LocalizationTest, AddMethodIsRefusedWhileLocked)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TChangeListener listener;
    EXPECT_DEATH(
        {
            PrepareDeathChild();
            gManagerManager->lockState = kManagerLocked;
            gLocalizationManager->AddMethod(&listener);
        },
        "TLocalizationManager::AddMethod.*manager system 'initialize' is locked");
}

TEST_F(LocalizationTest, OfficialNamesOutliveAReplacedNameTable)
{
    // The name sections as a level's data brings them: made before the language's names existed.
    std::vector<std::vector<uint8_t>> nameSections(3);
    for (int i = 0; i < 3; ++i)
    {
        void* data = nullptr;
        int size = 0;
        ASSERT_EQ(gNameManager->GetSection(i, &data, &size), 0);
        // The bytes are copied, so they still describe the earlier table after the load below has
        // brought in new names.
        nameSections[size_t(i)].assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    }
    // Built after the name sections were copied. SectionImage creates the names Kiswahili and swa,
    // and made earlier they would be part of the copy and the test would prove nothing.
    std::vector<uint8_t> image = SectionImage({"Kiswahili"}, {"swa"}, {{{"hello", u"Jambo"}}});
    gLocalizationManager->BeginManager();
    gCluster->Load(image.data(), uint32_t(image.size()), kClusterLoadKeep | kClusterLoadNoNotice);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(gNameManager->SetSection(i, nameSections[size_t(i)].data(), int(nameSections[size_t(i)].size())), 0);
    // The command and the options menu compare the texts of the names and codes.
    EXPECT_STREQ(gLocalizationManager->GetLanguageName(0).GetString(), "Kiswahili");
    // The code is checked as well as the name, because both are held as names and depend on the
    // replaced table in the same way.
    EXPECT_STREQ(gLocalizationManager->GetLanguageCode(0).GetString(), "swa");
}
