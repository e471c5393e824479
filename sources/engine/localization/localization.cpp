// Localization manager, language files and the language commands.

#include "engine/localization/localization.h"

#include <cstring>

#include "core/stream/stream.h"
#include "core/system/directory.h"
#include "core/system/file.h"
#include "core/system/format.h"
#include "core/system/log.h"
#include "core/system/namemanager.h"
#include "core/system/text.h"
#include "engine/system/command.h"
#include "engine/system/repository.h"

// Keeps up to sixteen languages as sorted tables from id to text, selects one of them and answers
// text lookups from it. Official tables arrive through SetSection in ascending index order: names,
// codes, the shared pool, then one table per language, because section 0 drops all tables and each
// table is checked against the pool. File languages come through LoadLanguageFile, own their text
// block and follow the official ones. SetLanguage searches the loaded names and codes, tries a
// file if none matches, then tells the publisher and the listeners. Lookups run from FindText to
// _EntryText on the current table, and CopyText falls back to the id's own string.
int32_t gLanguageLocked = 0;
// Any non-zero value makes lookups yield the id's string instead of its translation.
int32_t gLocalizationShowId = 0;

namespace
{
// The constructor calls into gManagerManager without a test, so that pointer must be set before
// this object is constructed.
TLocalizationManager sLocalizationManager;

// Keeps SetLanguage from loading files recursively.
int32_t sLoading = 0;
char16_t sTextBuffer[kLocalizationTextSize];
char16_t sIndexBuffer[kLocalizationIndexSize];

// Copying the bytes avoids an unaligned read and keeps the machine's byte order; on a
// little-endian machine the bytes 'o', 'l', 'n', 'g' read as 0x676E6C6F.
inline uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// A plain function, so that its address can serve as the command manager's hook and be compared
// again in the destructor. Null means that there is no translation.
const char16_t* Translate(TName id)
{
    return gLocalizationManager ? gLocalizationManager->FindTextPointer(id) : nullptr;
}

// Keeps the text of a language's name or code known when a later load replaces the name table with
// one that lacks it (a level's data does not carry the engine's language names): the `language`
// command and the options menu compare these texts.
void KeepName(TName name)
{
    if (gNameManager && gNameManager->FindString(name.value))
        gNameManager->AddStaticName(name);
}

// Copies a text cut to the capacity, always terminated.
void CopyCut(char16_t* out, int capacity, const char16_t* text)
{
    // n outlives the loop to place the terminator: capacity 4 and "Hello" give "Hel" and a zero, a
    // null text gives just the zero. Capacity must be at least 1.
    int n = 0;
    if (text)
        for (; n < capacity - 1 && text[n]; ++n)
            out[n] = text[n];
    out[n] = 0;
}
}  // namespace

// An address is a constant initializer, so the pointer is set before the constructor of the
// manager runs.
TLocalizationManager* gLocalizationManager = &sLocalizationManager;

TLocalizationManager::TLocalizationManager()
    : pool(), names(), codes(), current(-1), requested(), listeners(), officialCount(0), actionPublisher(nullptr)
{
    gLocalizationManager = this;
    gManagerManager->AddManager("Localization", "Localization", &gLocalizationManager, this);
    SetClusterId(kLocalizationClusterId);
    if (gCommandManager)
        gCommandManager->textTranslator = &Translate;
}

TLocalizationManager::~TLocalizationManager()
{
    pool.Clear();  // foreign: only forgotten
    // The hook is cleared only while it still points here, so a translator installed by someone
    // else stays.
    if (gCommandManager && gCommandManager->textTranslator == &Translate)
        gCommandManager->textTranslator = nullptr;
}

int TLocalizationManager::InitializeManager()
{
    return 0;
}

void TLocalizationManager::BeginManager()
{
    gResourceManager->AddMethod(this);
    // Looks for this object among the cluster's listeners first, so that it is not registered
    // twice. The cast matters: with several bases, the listener's address can differ from the
    // manager's own.
    for (int i = 0; i < gCluster->listeners.count; ++i)
        if (gCluster->listeners[i] == static_cast<TClusterMethods*>(this))
            return;
    gCluster->AddMethod(this);
}

// A clear leaves the official languages alone while their texts stay valid: the pool lies in the
// cluster data of the repository that brought them, and a repository flagged to stay loaded (0x01)
// keeps that data across loads. Any other data is freed after the clear (a clearing repository load
// removes the repositories without the flag), so the languages go with it and texts fall back to
// their keys until a load brings languages again.
void TLocalizationManager::OnClusterClear()
{
    const TRepository* holder = pool.data ? gResourceManager->FindRepositoryHolding(pool.data) : nullptr;
    if (holder && (holder->flags & kRepositoryKeep))
        return;
    // The pool is forgotten before its memory goes. Emptying section 0 then drops all tables, file
    // languages included, and sets current to -1; with no official language the file languages
    // stay. The requested name survives for OnClusterLoad.
    pool.Attach(nullptr, 0);
    if (officialCount > 0)
        SetSection(0, nullptr, 0);
}

void TLocalizationManager::OnRepositoryRelease(const TRepository* repository)
{
    // Texts kept with their repository across a clearing load go when that repository does.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(pool.data);
    // Acts only if the pool starts inside this repository's data, the end being exclusive; the
    // release of any other repository leaves the languages alone.
    if (!p || !repository->HasData() || p < repository->data.data ||
        p >= repository->data.data + repository->data.count)
        return;
    pool.Attach(nullptr, 0);
    if (officialCount > 0)
        SetSection(0, nullptr, 0);
}

// Section 0 may have left current at another language's index, or dropped a file language, so the
// requested one is looked up again by name and, if needed, loaded again from its file.
void TLocalizationManager::OnClusterLoad()
{
    if (!requested.IsEmpty())
        SetLanguage(requested);
}

int TLocalizationManager::AddMethod(TLocalizationMethods* listener)
{
    return listeners.Add(listener, "TLocalizationManager::AddMethod", __FILE__, __LINE__);
}

int TLocalizationManager::IsLanguageLocked()
{
    return gLanguageLocked;
}

// ---------------------------------------------------------------------------
// Sections

int TLocalizationManager::GetSectionCount()
{
    return kLocalizationSections;
}

int TLocalizationManager::GetSectionsSize()
{
    // Counts the same bytes that GetSection hands out. Two official languages with two codes, a
    // pool of 100 characters and 10 entries each give 8 + 8 + 200 + 160 = 376.
    int size = 4 * officialCount + 4 * (codes.count < officialCount ? codes.count : officialCount) + 2 * pool.count;
    for (int i = 0; i < officialCount; ++i)
        size += 8 * languages[i].entries.count;
    return size;
}

// Returns 1 only for an index out of range; a valid but empty section gives 0 with a null address
// and size 0. The addresses point at live data, not at copies.
int TLocalizationManager::GetSection(int index, void** data, int* size)
{
    if (index < 0 || index >= kLocalizationSections)
        return 1;
    int count = 0;
    void* address = nullptr;
    // Only the official languages are saved: file languages hold addresses, not pool offsets.
    if (index == 0)
    {
        count = 4 * officialCount;
        address = names.items;
    }
    else if (index == 1)
    {
        // Codes can be fewer than the official names when no code section came, or more once file
        // languages were appended, hence the smaller of the two counts.
        count = 4 * (codes.count < officialCount ? codes.count : officialCount);
        address = codes.items;
    }
    else if (index == 2)
    {
        count = 2 * pool.count;
        address = pool.data;
    }
    else if (index - 3 < officialCount)
    {
        count = 8 * languages[index - 3].entries.count;
        address = languages[index - 3].entries.data;
    }
    *data = count ? address : nullptr;
    *size = count;
    return 0;
}

// Clears only the tables; the caller must bring names, codes, officialCount and current in line.
void TLocalizationManager::_DropLanguages(int from)
{
    for (int i = from; i < kLocalizationMaxLanguages; ++i)
    {
        languages[i].entries.Clear();
        languages[i].text.Clear();
    }
}

int TLocalizationManager::SetSection(int index, void* data, int size)
{
    if (index < 0 || index >= kLocalizationSections)
        return 1;
    if (size < 0)
        size = 0;
    if (index == 0)
    {
        // The official languages take the first indexes; languages loaded from files before are
        // dropped (a later request loads them again).
        const int n = size / 4;
        names.SetCount(n);  // more than 16: "count too big"
        if (n)
            memcpy(static_cast<void*>(names.items), data, size_t(n) * 4);
        for (int i = 0; i < n; ++i)
            KeepName(names[i]);
        codes.SetCount(0);  // section 1 brings the codes of these names
        _DropLanguages(0);
        officialCount = n;
        // An index that still fits is kept, otherwise the first language is taken: with current 2,
        // five names keep 2 and two names give 0. Listeners are not called here.
        if (n == 0)
            current = -1;
        else if (current < 0 || current >= n)
            current = 0;
        return 0;
    }
    if (index == 1)
    {
        // The codes were already emptied by section 0, so the languages simply have none and
        // GetLanguageCode returns a default name.
        if (size == 0)
            return 0;
        const int n = size / 4;
        codes.SetCount(n);
        memcpy(static_cast<void*>(codes.items), data, size_t(n) * 4);
        for (int i = 0; i < n; ++i)
            KeepName(codes[i]);
        return 0;
    }
    if (index == 2)
    {
        // The pool refers to the caller's memory, which must outlive it; OnClusterClear and
        // OnRepositoryRelease detach it in time. The size is in bytes, the count in characters.
        pool.Attach(static_cast<char16_t*>(data), size / 2);
        // Every text must end inside the pool.
        if (pool.count > 0 && pool.data[pool.count - 1] != 0)
        {
            LogError("TLocalizationManager::SetSection", "text pool of %d characters is not terminated", pool.count);
            // With a count of 0, the offset check below rejects every entry that follows, so no
            // table refers to the refused pool.
            pool.Attach(nullptr, 0);
        }
        return 0;
    }
    const int language = index - 3;
    if (size == 0)
        return 0;
    TLanguageTable& table = languages[language];
    const int n = size / 8;
    // An empty text block is what marks the table as official for _EntryText.
    table.text.Clear();
    table.entries.Clear();
    // Entries are copied into the table's own array, unlike the pool, so the section's memory need
    // not stay for them.
    table.entries.SetCount(n);
    memcpy(static_cast<void*>(table.entries.data), data, size_t(n) * 8);
    // One bad offset empties the whole table. A start inside the pool is enough, since the pool's
    // last character is a zero and so ends any text.
    for (int i = 0; i < n; ++i)
        if (table.entries.data[i].offset >= uint32_t(pool.count))
        {
            LogError("TLocalizationManager::SetSection", "language %d: text %d lies outside the pool", language, i);
            table.entries.Clear();
            break;
        }
    return 0;
}

// ---------------------------------------------------------------------------
// Lookups

int TLocalizationManager::FindText(TName id)
{
    if (current < 0 || current >= names.count)
        return -1;
    const DArray<TLanguageEntry, 0>& entries = languages[current].entries;
    const int n = entries.count;
    if (n <= 0)
        return -1;
    // Binary search on fractional bounds, which needs ascending signed ids. For ids 10, 20, 30, 40
    // and the key 10, the probes are 2, 1 and 0 (mid 2, 1, 0.5). If entry k is present, the span
    // from k to k+1 stays between lo and hi, so the width stays at 1 or more; stopping at 0.5
    // loses nothing.
    float hi = float(n), lo = 0.0f, mid = float(n) / 2.0f;
    while (hi - lo > 0.5f)
    {
        const int probe = int(mid);
        // Guards the read should rounding of mid reach the entry count.
        if (probe >= n)
            break;
        const int32_t probed = entries.data[probe].id;
        if (id.value == probed)
            return probe;
        if (id.value < probed)
            hi = mid;
        else
            lo = mid;
        mid = (hi + lo) / 2.0f;
    }
    return -1;
}

// Current must be a valid index here, because the table is taken before any test; the callers make
// sure of it.
const char16_t* TLocalizationManager::_EntryText(int index)
{
    const TLanguageTable& table = languages[current];
    if (index < 0 || index >= table.entries.count)
        return nullptr;
    const uint32_t offset = table.entries.data[index].offset;
    // A file language has a text block, and its offsets were turned into addresses by
    // LoadLanguageFile; otherwise the offset is a character index into the pool.
    if (table.text.count > 0)
        return reinterpret_cast<const char16_t*>(uintptr_t(offset));
    // Checked again at lookup because the pool can be detached or replaced after the entries were
    // accepted.
    if (offset >= uint32_t(pool.count))
        return nullptr;
    return pool.data + offset;
}

const char16_t* TLocalizationManager::FindTextPointer(TName id)
{
    if (gLocalizationShowId)
        return nullptr;
    const int index = FindText(id);
    return index < 0 ? nullptr : _EntryText(index);
}

void TLocalizationManager::_NameText(char16_t* out, int capacity, TName id)
{
    const char* text = id.GetString();
    // An id that does not fit gives an empty text rather than a cut one: "locaMsgInitial" has 14
    // characters and needs a capacity of 15.
    if (!text || int(strlen(text)) + 1 > capacity)
    {
        out[0] = 0;
        return;
    }
    __Cp1252ToUtf16(out, capacity, text);
}

char16_t* TLocalizationManager::CopyText(char16_t* out, int capacity, TName id, int expand)
{
    if (!out || capacity <= 0)
        return out;
    out[0] = 0;
    const char16_t* text = nullptr;
    // With ids shown, text stays null and the id's own string is written below, as for an id
    // without a translation.
    if (!gLocalizationShowId && current >= 0)
    {
        const int index = FindText(id);
        if (index >= 0)
            text = _EntryText(index);
    }
    if (!text)
    {
        _NameText(out, capacity, id);
        return out;
    }
    if (expand && gCommandManager)
        gCommandManager->ExpandEnvironmentW(text, out, capacity);
    else
        CopyCut(out, capacity, text);
    // Terminates the buffer whichever branch filled it, so the result does not depend on how the
    // expansion ends a long text.
    out[capacity - 1] = 0;
    return out;
}

const char16_t* TLocalizationManager::GetText(TName id, int expand)
{
    return CopyText(sTextBuffer, kLocalizationTextSize, id, expand);
}

// Index is a position in the current table, as FindText returns it, so it holds only for that
// language. The result is the text itself, or the shared index buffer while ids are shown.
const char16_t* TLocalizationManager::GetTextByIndex(int index)
{
    if (current < 0 || index < 0 || index >= languages[current].entries.count)
        return nullptr;
    if (gLocalizationShowId)
    {
        const char* text = TName::FromValue(languages[current].entries.data[index].id).GetString();
        // Ids longer than 127 characters are shown as an empty text.
        if (!text || strlen(text) > 127)
            sIndexBuffer[0] = 0;
        else
            __Cp1252ToUtf16(sIndexBuffer, kLocalizationIndexSize, text);
        return sIndexBuffer;
    }
    return _EntryText(index);
}

// ---------------------------------------------------------------------------
// Selecting a language

int TLocalizationManager::SetLanguage(const char* name)
{
    return SetLanguage(TName(name ? name : ""));
}

int TLocalizationManager::SetLanguage(TName name)
{
    // Stored before the search, so a language that cannot be found now is tried again by
    // OnClusterLoad after the next load.
    requested = name;
    const char* text = name.GetString();
    int selected = -1;
    // Case is ignored and the first match wins. Names go before codes, so a code counts only if no
    // language bears that text as its name.
    for (int i = 0; i < names.count && selected < 0; ++i)
        if (__StrICmp(text, names[i].GetString()) == 0)
            selected = i;
    for (int i = 0; i < names.count && i < codes.count && selected < 0; ++i)
        if (__StrICmp(text, codes[i].GetString()) == 0)
            selected = i;
    if (selected >= 0)
    {
        // The publisher and the listeners run after current has changed, the publisher first, and
        // also when the same language is selected again.
        const int previous = current;
        current = selected;
        if (actionPublisher)
            actionPublisher();
        for (int i = 0; i < listeners.GetCount(); ++i)
            listeners[i]->OnLanguageChange(previous);
        return 0;
    }
    // Reached in the nested call when the file just loaded declares neither the wanted name nor
    // code. If data/a.language calls itself "b", the request for "a" ends here with 1 instead of
    // loading the file again and again; "b" stays loaded.
    if (sLoading)
        return 1;
    sLoading = 1;
    char path[320];
    FormatStringN(path, int(sizeof(path)), "data/%s.language", text);
    int result = 1;
    // The order of the tests counts: the file is loaded only if it exists, and the nested call
    // selects the language only after it was added.
    if (text[0] && __FileExists(path) && LoadLanguageFile(path) == kLanguageLoaded && SetLanguage(name) == 0)
        result = 0;
    sLoading = 0;
    return result;
}

int TLocalizationManager::LoadLanguageFile(const char* path)
{
    if (names.count >= kLocalizationMaxLanguages)
        return kLanguageRefused;
    TFileStream file;
    if (file.Open(path, kStreamRead) != 1)
        return kLanguageRefused;
    uint8_t start[8];
    if (file.Read(start, 8) != 8 || ReadU32(start) != uint32_t(kLanguageMagic))
        return kLanguageRefused;
    const uint32_t version = ReadU32(start + 4);
    if (version != kLanguageVersion1000 && version != kLanguageVersion1001)
        return kLanguageBadVersion;

    // The header of the version.
    char name[32] = {};
    char code[32] = {};
    uint8_t sizes[8];
    if (version == kLanguageVersion1000)
    {
        if (file.Read(name, 32) != 32 || file.Read(sizes, 8) != 8)
            return kLanguageMalformed;
        // The file may fill all 32 bytes, so the terminator is forced.
        name[31] = 0;
        // This version stores no code, so it is made of the first three characters of the name in
        // lower case: "French" gives "fre".
        int n = 0;
        for (; n < 3 && name[n]; ++n)
            code[n] = __ToLower(name[n]);
        code[n] = 0;
    }
    else
    {
        // These 32 bytes are read only to reach the name behind them.
        uint8_t reserved[32];
        if (file.Read(reserved, 32) != 32 || file.Read(name, 32) != 32 || file.Read(code, 8) != 8 ||
            file.Read(sizes, 8) != 8)
            return kLanguageMalformed;
        name[31] = 0;
        code[7] = 0;
    }
    const uint32_t count = ReadU32(sizes);
    const uint32_t textSize = ReadU32(sizes + 4);
    const int64_t rest = int64_t(file.GetSize64()) - int64_t(file.GetPosition64());
    // The sum is taken in 64 bits because a count of 0x20000000 times 8 would wrap to 0 in 32
    // bits. Checking against the rest of the file also bounds the allocations below. Extra bytes
    // at the end are accepted; an odd size is not, as characters take two bytes.
    if (int64_t(count) * 8 + int64_t(textSize) > rest || (count && textSize < 2) || (textSize & 1))
    {
        LogError("TLocalizationManager::LoadLanguageFile", "'%s': %u texts of %u bytes do not match the file", path,
                 count, textSize);
        return kLanguageMalformed;
    }

    // Everything is read into a local table first, so a malformed file leaves the manager's
    // languages as they were.
    TLanguageTable table;
    table.entries.SetCount(int(count));
    table.text.SetCount(int(textSize));
    if ((count && file.Read(table.entries.data, int(count * 8)) != int(count * 8)) ||
        (textSize && file.Read(table.text.data, int(textSize)) != int(textSize)))
        return kLanguageMalformed;
    // Every text starts inside the block on a character boundary and ends there with a zero.
    const char16_t* block = reinterpret_cast<const char16_t*>(table.text.data);
    if (textSize && block[textSize / 2 - 1] != 0)
    {
        LogError("TLocalizationManager::LoadLanguageFile", "'%s': the last text is not terminated", path);
        return kLanguageMalformed;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t offset = table.entries.data[i].offset;
        if (offset >= textSize || (offset & 1))
        {
            LogError("TLocalizationManager::LoadLanguageFile", "'%s': text %u at 0x%x lies outside the text block",
                     path, i, offset);
            return kLanguageMalformed;
        }
        // The offset becomes an absolute address, so from here on the text block must keep its
        // buffer; a copy or a resize would leave the entries pointing at the old one.
        table.entries.data[i].offset = uint32_t(reinterpret_cast<uintptr_t>(table.text.data + offset));
    }

    // The new language takes the next index.
    const int index = names.count;
    TName languageName(name);
    TName languageCode(code);
    if (gNameManager)
    {
        // Static names keep the texts known when a later load replaces the name table, as KeepName
        // does for official languages.
        gNameManager->AddStaticName(languageName);
        gNameManager->AddStaticName(languageCode);
    }
    // The officialCount is not raised, which keeps this language out of the saved sections.
    names.Add(languageName);
    // With three names and no codes, the count becomes 3 and the new code lands at index 3, beside
    // its name.
    codes.SetCount(index);  // codes run parallel to the names
    codes.Add(languageCode);
    // The arrays are moved, not copied, because the entries already hold addresses inside this
    // text block.
    languages[index].entries = static_cast<DArray<TLanguageEntry, 0>&&>(table.entries);
    languages[index].text = static_cast<DArray<uint8_t, 0>&&>(table.text);
    return kLanguageLoaded;
}

// ---------------------------------------------------------------------------
// Commands and variable

ONDA_COMMAND(language_list, "list game text languages", "List all supported game text languages.", 0)
{
    if (flag || gLanguageLocked)
        return 0;
    // A filter applies with exactly one parameter and is a case-sensitive part of the name,
    // whereas selecting a language ignores case.
    const char* filter = instruction->parameterCount == 1 ? instruction->GetText(0) : "";
    for (int i = 0; i < gLocalizationManager->GetLanguageCount(); ++i)
    {
        const char* name = gLocalizationManager->GetLanguageName(i).GetString();
        if (strstr(name, filter))
            gCommandManager->Print("   %s (%s)", name, gLocalizationManager->GetLanguageCode(i).GetString());
    }
    return 0;
}

ONDA_COMMAND_CLASS(language)
void Complete(const char* prefix, int completeCount, const char* word, TCompletionList* candidates,
              TCompletionList* descriptions) override;
ONDA_COMMAND_END(language, "set game text language", "Sets game text localization language.", 0)

int TCommandlanguage::Execute(TCommandInstruction* instruction, int flag)
{
    if (flag || gLanguageLocked)
        return 0;
    if (!gCommandManager->CheckMinimumParameters(instruction, 1))
        return 0;
    // The presence of a second parameter sets the lock, whatever its value. Both commands and the
    // completion then return early, while SetLanguage itself does not test the lock.
    gLanguageLocked = instruction->parameterCount >= 2 ? 1 : 0;
    const char* text = instruction->GetText(0);
    TName name(text);  // registers the text with the name table
    if (gLocalizationManager->SetLanguage(name) != 0)
        gCommandManager->PrintError("'%s': undeclared language", text);
    return 0;
}

void TCommandlanguage::Complete(const char* prefix, int completeCount, const char* word, TCompletionList* candidates,
                                TCompletionList* descriptions)
{
    // Only the first parameter is a language, so nothing is offered for later ones.
    if (completeCount != 1 || gLanguageLocked)
        return;
    for (int i = 0; i < gLocalizationManager->GetLanguageCount(); ++i)
    {
        // Each candidate is followed by one description, which keeps the two lists parallel.
        __AddCompletion(candidates, "%s%s ", prefix, gLocalizationManager->GetLanguageName(i).GetString());
        __AddCompletion(descriptions, "Official language");
    }
    for (TFileFind find("data/*.language"); find.IsValid(); find.Next())
    {
        char base[256];
        FormatStringN(base, int(sizeof(base)), "%s", find.GetName());
        // The name is cut at its first dot, so "french.language" is offered as "french", from
        // which SetLanguage builds the path again.
        if (char* dot = strchr(base, '.'))
            *dot = 0;
        __AddCompletion(candidates, "%s%s ", prefix, base);
        __AddCompletion(descriptions, "External language pack");
    }
}

ONDA_VARIABLE(localization_showid, TVariableValue::Int(0), 0, "show localization id")
{
    switch (value.type)
    {
    case kValueInt:
    case kValueHex:
        gLocalizationShowId = value.scalar.i;
        break;
    case kValueFloat:
        // The fraction is dropped, so 0.5 gives 0 and leaves translations on.
        gLocalizationShowId = int32_t(value.scalar.f);
        break;
    case kValueName:
        gLocalizationShowId = value.name.value;
        break;
    default:
        // A value of any other type counts as on, since lookups only test for non-zero.
        gLocalizationShowId = -1;
        break;
    }
}
