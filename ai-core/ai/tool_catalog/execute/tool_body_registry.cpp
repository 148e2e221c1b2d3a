#include "ai/tool_catalog/execute/tool_body_registry.hpp"

#include <map>
#include <mutex>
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
}

void unregister_tool_body(std::string_view dispatch_name) {
  auto& r = registry();
  std::unique_lock lock(r.mu);
  if (auto it = r.dispatcher.find(dispatch_name); it != r.dispatcher.end()) r.dispatcher.erase(it);
  if (auto it = r.approved.find(dispatch_name); it != r.approved.end()) r.approved.erase(it);
}

ToolBody find_tool_body(std::string_view dispatch_name, ToolRoad road) {
  Entry entry;
  {
    auto& r = registry();
    std::shared_lock lock(r.mu);
    const auto& table = road == ToolRoad::Approved ? r.approved : r.dispatcher;
    auto it = table.find(dispatch_name);
    if (it == table.end()) return {};
    entry = it->second;
  }
  // Asked outside the lock: the predicate reads another subsystem's slot.
  if (entry.available && !entry.available()) return {};
  return entry.body;
}

bool has_tool_body(std::string_view dispatch_name, ToolRoad road) {
  ToolBodyAvailable available;
  {
    auto& r = registry();
    std::shared_lock lock(r.mu);
    const auto& table = road == ToolRoad::Approved ? r.approved : r.dispatcher;
    auto it = table.find(dispatch_name);
    if (it == table.end()) return false;
    available = it->second.available;
  }
  return !available || available();
}

}  // namespace zelt::tools
