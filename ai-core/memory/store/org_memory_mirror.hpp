// The copy of an organisation's shared memory record into the memory store, so that agents also
// find it through the ordinary note search: a "convention" note of scope general, agent
// "org:{id}", importance the record's confidence, summary "[org:{id}] " ("[withdrawn] " for a
// withdrawn record) and the first 120 characters of its text, detail the full rendering and the
// canonical path of the organisation's own file. Installed into the organisation library at
// start-up, which calls it after each added or withdrawn record. Best effort: it never fails its
// caller and never touches the organisation's file; a disabled memory, a backend that cannot be
// opened or a failed write is a WARN under "ai.memory". Blocking; the caller's thread.
#pragma once

#include <cstddef>
#include <string_view>

#include "ai/agent_org/org_memory.hpp"
#include "base/error.hpp"
#include "memory/store/memory_backend.hpp"

namespace zelt::memory {

inline constexpr std::size_t kOrgMirrorSummaryChars = 120;

// The record on the backend of the current configuration.
void mirror_org_memory_record(std::string_view org_id, const agent_org::OrgMemoryRecord& record);

// The record on `backend`, already opened (or its opening's error).
void mirror_org_memory_record(const Result<MemoryBackend>& backend, std::string_view org_id,
                              const agent_org::OrgMemoryRecord& record);

// agent_org::install_org_memory_mirror of the mirror above.
void install_org_memory_mirror();

}  // namespace zelt::memory
