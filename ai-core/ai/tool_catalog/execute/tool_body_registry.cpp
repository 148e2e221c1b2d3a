#include "ai/tool_catalog/execute/tool_body_registry.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>

namespace zelt::tools {
namespace {

struct Entry {
  ToolBody body;
  ToolBodyAvailable available;
};

struct Registry {
  std::shared_mutex mu;
  // guarded by mu; one table per road so a name may have a different body on each.
  std::map<std::string, Entry, std::less<>> dispatcher;
  std::map<std::string, Entry, std::less<>> approved;
  // Bumped under the write lock after every change, so a reader that saw a generation and then
  // takes the read lock sees at least that generation's table.
  std::atomic<std::uint64_t> generation{0};
};

Registry& registry() {
  // Never destroyed: a tool thread abandoned by its batch may still look a body up at exit.
  static auto* r = new Registry;
  return *r;
}

bool serves(ToolRoad roads, ToolRoad road) {
  return (static_cast<unsigned>(roads) & static_cast<unsigned>(road)) != 0;
}

}  // namespace

void register_tool_body(std::string dispatch_name, ToolRoad roads, ToolBody body, ToolBodyAvailable available) {
  auto& r = registry();
  std::unique_lock lock(r.mu);
  if (serves(roads, ToolRoad::Dispatcher)) r.dispatcher[dispatch_name] = Entry{body, available};
  if (serves(roads, ToolRoad::Approved)) r.approved[dispatch_name] = Entry{std::move(body), std::move(available)};
  r.generation.fetch_add(1, std::memory_order_release);
}

void unregister_tool_body(std::string_view dispatch_name) {
  auto& r = registry();
  std::unique_lock lock(r.mu);
  if (auto it = r.dispatcher.find(dispatch_name); it != r.dispatcher.end()) r.dispatcher.erase(it);
  if (auto it = r.approved.find(dispatch_name); it != r.approved.end()) r.approved.erase(it);
  r.generation.fetch_add(1, std::memory_order_release);
}

std::uint64_t tool_body_generation() { return registry().generation.load(std::memory_order_acquire); }

namespace {

// What `take` copies out of the entry of `dispatch_name` on `road` under the read lock; nothing
// when there is none. The availability predicate is asked after, outside the lock: it reads
// another subsystem's slot.
template <class Take>
auto copy_entry(std::string_view dispatch_name, ToolRoad road, Take take) -> std::optional<decltype(take(Entry{}))> {
  auto& r = registry();
  std::shared_lock lock(r.mu);
  const auto& table = road == ToolRoad::Approved ? r.approved : r.dispatcher;
  auto it = table.find(dispatch_name);
  if (it == table.end()) return std::nullopt;
  return take(it->second);
}

}  // namespace

ToolBody find_tool_body(std::string_view dispatch_name, ToolRoad road) {
  auto entry = copy_entry(dispatch_name, road, [](const Entry& e) { return e; });
  if (!entry || (entry->available && !entry->available())) return {};
  return std::move(entry->body);
}

std::optional<ToolBodyAvailable> tool_body_availability(std::string_view dispatch_name, ToolRoad road) {
  return copy_entry(dispatch_name, road, [](const Entry& e) { return e.available; });
}

bool has_tool_body(std::string_view dispatch_name, ToolRoad road) {
  auto available = tool_body_availability(dispatch_name, road);
  return available && (!*available || (*available)());
}

}  // namespace zelt::tools
