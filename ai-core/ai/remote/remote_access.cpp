#include "ai/remote/remote_access.hpp"

#include "ai/config_store/config_store.hpp"
#include "base/utf8.hpp"

namespace zelt::remote {

namespace {

// Whether an entry of the comma-separated `list` matches; `any_entry` tells whether the list
// holds any text at all.
bool list_matches(std::string_view list, std::string_view source) {
  while (true) {
    const auto comma = list.find(',');
    const std::string_view entry = base::trim_unicode_space(list.substr(0, comma));
    if (!entry.empty() && source.starts_with(entry)) return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace

bool source_ip_allowed(std::string_view source, const config::AiConfig& config) {
  if (list_matches(config.remote.blocked_ips, source)) return false;
  if (config.remote.allowed_ips.empty()) return true;
  return list_matches(config.remote.allowed_ips, source);
}

bool source_ip_allowed(std::string_view source) { return source_ip_allowed(source, config_store::current_ai_config()); }

}  // namespace zelt::remote
