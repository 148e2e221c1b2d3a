#include "memory/store/org_memory_mirror.hpp"

#include <string>

#include <fmt/format.h>

#include "ai/agent_org/org_memory_store.hpp"
#include "ai/config_store/config_store.hpp"
#include "base/text_truncate.hpp"
#include "log/log.hpp"
#include "memory/store/memory_operations.hpp"
#include "memory/write_count.hpp"

namespace zelt::memory {

namespace {

constexpr std::string_view kLogTarget = "ai.memory";
constexpr std::string_view kNoteType = "convention";
// Said when the user turned memory off: the organisation keeps the record in its own file only.
constexpr std::string_view kMemoryDisabled = "记忆库未启用";

void warn_failed(std::string_view error) {
  log::warn(kLogTarget, fmt::format("org 记忆镜像到全局 memory 失败: {}", error));
}

}  // namespace

void mirror_org_memory_record(std::string_view org_id, const agent_org::OrgMemoryRecord& record) {
  const config::AiConfig config = config_store::current_ai_config();
  if (!config.memory.enabled) {
    warn_failed(kMemoryDisabled);
    return;
  }
  mirror_org_memory_record(open_memory_backend_from_config(config), org_id, record);
}

void mirror_org_memory_record(const Result<MemoryBackend>& backend, std::string_view org_id,
                              const agent_org::OrgMemoryRecord& record) {
  if (!backend) {
    log::warn(kLogTarget, "org 记忆镜像到全局 memory 失败：无法打开存储");
    return;
  }
  const std::string summary = fmt::format("[org:{}] {}{}", org_id, record.withdrawn ? "[withdrawn] " : "",
                                          base::prefix_chars(record.text, kOrgMirrorSummaryChars));
  const std::string detail = fmt::format("{}\norg={} canonical=.zelt-agent/org/{}/memory/records.json",
                                         agent_org::format_org_memory_record(record), org_id, org_id);
  const auto added = memory_add_note_general(*backend, kNoteType, summary, detail, fmt::format("org:{}", org_id),
                                             static_cast<double>(record.confidence));
  if (!added) {
    warn_failed(added.error().message);
    return;
  }
  bump_memory_write_count();
}

void install_org_memory_mirror() {
  agent_org::install_org_memory_mirror(
      [](std::string_view org_id, const agent_org::OrgMemoryRecord& record) { mirror_org_memory_record(org_id, record); });
}

}  // namespace zelt::memory
