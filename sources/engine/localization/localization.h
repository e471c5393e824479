#pragma once
// Localization: up to 16 languages that map text ids (the TName of a key such as "locaMsgInitial")
// to UTF-16 texts. Official languages come as raw-data sections of loaded cluster data (their
// texts in one shared pool); external language packs are files "data/<name>.language".

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/system/name.h"
#include "core/system/templates/darray.h"
#include "core/system/templates/sarray.h"
#include "engine/system/manager.h"
#include "engine/system/resourcemanager.h"

enum
{
    kLocalizationMaxLanguages = 16,
    kLocalizationMaxListeners = 32,
    kLocalizationClusterId = 3,
    kLocalizationSections = 3 + kLocalizationMaxLanguages,
    kLocalizationTextSize = 4096,   // GetText's buffer, terminator included
    kLocalizationIndexSize = 256,   // GetTextByIndex's buffer when ids are shown
    kLanguageMagic = 0x676E6C6F,    // "olng"
    kLanguageVersion1000 = 1000,
    kLanguageVersion1001 = 1001,
};

// Results of LoadLanguageFile.
enum : int
{
    kLanguageLoaded = 0,
    kLanguageRefused = 1,      // 16 languages loaded, no file, or a wrong magic
    kLanguageBadVersion = 2,
    kLanguageMalformed = 3,    // sizes or offsets that do not match the file, texts without terminator
};

// One text of a language: the id, and the text's place (official: its character index in the pool;
// external: its address).
struct TLanguageEntry
{
    int32_t id;
    uint32_t offset;
};
ONDA_STORED_LAYOUT(TLanguageEntry, 8, id, 0, offset, 4);
static_assert(sizeof(void*) == 4, "external entries hold text addresses in 32 bits");

struct TLanguageTable
{
    DArray<TLanguageEntry, 0> entries;  // ascending id (signed)
    DArray<uint8_t, 0> text;            // the text block of an external language; empty for an official one
};

class TLocalizationMethods
{
public:
    virtual ~TLocalizationMethods() {}
    // The current language changed; previous is the index that was current before (-1: none).
    virtual void OnLanguageChange(int previous) {}
};

class TLocalizationManager : public TManager, public TResourceMethods, public TClusterMethods
{
public:
    TLocalizationManager();
    ~TLocalizationManager() override;

    // TManager
    int InitializeManager() override;
    void BeginManager() override;

    // TClusterManager: 19 raw-data sections.
    int GetSectionCount() override;
    int GetSectionsSize() override;
    int GetSection(int index, void** data, int* size) override;
    int SetSection(int index, void* data, int size) override;
    // TClusterMethods
    void OnClusterClear() override;
    void OnRepositoryRelease(const TRepository* repository) override;
    void OnClusterLoad() override;

    // 0, or 1 when no language of that name or code exists and none could be loaded.
    int SetLanguage(TName name);
    int SetLanguage(const char* name);
    // The current text of an id in one shared buffer (overwritten by the next call).
    const char16_t* GetText(TName id, int expand);
    // The same into a caller buffer of capacity characters (terminator included); cut to fit.
    char16_t* CopyText(char16_t* out, int capacity, TName id, int expand);
    // The text of entry index of the current language in place (null when none is current).
    const char16_t* GetTextByIndex(int index);
    // The entry index of an id in the current language; -1 when absent or none is current.
    int FindText(TName id);
    // 0 when added, 1 when already registered.
    int AddMethod(TLocalizationMethods* listener);
    int IsLanguageLocked();
    // Appends the language of a file: kLanguage* results.
    int LoadLanguageFile(const char* path);

    int GetLanguageCount() const { return names.count; }
    int GetCurrentLanguage() const { return current; }
    TName GetLanguageName(int index) const { return names[index]; }
    TName GetLanguageCode(int index) const { return index < codes.count ? codes[index] : TName(); }
    TName GetRequestedLanguage() const { return requested; }
    // The text of an id in the current language, or null (the command manager's translator).
    const char16_t* FindTextPointer(TName id);

public:
    TLanguageTable languages[kLocalizationMaxLanguages];
    DArray<char16_t, 0> pool;  // foreign: points into loaded cluster data
    SArray<TName, kLocalizationMaxLanguages, 1> names;
    SArray<TName, kLocalizationMaxLanguages, 1> codes;
    int32_t current;
    TName requested;
    TMethodList<TLocalizationMethods, kLocalizationMaxListeners> listeners;
    // Number of leading languages that came from cluster data (the others were loaded from files).
    int32_t officialCount;
    // The input manager republishes its "action:%s" environment entries (installed by it; may be null).
    void (*actionPublisher)();

private:
    const char16_t* _EntryText(int index);
    void _NameText(char16_t* out, int capacity, TName id);
    void _DropLanguages(int from);
};

// The localization manager (registered as "Localization").
extern TLocalizationManager* gLocalizationManager;

// Module state set by the console: the language lock flag and the cached value of localization.showid.
extern int32_t gLanguageLocked;
extern int32_t gLocalizationShowId;
