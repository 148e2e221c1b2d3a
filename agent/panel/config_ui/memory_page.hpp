// The Memory page: the memory settings of the configuration (the schema's group, four switches,
// six limits as sliders clamped into their ranges, the four note types) and the dreaming settings,
// then the dreaming row, which acts on the agent at once, and the save row. The document is edited
// in place; the settings reach the agent only with a save. GUI thread only.
#pragma once

#include <string>

namespace zelt::panel {

struct ConfigPageContext;

// What the page keeps between frames (a member of the application object).
struct MemoryPageState {
  std::string dream_status;      // the last outcome of the dreaming row; empty shows nothing
  std::string dream_staging_id;  // the staging id as typed
};

void draw_memory_page(ConfigPageContext& context, MemoryPageState& state);

}  // namespace zelt::panel
