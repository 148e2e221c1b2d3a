#include "ai/agent_org/org_memory.hpp"

#include <fmt/format.h>

namespace zelt::agent_org {

Result<MemoryFile> memory_file_from_json(std::string_view text) { return record::from_text<MemoryFile>(text); }

Result<void> check_memory_file_version(const MemoryFile& file) {
  if (file.version != 1) return std::unexpected(Error(fmt::format("org 记忆版本 {} 不兼容（期望 1）", file.version)));
  return {};
}

}  // namespace zelt::agent_org
