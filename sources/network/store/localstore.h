#pragma once
// The local store client: the statistics and achievements defined by the content build's store
// definition, with their values kept in a file of the user folder. Both files are text, one entry a
// line:
//     stat <name>            (definition)     stat <name> <value>      (values)
//     achievement <name>     (definition)     achievement <name>       (values: unlocked)
// Names are 1..255 bytes of letters, digits, '_', '-' and '.'. Files are read strictly and at most
// 1 MiB of them; a bad line is logged and skipped. Values are stored through a temporary file and a
// rename, so a stored file is always whole.

#include <map>
#include <string>

enum
{
    kStoreNameMaximum = 255,
    kStoreFileMaximum = 1 << 20,
};

class TLocalStore
{
public:
    // Reads the definition and the values: true when a definition exists (the client runs).
    bool Open(const std::string& definitionPath, const std::string& valuesPath);
    void Close();
    bool IsOpen() const { return open; }

    // The calls of a store client: false when the name is not defined (or the store is closed).
    bool GetStat(const char* name, float* value) const;
    bool SetStat(const char* name, float value);
    bool GetAchievement(const char* name, bool* unlocked) const;
    bool SetAchievement(const char* name);
    // Writes the values file: false when it cannot be written.
    bool StoreStats();
    // Shows the overlay page (a log line: the local store has no overlay window).
    bool ActivateOverlay(const char* page);

    // Whether the text is a valid name.
    static bool IsValidName(const std::string& name);

    int storeCount = 0;  // values files written

private:
    // Reads the file's lines: (kind, name, value text) through the handler; false when unreadable.
    template <class F>
    bool ReadLines(const std::string& path, F handler) const;

    bool open = false;
    std::string valuesPath;
    std::map<std::string, float> stats;
    std::map<std::string, bool> achievements;
};
