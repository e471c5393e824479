#pragma once
// The hired workers' settings of an implement, a table of its [[game_implement]]:
//
//     [game_implement.worker]
//     flags = 0x100400            # bits 20-25 name the work (bit 25 first), bit 10 the hydraulics,
//                                 # bit 1 own lowering and raising slots for the way back
//     transport_speed = 25.0      # km/h on the road (0: the default 40)
//     work_speed = 6.0            # km/h: the working speed is twice this
//     offset = 1.5                # the trail's line from its first row, metres (direction +1)
//     width = 3.0                 # the trail's width, metres
//     offset2 = 1.5               # the same for direction -1
//     width2 = 3.0
//     lower_distance = 0.0        # where the implement is lowered past the trail's start
//     raise_distance = 1.0        # where it is raised past the trail's end
//     turn_width = 6.0            # the headland turn's width (0: no turn)
//     search_mode = 0             # the trail search order of direction -1 (0, 1 or 2)

#include <string>
#include <vector>

#include <toml++/toml.h>

#include "manifest.h"

struct TImplementWorkerSettings;

// Reads the table into the settings (the slot actions stay empty); false with the errors appended.
bool ReadWorkerSettings(const toml::node& node, const std::string& file, int line, TImplementWorkerSettings* out,
                        std::vector<TContentError>* errors);
