// The process-wide count of memory writes: it only grows, by one for each note or knowledge entry
// the memory tools write, each knowledge deletion that removed entries, each state note recorded,
// each dream promotion and each organisation memory record mirrored. The system prompt builder and
// the checkpoints read it to tell whether memory changed since they last looked. Starts at 0 with
// the process; any thread.
#pragma once

#include <cstdint>

namespace zelt::memory {

std::uint64_t memory_write_count();
void bump_memory_write_count();

}  // namespace zelt::memory
