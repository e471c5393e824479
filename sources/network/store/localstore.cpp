// The local store client.
#include "network/store/localstore.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/system/directory.h"
#include "core/system/log.h"

// Keeps named statistics and unlock flags in two maps and moves them between memory and text
// files. Open drops the old state, lets the definition file create the entries and then lets the
// values file fill in those that exist, so the getters and setters reach defined names only.
// Setters change memory alone until StoreStats writes the whole set. Both files pass through
// ReadLines, whose handler accepts or refuses each entry.
bool TLocalStore::IsValidName(const std::string& name)
{
    if (name.empty() || name.size() > size_t(kStoreNameMaximum))
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.'))
            return false;
    return true;
}

// A line refused by the handler is logged with its number and reading goes on, so false is
// returned only when the file cannot be opened.
template <class F>
bool TLocalStore::ReadLines(const std::string& path, F handler) const
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    // Asking for one byte above the limit shows that a file is too long without querying its size.
    std::string bytes(size_t(kStoreFileMaximum) + 1, '\0');
    const size_t got = fread(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    if (got > size_t(kStoreFileMaximum))
        LogError("TLocalStore::ReadLines", "'%s': longer than %d bytes, the rest is ignored", path.c_str(),
                 kStoreFileMaximum);
    bytes.resize(got > size_t(kStoreFileMaximum) ? size_t(kStoreFileMaximum) : got);
    std::istringstream lines(bytes);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number)
    {
        // Without this a blank line ending in CR LF would count as a bad entry.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string kind, name, value, extra;
        // The fourth word exists to catch surplus text: "stat kills 5 6" is refused. Missing words
        // stay empty, and an empty name is invalid.
        words >> kind >> name >> value >> extra;
        if (!extra.empty() || !IsValidName(name) || !handler(kind, name, value))
            LogError("TLocalStore::ReadLines", "'%s' line %d: bad entry, skipped", path.c_str(), number);
    }
    return true;
}

bool TLocalStore::Open(const std::string& definitionPath, const std::string& values)
{
    Close();
    const bool defined = ReadLines(definitionPath, [this](const std::string& kind, const std::string& name,
                                                           const std::string& value) {
        if (!value.empty())
            return false;
        if (kind == "stat")
            stats[name] = 0.0f;
        else if (kind == "achievement")
            achievements[name] = false;
        else
            return false;
        return true;
    });
    if (!defined)
        return false;
    valuesPath = values;
    // The result is ignored because a missing values file is normal on a first run: statistics
    // stay 0 and achievements locked. Entries no longer defined are skipped and vanish with the
    // next store.
    ReadLines(valuesPath, [this](const std::string& kind, const std::string& name, const std::string& value) {
        if (kind == "stat")
        {
            auto stat = stats.find(name);
            char* end = nullptr;
            // strtof sets errno on a range error but does not clear it. The test below also
            // refuses trailing text such as "12x" and the words "inf" and "nan".
            errno = 0;
            const float number = strtof(value.c_str(), &end);
            if (stat == stats.end() || value.empty() || *end || errno || !std::isfinite(number))
                return false;
            stat->second = number;
            return true;
        }
        auto achievement = achievements.find(name);
        if (kind != "achievement" || achievement == achievements.end() || !value.empty())
            return false;
        achievement->second = true;
        return true;
    });
    open = true;
    return true;
}

// Discards changes that were not stored; StoreStats has to run before it.
void TLocalStore::Close()
{
    open = false;
    stats.clear();
    achievements.clear();
}

bool TLocalStore::GetStat(const char* name, float* value) const
{
    // A null name is looked up as the empty one, which is never defined.
    auto stat = stats.find(name ? name : "");
    if (!open || stat == stats.end())
        return false;
    *value = stat->second;
    return true;
}

bool TLocalStore::SetStat(const char* name, float value)
{
    auto stat = stats.find(name ? name : "");
    // Only finite numbers are taken, as Open would refuse others when reading them back.
    if (!open || stat == stats.end() || !std::isfinite(value))
        return false;
    stat->second = value;
    return true;
}

bool TLocalStore::GetAchievement(const char* name, bool* unlocked) const
{
    auto achievement = achievements.find(name ? name : "");
    if (!open || achievement == achievements.end())
        return false;
    *unlocked = achievement->second;
    return true;
}

bool TLocalStore::SetAchievement(const char* name)
{
    auto achievement = achievements.find(name ? name : "");
    if (!open || achievement == achievements.end())
        return false;
    achievement->second = true;
    return true;
}

bool TLocalStore::StoreStats()
{
    if (!open || __DirectoryCreate(valuesPath.c_str(), 1) != 0)
        return false;
    const std::string temporary = valuesPath + ".new";
    FILE* file = fopen(temporary.c_str(), "wb");
    if (!file)
        return false;
    bool written = true;
    // Nine significant digits restore a float exactly: 0.1f is written as 0.100000001. After a
    // failed write the remaining ones are skipped.
    for (const auto& [name, value] : stats)
        written = written && fprintf(file, "stat %s %.9g\n", name.c_str(), double(value)) > 0;
    for (const auto& [name, unlocked] : achievements)
        if (unlocked)
            written = written && fprintf(file, "achievement %s\n", name.c_str()) > 0;
    // Buffered data may fail only at fclose, so it comes first and the rename last. On failure the
    // former values file stays in place.
    if (fclose(file) != 0 || !written || rename(temporary.c_str(), valuesPath.c_str()) != 0)
    {
        remove(temporary.c_str());
        return false;
    }
    ++storeCount;
    return true;
}

bool TLocalStore::ActivateOverlay(const char* page)
{
    if (!open)
        return false;
    LogMessage("TLocalStore::ActivateOverlay", "store overlay page '%s'", page ? page : "");
    return true;
}
