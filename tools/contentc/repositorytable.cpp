// The [repository] table of content manifests.

#include "tomlparse.h"
#include "repositorytable.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tablereader.h"

// Gives the usual compiler form, such as "levels/a.toml:12: reason".
std::string TContentError::Text() const { return file + ":" + std::to_string(line) + ": " + reason; }

bool ReadTextFile(const std::string& path, std::string* text)
{
    // Binary mode keeps the bytes as they are, without translating line ends on Windows.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::stringstream buffer;
    buffer << file.rdbuf();
    *text = buffer.str();
    // An empty file counts as read: copying no characters sets the fail bit of the buffer, not of
    // the file, and the text is empty.
    return bool(file) || file.eof();
}

std::string ManifestFolder(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    // "levels/a.toml" gives "levels" and "a.toml" gives ".", so the callers can always append "/"
    // and a name.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string ManifestStem(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind(".toml");
    // The suffix is cut only at the very end: "a.toml" gives "a", but "a.toml.bak" comes back
    // whole. ReadRepository uses an unchanged name as the sign that a path is no .toml file.
    return dot != std::string::npos && dot + 5 == name.size() ? name.substr(0, dot) : name;
}

namespace
{

// The names a manifest of the folder lists in 'depends' (none when it cannot be read: its own
// reading reports that).
std::vector<std::string> DependsOf(const std::string& folder, const std::string& name)
{
    std::vector<std::string> names;
    const std::string path = folder + "/" + name + ".toml";
    std::string text;
    if (!ReadTextFile(path, &text))
        return names;
    try
    {
        const toml::table root = ParseToml(text, path);
        // A missing table, a missing key or a value of another type all give null here, and
        // entries that are not strings are skipped, so a malformed list just yields fewer names.
        if (const toml::array* depends = root["repository"]["depends"].as_array())
            for (const toml::node& entry : *depends)
                if (const toml::value<std::string>* value = entry.as_string())
                    names.push_back(value->get());
    }
    catch (const toml::parse_error&)
    {
    }
    return names;
}

// Follows the dependencies of the chain's last manifest; true with the cycle (its first name
// repeated at its end) when one leads back onto the chain. Manifests in done lead to no cycle.
bool FindCycle(const std::string& folder, std::vector<std::string>* chain, std::set<std::string>* done,
               std::vector<std::string>* cycle)
{
    // A copy, not a reference: the push_back below may move the chain's storage while the name is
    // still needed for done.
    const std::string at = chain->back();
    // Without this, a manifest reached over several paths would be read and followed again for
    // each of them.
    if (done->count(at))
        return false;
    for (const std::string& name : DependsOf(folder, at))
    {
        auto on = std::find(chain->begin(), chain->end(), name);
        if (on != chain->end())
        {
            // Only the part from the repeated name on is the cycle: with the chain A, B, C and C
            // depending on B, the result is B, C, B.
            cycle->assign(on, chain->end());
            cycle->push_back(name);
            return true;
        }
        chain->push_back(name);
        if (FindCycle(folder, chain, done, cycle))
            return true;
        chain->pop_back();
    }
    // Reached only when none of the dependencies led back onto the chain, which is what makes the
    // early return above valid.
    done->insert(at);
    return false;
}

// The [repository] table: id, flags, compression, dependencies (their ids are read from their own
// manifests when readDependencies is set).
void ReadRepository(const toml::table& root, TManifest* m, std::vector<TContentError>* errors,
                    std::vector<std::string>* inputs, bool readDependencies)
{
    const toml::node* node = root.get("repository");
    if (!node || !node->is_table())
    {
        errors->push_back({m->file, node ? LineOf(*node) : 1, "manifest without a [repository] table"});
        return;
    }
    const toml::table& table = *node->as_table();
    TTableReader r(table, "repository", m->file, LineOf(*node), errors);
    int64_t id = 0;
    if (r.Integer("id", &id, true) && (id < 1 || id > 0x7FFFFFFF))
        r.Error(LineOf(*table.get("id")), "repository: id " + std::to_string(id) + " outside 1..2147483647");
    // 0 stands for "no valid id". The range fits a signed 32-bit integer, and the check of
    // dependencies below relies on 0 never being a real id.
    m->id = uint32_t(id > 0 && id <= 0x7FFFFFFF ? id : 0);
    std::vector<std::string> flags;
    int flagsLine = 0;
    // The flags are bits joined by OR, so naming one twice changes nothing: ["keep", "mapped"]
    // gives 0x01 | 0x10 = 0x11.
    if (r.Strings("flags", &flags, &flagsLine))
        for (const std::string& flag : flags)
        {
            static const std::map<std::string, uint32_t> kFlags = {
                {"keep", 0x01}, {"streamed", 0x08}, {"mapped", 0x10}, {"resident", 0x40}};
            auto found = kFlags.find(flag);
            if (found == kFlags.end())
                r.Error(flagsLine, "repository: unknown flag '" + flag + "' (keep, streamed, mapped, resident)");
            else
                m->flags |= found->second;
        }
    r.Bool("compressed", &m->compressed);
    std::vector<std::string> includes;
    int includesLine = 0;
    r.Strings("include", &includes, &includesLine);
    std::vector<std::string> depends;
    int dependsLine = 0;
    r.Strings("depends", &depends, &dependsLine);
    r.Finish();
    std::set<std::string> included;
    for (const std::string& path : includes)
    {
        // The last condition finds a missing .toml suffix: the stem then equals the file name. For
        // a path without a slash, npos + 1 wraps to 0 and the whole path is compared.
        if (path.empty() || path[0] == '/' || path.find('\\') != std::string::npos ||
            ManifestStem(path) == path.substr(path.find_last_of('/') + 1))
            errors->push_back({m->file, includesLine,
                               "repository: include '" + path + "' must be a relative path of a .toml file"});
        else if (!included.insert(path).second)
            errors->push_back({m->file, includesLine, "repository: include '" + path + "' named twice"});
        else
            m->includes.push_back({includesLine, path, m->folder + "/" + path});
    }
    // Ends the recursion after one level. Two manifests that depend on each other would otherwise
    // read one another without end; cycles are found by name further down.
    if (!readDependencies)
        return;
    std::set<std::string> named;
    for (const std::string& name : depends)
    {
        TDependencyEntry d;
        d.line = dependsLine;
        d.name = name;
        d.manifestPath = m->folder + "/" + name + ".toml";
        if (!named.insert(name).second)
        {
            errors->push_back({m->file, dependsLine, "repository: dependency '" + name + "' named twice"});
            continue;
        }
        if (name == m->name)
        {
            errors->push_back({m->file, dependsLine, "repository: depends on itself"});
            continue;
        }
        std::string text;
        if (!ReadTextFile(d.manifestPath, &text))
        {
            errors->push_back({m->file, dependsLine, "repository: no manifest '" + d.manifestPath + "' for dependency '" +
                                                         name + "'"});
            continue;
        }
        // The id of the dependency goes into the result, so its manifest counts as an input too,
        // even if it proves broken below.
        inputs->push_back(d.manifestPath);
        TManifest other;
        other.file = d.manifestPath;
        other.folder = m->folder;
        other.name = name;
        // Collected apart from the caller's errors: whatever is wrong in the other manifest
        // becomes a single error at this manifest's 'depends' line.
        std::vector<TContentError> otherErrors;
        try
        {
            toml::table otherRoot = ParseToml(text, d.manifestPath);
            ReadRepository(otherRoot, &other, &otherErrors, inputs, false);
        }
        catch (const toml::parse_error& error)
        {
            otherErrors.push_back({d.manifestPath, int(error.source().begin.line), std::string(error.description())});
        }
        if (!otherErrors.empty() || other.id == 0)
        {
            errors->push_back({m->file, dependsLine, "repository: dependency '" + name + "' has a broken manifest"});
            continue;
        }
        // other.id is not 0 at this point, so a manifest whose own id was refused cannot match
        // here and gets no second error.
        if (other.id == m->id)
        {
            errors->push_back({m->file, dependsLine, "repository: dependency '" + name + "' has the same id " +
                                                         std::to_string(m->id)});
            continue;
        }
        d.id = other.id;
        m->dependencies.push_back(d);
    }
    std::vector<std::string> cycle;
    std::set<std::string> done;
    for (const TDependencyEntry& d : m->dependencies)
    {
        // The chain starts with this manifest, so a way back to it is found as well: if A depends
        // on B and B on A, the chain A, B meets A again and the text reads "A -> B -> A". The
        // search stops at the first cycle.
        std::vector<std::string> chain = {m->name, d.name};
        if (FindCycle(m->folder, &chain, &done, &cycle))
            break;
    }
    if (!cycle.empty())
    {
        std::string text;
        for (const std::string& name : cycle)
            text += (text.empty() ? "" : " -> ") + name;
        errors->push_back({m->file, dependsLine, "dependency cycle " + text});
    }
}

}  // namespace

void ReadRepositoryTable(const toml::table& root, TManifest* m, std::vector<TContentError>* errors,
                         std::vector<std::string>* inputs)
{
    ReadRepository(root, m, errors, inputs, true);
}

int ReadDependencyNames(const std::string& path, std::vector<std::string>* names, std::vector<TContentError>* errors)
{
    // The list may already hold errors from earlier calls, so success is judged by whether it has
    // grown.
    const size_t before = errors->size();
    TManifest m;
    m.file = path;
    m.folder = ManifestFolder(path);
    m.name = ManifestStem(path);
    std::string text;
    if (!ReadTextFile(path, &text))
    {
        errors->push_back({path, 0, "cannot read the manifest"});
        return 1;
    }
    std::vector<std::string> inputs;
    try
    {
        ReadRepository(ParseToml(text, path), &m, errors, &inputs, true);
    }
    catch (const toml::parse_error& error)
    {
        errors->push_back({path, int(error.source().begin.line), std::string(error.description())});
    }
    // Only dependencies that passed the checks are in the list. Their names are appended even when
    // the call returns 1 because of another error.
    for (const TDependencyEntry& d : m.dependencies)
        names->push_back(d.name);
    return errors->size() == before ? 0 : 1;
}
