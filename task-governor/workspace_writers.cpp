#include "task-governor/workspace_writers.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "base/path_names.hpp"
#include "task-governor/unix_seconds.hpp"

namespace zelt::governor {
namespace fs = std::filesystem;

namespace {

struct Writer {
  fs::path key;
  std::string label;
  std::uint64_t id = 0;
  std::int64_t started_at = 0;
};

struct Registry {
  std::atomic<std::uint64_t> last_id{0};
  std::mutex mu;
  std::vector<Writer> writers;  // guarded by mu
};

// Never destroyed: detached background-shell threads unregister their writer when they end,
// which may be while the process exits.
Registry& registry() {
  static auto* instance = new Registry;
  return *instance;
}

}  // namespace

fs::path workspace_key(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = path;
  if (!path.is_absolute()) {
    const fs::path current = fs::current_path(ec);
    if (!ec) absolute = current / path;
  }
  fs::path canonical = fs::canonical(absolute, ec);
  return ec ? absolute : canonical;
}

std::uint64_t register_workspace_writer(const fs::path& workspace, std::string_view label) {
  auto& r = registry();
  const std::uint64_t id = r.last_id.fetch_add(1) + 1;
  Writer writer{workspace_key(workspace), std::string(label), id, unix_now_signed()};
  std::lock_guard lock(r.mu);
  r.writers.push_back(std::move(writer));
  return id;
}

void unregister_workspace_writer(std::uint64_t id) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  std::erase_if(r.writers, [id](const Writer& w) { return w.id == id; });
}

namespace {

template <class Matches>
std::vector<std::string> writer_texts(Matches&& matches, std::int64_t now) {
  auto& r = registry();
  std::vector<std::string> out;
  std::lock_guard lock(r.mu);
  for (const Writer& w : r.writers) {
    if (!matches(w.key)) continue;
    out.push_back(fmt::format("{}（已运行 {}s）", w.label, seconds_between(w.started_at, now)));
  }
  return out;
}

}  // namespace

std::vector<std::string> active_workspace_writers_at(const fs::path& workspace, std::int64_t now) {
  const fs::path key = workspace_key(workspace);
  return writer_texts([&](const fs::path& at) { return at == key; }, now);
}

std::vector<std::string> active_workspace_writers_under(const fs::path& folder) {
  const fs::path key = workspace_key(folder);
  return writer_texts([&](const fs::path& at) { return base::is_inside_root(at, key); }, unix_now_signed());
}

std::vector<std::string> active_workspace_writers(const fs::path& workspace) {
  return active_workspace_writers_at(workspace, unix_now_signed());
}

bool has_active_workspace_writers(const fs::path& workspace) { return !active_workspace_writers(workspace).empty(); }

}  // namespace zelt::governor
