#pragma once
// Reading the tables of a content manifest: typed fields with their errors, unknown fields reported.

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "manifest.h"

inline int LineOf(const toml::node& node) { return int(node.source().begin.line); }

// Numbers of a manifest are finite: TOML's nan and inf are refused with the other wrong types.
inline bool IsFinite(const toml::node& node)
{
    return node.is_number() && std::isfinite(node.value<double>().value_or(0.0));
}

// Reads the fields of one table; every field read is ticked off, and Finish reports the others.
class TTableReader
{
public:
    TTableReader(const toml::table& table, const std::string& what, const std::string& file, int line,
                 std::vector<TContentError>* errors)
        : table(table), what(what), file(file), line(line), errors(errors)
    {
    }

    void Error(int at, const std::string& reason) { errors->push_back({file, at, reason}); }

    const toml::node* Field(const char* key, bool required)
    {
        seen.insert(key);
        const toml::node* node = table.get(key);
        if (!node && required)
            Error(line, what + " without '" + key + "'");
        return node;
    }

    // The field when it is there and of the right kind; a field of another kind is an error.
    const toml::node* Typed(const char* key, bool required, bool (*kind)(const toml::node&), const char* must)
    {
        const toml::node* node = Field(key, required);
        if (node && !kind(*node))
        {
            Error(LineOf(*node), what + ": '" + key + "' must be " + must);
            return nullptr;
        }
        return node;
    }

    bool String(const char* key, std::string* out, bool required)
    {
        const toml::node* node =
            Typed(key, required, [](const toml::node& n) { return n.is_string(); }, "a text");
        if (!node)
            return false;
        *out = **node->as_string();
        if (out->empty())
        {
            Error(LineOf(*node), what + ": '" + key + "' is empty");
            return false;
        }
        return true;
    }

    bool Number(const char* key, float* out)
    {
        const toml::node* node = Typed(key, false, IsFinite, "a number");
        if (node)
            *out = float(node->value<double>().value_or(0.0));
        return node != nullptr;
    }

    bool Integer(const char* key, int64_t* out, bool required)
    {
        const toml::node* node =
            Typed(key, required, [](const toml::node& n) { return n.is_integer(); }, "an integer");
        if (node)
            *out = **node->as_integer();
        return node != nullptr;
    }

    bool Bool(const char* key, bool* out)
    {
        const toml::node* node =
            Typed(key, false, [](const toml::node& n) { return n.is_boolean(); }, "true or false");
        if (node)
            *out = **node->as_boolean();
        return node != nullptr;
    }

    bool Numbers(const char* key, float* out, int count)
    {
        const toml::node* node = Field(key, false);
        if (!node)
            return false;
        const toml::array* array = node->as_array();
        bool good = array && int(array->size()) == count;
        for (int i = 0; good && i < count; ++i)
            good = IsFinite((*array)[size_t(i)]);
        if (!good)
        {
            Error(LineOf(*node), what + ": '" + key + "' must be " + std::to_string(count) + " numbers");
            return false;
        }
        for (int i = 0; i < count; ++i)
            out[i] = float((*array)[size_t(i)].value<double>().value_or(0.0));
        return true;
    }

    // A list of names; with allowEmpty an entry may be "" (a slot without a name).
    bool Strings(const char* key, std::vector<std::string>* out, int* keyLine, bool allowEmpty = false)
    {
        const toml::node* node = Field(key, false);
        if (!node)
            return false;
        *keyLine = LineOf(*node);
        const toml::array* array = node->as_array();
        bool good = array != nullptr;
        for (size_t i = 0; good && i < array->size(); ++i)
            good = (*array)[i].is_string() && (allowEmpty || !(*array)[i].as_string()->get().empty());
        if (!good)
        {
            Error(LineOf(*node), what + ": '" + key + "' must be a list of names");
            return false;
        }
        for (size_t i = 0; i < array->size(); ++i)
            out->push_back((*array)[i].as_string()->get());
        return true;
    }

    void Finish()
    {
        for (auto&& [key, value] : table)
            if (!seen.count(std::string(key.str())))
                Error(int(key.source().begin.line), what + ": unknown field '" + std::string(key.str()) + "'");
    }

private:
    const toml::table& table;
    std::string what;
    const std::string& file;
    int line;
    std::vector<TContentError>* errors;
    std::set<std::string> seen;
};

// The tables of an array of tables ([[kind]]); a key that is not such an array is an error.
inline std::vector<const toml::table*> Tables(const toml::node& node, const std::string& kind, const std::string& file,
                                       std::vector<TContentError>* errors)
{
    std::vector<const toml::table*> tables;
    const toml::array* array = node.as_array();
    if (array && array->is_array_of_tables())
        for (const toml::node& element : *array)
            tables.push_back(element.as_table());
    else
        errors->push_back({file, LineOf(node), "'" + kind + "' must be written as [[" + kind + "]] tables"});
    return tables;
}


// Physics kinds of a manifest (physics.cpp): false when the kind is none of them.
// A source path of the manifest: absolute, or relative to the manifest's folder.
inline std::string ResolvePath(const TManifest* m, const std::string& path)
{
    return !path.empty() && path[0] == '/' ? path : m->folder + "/" + path;
}

extern const char* const kPhysicsKinds;
bool ReadPhysicsKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors);
// Names used by the physics entries: nodes, bodies and materials that exist, one body per node.
void CheckPhysicsReferences(TManifest* m, std::vector<TContentError>* errors);
