#include "memory/state_notes.hpp"

#include <array>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "base/file_bytes.hpp"
#include "base/path_names.hpp"
#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"
#include "memory/store/memory_backend.hpp"
#include "memory/store/memory_operations.hpp"
#include "memory/worklog/worklog_md.hpp"
#include "memory/write_count.hpp"

namespace zelt::memory {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 3> kInstructionFiles = {"AGENTS.md", "CLAUDE.md", "AGENT.md"};
constexpr std::array<std::string_view, 6> kLedgerPrefixes = {"台账：", "台账:", "ledger：", "ledger:", "backlog：", "backlog:"};

bool is_ascii(std::string_view text) {
  for (const char ch : text)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

bool starts_with_prefix(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  if (is_ascii(prefix)) return base::ascii_lower(line.substr(0, prefix.size())) == prefix;
  return line.starts_with(prefix);
}

std::string_view strip_both(std::string_view text, char mark) {
  while (!text.empty() && text.front() == mark) text.remove_prefix(1);
  while (!text.empty() && text.back() == mark) text.remove_suffix(1);
  return text;
}

void add_note_once(const std::optional<fs::path>& project_root, std::string_view agent_id, std::string_view note_type,
                   std::string_view text, std::string_view detail) {
  auto backend = memory_backend_from_config();
  if (!backend) return;
  std::optional<std::string> root;
  if (project_root && base::is_valid_utf8(project_root->native())) root = project_root->native();
  const std::string_view scope = root ? "project" : "general";
  if (auto best = memory_search_notes(*backend, text, agent_id, 1, root); best && !best->empty())
    if (best->front().summary == text) return;
  (void)memory_add_note(*backend, note_type, text, detail, agent_id, kStateNoteImportance, root, scope);
  bump_memory_write_count();
  log::info("ai.memory", fmt::format("状态笔记 type={}：{}", note_type, base::prefix_chars(text, 80)));
}

void append_ledger_line(const fs::path& root, std::string_view text, const base::WallClock& clock) {
  std::optional<std::string> instructions;
  for (std::string_view name : kInstructionFiles) {
    auto bytes = base::read_file_bytes(root / name);
    if (bytes && *bytes) {
      instructions = std::move(**bytes);
      break;
    }
  }
  if (!instructions) return;
  const std::optional<std::string> declared = declared_ledger_path(*instructions);
  if (!declared) return;
  const fs::path ledger = fs::path(*declared).is_absolute() ? fs::path(*declared) : root / *declared;
  auto warn = [&](std::string_view error) {
    log::warn("ai.memory", fmt::format("台账追加失败（{}）: {}", *declared, error));
  };
  // The declaration comes from a file of the project (any cloned repository has one), so the
  // ledger must stay inside the project: no absolute path or ".." elsewhere.
  if (!base::is_inside_root_on_disk(ledger, root)) return warn("台账路径不在项目目录内，已拒绝");

  std::string flat(text);
  for (char& ch : flat)
    if (ch == '\n') ch = ' ';
  const std::string line = fmt::format("- [{}] {}", base::local_time_text(clock(), "%Y-%m-%d"), flat);
  if (auto existing = base::read_file_bytes(ledger); existing && *existing) {
    std::string_view rest = **existing;
    const std::string_view wanted = base::trim_unicode_space(line);
    while (!rest.empty()) {
      const std::size_t feed = rest.find('\n');
      if (base::trim_unicode_space(rest.substr(0, feed)) == wanted) return;
      if (feed == std::string_view::npos) break;
      rest.remove_prefix(feed + 1);
    }
  }
  std::error_code ec;
  fs::create_directories(ledger.parent_path(), ec);
  if (ec) return warn(ec.message());
  std::ofstream out(ledger, std::ios::binary | std::ios::app);
  if (out) out << line << '\n';
  out.flush();
  if (!out) return warn(std::error_code(errno, std::generic_category()).message());
  log::info("ai.memory", fmt::format("台账已追加一行：{} ← {}", *declared, base::prefix_chars(line, 80)));
}

}  // namespace

std::optional<std::string> declared_ledger_path(std::string_view instructions) {
  while (!instructions.empty()) {
    const std::size_t feed = instructions.find('\n');
    std::string_view line = instructions.substr(0, feed);
    instructions.remove_prefix(feed == std::string_view::npos ? instructions.size() : feed + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = base::trim_unicode_space(line);
    while (!line.empty() && std::string_view("#*->").find(line.front()) != std::string_view::npos) line.remove_prefix(1);
    line = base::trim_unicode_space(line);
    for (std::string_view prefix : kLedgerPrefixes) {
      if (!starts_with_prefix(line, prefix)) continue;
      std::string_view path = base::trim_unicode_space(line.substr(prefix.size()));
      path = base::trim_unicode_space(strip_both(path, '`'));
      path = base::trim_unicode_space(strip_both(path, '"'));
      if (!path.empty()) return std::string(path);
    }
  }
  return std::nullopt;
}

void record_state_note(const std::optional<fs::path>& project_root, std::string_view agent_id,
                       std::string_view note_type, std::string_view text, std::string_view detail,
                       const base::WallClock& clock) {
  const std::string_view trimmed = base::trim_unicode_space(text);
  if (trimmed.empty()) return;
  add_note_once(project_root, agent_id, note_type, trimmed, detail);
  append_worklog_md(worklog_md_path(project_root), project_root, trimmed, "", note_type, clock);
  if (project_root) append_ledger_line(*project_root, trimmed, clock);
}

}  // namespace zelt::memory
