#include "ai/remote/chat_routes.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace zelt::remote {
namespace {

struct RoutedChat {
  ChatRoute route;
  std::uint64_t registered = 0;
};

struct ChatRoutes {
  std::mutex mu;
  std::map<std::string, RoutedChat, std::less<>> by_source;  // guarded by mu
  std::uint64_t next = 0;                                    // guarded by mu
};

ChatRoutes& chat_routes() {
  static ChatRoutes routes;
  return routes;
}

}  // namespace

void register_chat_route(std::string_view source, ChatRoute route) {
  auto& routes = chat_routes();
  std::lock_guard lock(routes.mu);
  if (!routes.by_source.contains(source) && routes.by_source.size() >= kChatRouteLimit) {
    auto oldest = routes.by_source.begin();
    for (auto it = routes.by_source.begin(); it != routes.by_source.end(); ++it)
      if (it->second.registered < oldest->second.registered) oldest = it;
    routes.by_source.erase(oldest);
  }
  routes.by_source.insert_or_assign(std::string(source), RoutedChat{std::move(route), ++routes.next});
}

bool has_chat_route(std::string_view source) {
  auto& routes = chat_routes();
  std::lock_guard lock(routes.mu);
  return routes.by_source.contains(source);
}

std::optional<bool> send_by_chat_route(std::string_view source, std::string_view text) {
  ChatRoute route;
  {
    auto& routes = chat_routes();
    std::lock_guard lock(routes.mu);
    const auto found = routes.by_source.find(source);
    if (found == routes.by_source.end()) return std::nullopt;
    route = found->second.route;
  }
  return route && route(text);
}

}  // namespace zelt::remote
