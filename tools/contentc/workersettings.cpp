// The hired workers' settings of an implement in a manifest.
#include "workersettings.h"

#include <cstring>

#include "farm/gamelogic/machinery/extension.h"
#include "tablereader.h"

// Turns one TOML table into an implement's worker settings, built in a zeroed local copy that
// reaches the caller in a single assignment at the end. The range checks run after the whole table
// has been read, so several mistakes can be reported in one pass. Success is judged by whether the
// error list grew during this call; errors already in it don't count against this table.
bool ReadWorkerSettings(const toml::node& node, const std::string& file, int line, TImplementWorkerSettings* out,
                        std::vector<TContentError>* errors)
{
    const size_t before = errors->size();
    const toml::table* table = node.as_table();
    if (!table)
    {
        errors->push_back({file, line, "game_implement: 'worker' must be a table"});
        return false;
    }
    TImplementWorkerSettings s;
    std::memset(&s, 0, sizeof(s));
    TTableReader r(*table, "game_implement.worker", file, line, errors);
    // Held in 64 bits so a value too big for its field is still seen by the range checks:
    // 0x100000000 narrowed to 32 bits first would pass as 0.
    int64_t flags = 0, mode = 0;
    r.Integer("flags", &flags, true);
    r.Number("transport_speed", &s.transportspeed);
    r.Number("work_speed", &s.workspeed);
    r.Number("offset", &s.offset);
    r.Number("width", &s.width);
    r.Number("offset2", &s.offset2);
    r.Number("width2", &s.width2);
    r.Number("lower_distance", &s.lowerdistance);
    r.Number("raise_distance", &s.raisedistance);
    r.Number("turn_width", &s.turnwidth);
    r.Integer("search_mode", &mode, false);
    r.Finish();
    if (flags < 0 || flags > 0xFFFFFFFFll)
        r.Error(line, "game_implement.worker: 'flags' must be 0 .. 0xFFFFFFFF");
    if (mode < 0 || mode > 2)
        r.Error(line, "game_implement.worker: 'search_mode' must be 0, 1 or 2");
    if (s.width <= 0 || s.width2 <= 0)
        r.Error(line, "game_implement.worker: 'width' and 'width2' must be above 0");
    if (errors->size() != before)
        return false;
    s.flags = uint32_t(flags);
    s.searchmode = int32_t(mode);
    *out = s;
    return true;
}
