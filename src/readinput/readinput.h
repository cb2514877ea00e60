// Model input: the user model from the host's ReadMatrix callback.
#pragma once

namespace talvex {

struct Talvex_Model_Info;

// Read the model through ReadMatrix into the user model record; on a fatal
// input error the stop level is raised (98 when ReadMatrix fails).
void readinput(Talvex_Model_Info& tmi);

}  // namespace talvex
