// Official languages of the manifests: their text folders and the localization manager's sections.

#include "tomlparse.h"
#include "language.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

#include "core/system/name.h"
#include "engine/localization/localization.h"
#include "repositorytable.h"
#include "tablereader.h"
#include "ux.h"

const char* const kLanguageKinds = "language";

namespace
{
// One language of a manifest. Reading fills the fields of the table, while the texts themselves
// are loaded in CheckLanguageReferences.
struct TLanguageKindEntry
{
    int line = 0;
    std::string name, code, texts;
    std::string folder;  // texts, resolved against the manifest's folder
    // Empty until the check has run; WriteLanguages takes the texts from here and does not open
    // the files again.
    TLanguageTexts read;
};

std::map<const TManifest*, std::vector<TLanguageKindEntry>> sLanguageEntries;

// Creates an empty list for a manifest seen for the first time, so callers need no test for a
// missing one.
std::vector<TLanguageKindEntry>& LanguageEntries(const TManifest& m) { return sLanguageEntries[&m]; }

// The text of every language one after another, each ended by a zero: the pool the written sections
// point into while the repository is written.
std::vector<char16_t> sPool;

// The comparison is exact: a code written EN does not count as English here.
bool IsEnglish(const std::string& code) { return code == "en"; }

// UTF-8 (as toml++ has checked it) to UTF-16.
std::u16string Utf16(const std::string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();)
    {
        // The lead byte tells how many bytes follow and holds the topmost bits; each following
        // byte adds six. The bytes E2 82 AC give 2, then 0x82, then 0x20AC.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t point = c;
        int extra = 0;
        if (c >= 0xF0)
            point = c & 0x07, extra = 3;
        else if (c >= 0xE0)
            point = c & 0x0F, extra = 2;
        else if (c >= 0xC0)
            point = c & 0x1F, extra = 1;
        ++i;
        for (int k = 0; k < extra && i < text.size(); ++k, ++i)
            point = (point << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        // Points beyond 16 bits become a surrogate pair. For 0x1F600 the rest is 0xF600: its upper
        // ten bits 0x3D give D83D, its lower ten 0x200 give DE00.
        if (point >= 0x10000)
        {
            point -= 0x10000;
            out += char16_t(0xD800 + (point >> 10));
            out += char16_t(0xDC00 + (point & 0x3FF));
        }
        else
            out += char16_t(point);
    }
    return out;
}

std::string Place(const TLanguageText& text) { return text.file + ":" + std::to_string(text.line); }

// The English texts a manifest's dependency declares, read from its manifest's language folder; false
// when it has none. Mistakes of those files are its own build's errors.
bool DependencyEnglish(const TDependencyEntry& d, TLanguageTexts* texts, std::vector<std::string>* inputs)
{
    std::string text;
    if (!ReadTextFile(d.manifestPath, &text))
        return false;
    toml::table root;
    try
    {
        root = ParseToml(text, d.manifestPath);
    }
    catch (const toml::parse_error&)
    {
        return false;
    }
    const toml::array* languages = root["language"].as_array();
    if (!languages)
        return false;
    // The first English entry decides: if its texts field is missing or not a string, later
    // entries are not tried.
    for (const toml::node& node : *languages)
    {
        const toml::table* language = node.as_table();
        if (!language || !IsEnglish(language->get("code") ? language->get("code")->value_or(std::string()) : ""))
            continue;
        const toml::node* folder = language->get("texts");
        if (!folder || !folder->is_string())
            return false;
        // A stand-alone manifest with nothing but its folder set, so that the path is resolved
        // against the dependency's folder and not against that of the manifest being built.
        TManifest dependency;
        dependency.folder = ManifestFolder(d.manifestPath);
        std::vector<TContentError> ignored;
        ReadLanguageFolder(ResolvePath(&dependency, **folder->as_string()), texts, &ignored, inputs);
        return true;
    }
    return false;
}

// Keys of one language whose ids (the hashes of their names) are the same: the table could keep one.
void CheckIds(const TLanguageTexts& texts, std::vector<TContentError>* errors)
{
    // Points at the keys inside texts, which therefore must not change during the loop. The first
    // key with an id stays, and later ones are reported against it.
    std::map<int32_t, const std::string*> ids;
    for (const auto& [key, text] : texts)
    {
        auto [at, added] = ids.emplace(NameHash(key.c_str()), &key);
        if (!added)
            errors->push_back({text.file, text.line, "'" + key + "' and '" + *at->second + "' have the same id"});
    }
}
}  // namespace

// Adds the file's texts to those already collected. A bad text is reported and skipped while the
// others are still taken, so texts may have grown even when the result is 1.
int ReadLanguageFile(const std::string& text, const std::string& file, TLanguageTexts* texts,
                     std::vector<TContentError>* errors)
{
    const size_t before = errors->size();
    toml::table root;
    try
    {
        root = ParseToml(text, file);
    }
    catch (const toml::parse_error& error)
    {
        errors->push_back({file, int(error.source().begin.line), std::string(error.description())});
        return 1;
    }
    const toml::table* table = nullptr;
    for (auto&& [key, value] : root)
        if (key.str() == "texts" && value.is_table())
            table = value.as_table();
        else
            errors->push_back({file, int(key.source().begin.line),
                               "'" + std::string(key.str()) + "': a text file holds one [texts] table"});
    if (!table)
    {
        // An empty file has not been reported by the loop above, so it gets its error here;
        // otherwise the loop's error already explains the missing table.
        if (errors->size() == before)
            errors->push_back({file, 1, "a text file holds one [texts] table"});
        return 1;
    }
    for (auto&& [name, value] : *table)
    {
        const std::string key(name.str());
        const int line = int(name.source().begin.line);
        const toml::value<std::string>* string = value.as_string();
        if (!string)
        {
            errors->push_back({file, line, "'" + key + "': the text must be a string"});
            continue;
        }
        if (key.empty())
        {
            errors->push_back({file, line, "a text without a key"});
            continue;
        }
        std::u16string utf16 = Utf16(string->get());
        // A zero ends a text in the pool, so one inside the text would cut it short.
        if (utf16.find(char16_t(0)) != std::u16string::npos)
        {
            errors->push_back({file, line, "'" + key + "': the text holds a zero character"});
            continue;
        }
        // Counts UTF-16 units and leaves room for the closing zero: with a size of 100, 99 units
        // would pass. A character written as a surrogate pair counts twice.
        if (utf16.size() >= size_t(kLocalizationTextSize))
        {
            errors->push_back({file, line, "'" + key + "': the text is longer than " +
                                                std::to_string(kLocalizationTextSize - 1) + " characters"});
            continue;
        }
        // The first text given for a key stays. As the files of a folder share one collection,
        // this also finds keys repeated in different files.
        auto [at, added] = texts->emplace(key, TLanguageText{std::move(utf16), file, line});
        if (!added)
            errors->push_back({file, line, "'" + key + "' is given twice (also at " + Place(at->second) + ")"});
    }
    return errors->size() == before ? 0 : 1;
}

// Takes the .toml files directly in the folder, without going into subfolders. The folder and its
// files are added to inputs, including files that turn out to be unreadable.
int ReadLanguageFolder(const std::string& folder, TLanguageTexts* texts, std::vector<TContentError>* errors,
                       std::vector<std::string>* inputs)
{
    const size_t before = errors->size();
    std::error_code error;
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder, error))
    {
        const std::string name = item.path().filename().string();
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".toml") == 0 && item.is_regular_file(error))
            names.push_back(name);
    }
    if (error)
    {
        errors->push_back({folder, 0, "cannot read the language folder: " + error.message()});
        return 1;
    }
    // The order of a directory listing is not defined. Sorting makes it repeatable which of two
    // equal keys counts as the first, and in what order errors appear.
    std::sort(names.begin(), names.end());
    inputs->push_back(folder);
    for (const std::string& name : names)
    {
        const std::string path = folder + "/" + name;
        inputs->push_back(path);
        std::string text;
        if (!ReadTextFile(path, &text))
            errors->push_back({path, 0, "cannot read the text file"});
        else
            ReadLanguageFile(text, path, texts, errors);
    }
    return errors->size() == before ? 0 : 1;
}

bool ReadLanguageKind(const std::string& kind, const toml::node& node, TManifest* m,
                      std::vector<TContentError>* errors)
{
    if (kind != "language")
        return false;
    for (const toml::table* table : Tables(node, kind, m->file, errors))
    {
        TLanguageKindEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, kind, m->file, e.line, errors);
        r.String("name", &e.name, true);
        r.String("code", &e.code, true);
        // Without a texts path the folder stays empty, and the check passes over loading for this
        // language.
        if (r.String("texts", &e.texts, true))
            e.folder = ResolvePath(m, e.texts);
        r.Finish();
        LanguageEntries(*m).push_back(e);
    }
    return true;
}

void ResetLanguageEntries(const TManifest& m) { LanguageEntries(m).clear(); }

// Besides checking, this loads the texts of the languages, so it must run before WriteLanguages.
void CheckLanguageReferences(TManifest* m, std::vector<TContentError>* errors, std::vector<std::string>* inputs)
{
    std::vector<TLanguageKindEntry>& languages = LanguageEntries(*m);
    if (languages.size() > size_t(kLocalizationMaxLanguages))
        errors->push_back({m->file, languages[kLocalizationMaxLanguages].line,
                           "language: at most " + std::to_string(int(kLocalizationMaxLanguages)) + " languages"});
    const TLanguageTexts* english = nullptr;
    for (size_t i = 0; i < languages.size(); ++i)
    {
        TLanguageKindEntry& e = languages[i];
        // Compares with earlier entries alone, so a clashing pair is reported once, at the later
        // of the two. Case is ignored for both name and code.
        for (size_t k = 0; k < i; ++k)
            if (strcasecmp(languages[k].name.c_str(), e.name.c_str()) == 0 ||
                strcasecmp(languages[k].code.c_str(), e.code.c_str()) == 0)
                errors->push_back({m->file, e.line, "language '" + e.name + "': its name or code is taken by '" +
                                                        languages[k].name + "'"});
        if (e.folder.empty())
            continue;
        // Texts left from an earlier check would make their keys look as if they were given twice.
        e.read.clear();
        ReadLanguageFolder(e.folder, &e.read, errors, inputs);
        CheckIds(e.read, errors);
        if (IsEnglish(e.code) && !english)
            english = &e.read;
    }
    // Declared outside the loop because english may point to it until the end. Dependencies are
    // asked when the manifest has no English of its own, and the first one that has some is used.
    TLanguageTexts dependencyEnglish;
    for (size_t i = 0; !english && i < m->dependencies.size(); ++i)
        if (DependencyEnglish(m->dependencies[i], &dependencyEnglish, inputs))
            english = &dependencyEnglish;
    // With no English texts at hand there is nothing to hold the layouts' keys against, so they go
    // unchecked.
    if (!english)
        return;
    for (const TUXTextKey& k : UXTextKeys(*m))
        if (!english->count(k.key))
            errors->push_back({k.file, k.line, "'" + k.key + "' has no English text (" + k.kind + " '" + k.control +
                                                   "' of layout '" + k.layout + "')"});
}

// Fills the localization manager from the loaded texts and lists it for writing. A manifest
// without languages leaves the manager as it is.
void WriteLanguages(const TManifest& m, std::vector<TClusterManager*>* managers)
{
    const std::vector<TLanguageKindEntry>& languages = LanguageEntries(m);
    if (languages.empty())
        return;
    // Empties the pool as well, so the offsets below start at 0.
    ForgetLanguages();
    TLocalizationManager* l = gLocalizationManager;
    const int count = int(languages.size());
    l->names.SetCount(count);
    l->codes.SetCount(count);
    for (int i = 0; i < count; ++i)
    {
        const TLanguageKindEntry& e = languages[size_t(i)];
        l->names[i] = TName(e.name.c_str());
        l->codes[i] = TName(e.code.c_str());
        // Entries ascending by id, compared as signed numbers; the texts in the pool in that order.
        std::vector<std::pair<int32_t, const std::u16string*>> sorted;
        for (const auto& [key, text] : e.read)
            sorted.push_back({TName(key.c_str()).value, &text.text});
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        l->languages[i].entries.SetCount(int(sorted.size()));
        for (size_t k = 0; k < sorted.size(); ++k)
        {
            // The offset is the pool's size before the text goes in. Texts Yes and No in a fresh
            // pool start at 0 and 4 and leave it 7 units long; the next language continues at 7.
            l->languages[i].entries.data[k] = TLanguageEntry{sorted[k].first, uint32_t(sPool.size())};
            sPool.insert(sPool.end(), sorted[k].second->begin(), sorted[k].second->end());
            sPool.push_back(0);
        }
    }
    // Attached after the last text, since a growing vector may move its data. The pool must then
    // stay untouched until ForgetLanguages.
    l->pool.Attach(sPool.data(), int(sPool.size()));
    l->officialCount = count;
    l->current = 0;
    managers->push_back(l);
}

// Detaches the manager from the pool before the pool is cleared, so it does not keep pointing at
// dropped texts. All language tables are emptied, not just the official ones, and current -1 means
// that no language is chosen.
void ForgetLanguages()
{
    TLocalizationManager* l = gLocalizationManager;
    l->pool.Attach(nullptr, 0);
    for (TLanguageTable& table : l->languages)
    {
        table.entries.Clear();
        table.text.Clear();
    }
    l->names.SetCount(0);
    l->codes.SetCount(0);
    l->officialCount = 0;
    l->current = -1;
    sPool.clear();
}
