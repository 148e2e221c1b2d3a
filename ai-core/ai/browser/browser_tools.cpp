#include "ai/browser/browser_tools.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "ai/permissions/tool_isolation.hpp"
#include "ai/secret_guard/secret_redaction.hpp"
#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "base/text_truncate.hpp"

namespace zelt::browser {
namespace {

using nlohmann::json;

constexpr std::size_t kPageTextChars = 8000;
constexpr std::size_t kPageElements = 20;
constexpr std::size_t kSnapshotElements = 80;

std::string str_field(const json& object, std::string_view key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::string> opt_str(const json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<double> opt_number(const json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// A whole number that fits a signed 64-bit integer.
std::optional<std::int64_t> opt_int64(const json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  return it->get<std::int64_t>();
}

// A non-negative integer reply field, else `fallback`.
std::uint64_t dimension(const json& reply, std::string_view key, std::uint64_t fallback) {
  if (!reply.is_object()) return fallback;
  auto it = reply.find(key);
  if (it == reply.end() || !it->is_number_integer()) return fallback;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  const auto value = it->get<std::int64_t>();
  return value >= 0 ? static_cast<std::uint64_t>(value) : fallback;
}

json act_request(std::string action) { return json{{"cmd", "act"}, {"action", std::move(action)}}; }

ExchangeOptions guarded_by(const BrowserGuard& guard) { return ExchangeOptions{.guard = &guard}; }

// Sends `request`, then answers with the fresh page view.
ToolText then_read(const config::BrowserSettings& settings, const json& request, const BrowserGuard& guard) {
  if (auto sent = send_helper_request(settings, request, guarded_by(guard)); !sent)
    return std::unexpected(std::move(sent.error()));
  return read_page(settings, guard);
}

constexpr std::string_view kNotReady =
    "Playwright 未就绪（需 Node 18+ 与 bash scripts/setup-browser.sh，或配置 browser.helper_script）。静态页可用 fetch_url";

}  // namespace

std::string format_page_view(const json& reply) {
  const std::string title = str_field(reply, "title");
  const std::string url = str_field(reply, "url");
  const std::string text = str_field(reply, "text");
  std::string out = fmt::format("🌐 {}（{}）\n\n{}", title, url, base::prefix_chars(text, kPageTextChars));
  if (const auto chars = base::count_chars(text); chars > kPageTextChars)
    out += fmt::format("\n\n…（正文共 {} 字符，已截断；用 sub_action=scroll 续读。）", chars);
  if (reply.is_object()) {
    auto it = reply.find("elements");
    if (it != reply.end() && it->is_array() && !it->empty()) {
      out += "\n\n可交互元素（click/type 用 ref 或 selector）：";
      std::size_t shown = 0;
      for (const auto& element : *it) {
        if (shown++ == kPageElements) break;
        const std::string type = str_field(element, "type");
        const std::string selector = str_field(element, "selector");
        out += fmt::format("\n  [{}] <{}{}> {}{}", str_field(element, "ref"), str_field(element, "tag"),
                           type.empty() ? std::string() : " type=" + type, str_field(element, "text"),
                           selector.empty() ? std::string() : "  sel=`" + selector + "`");
      }
      if (it->size() > kPageElements) out += fmt::format("\n  …共 {} 个元素", it->size());
    }
  }
  return out;
}

std::string format_snapshot_view(const json& view, std::string_view mode) {
  std::string url = str_field(view, "url");
  std::string out = fmt::format("快照模式: {}\nURL: {}\n标题: {}\n\n可交互元素（ref / selector / text）:", mode,
                                url.empty() ? std::string("—") : url, str_field(view, "title"));
  if (view.is_object()) {
    auto it = view.find("elements");
    if (it != view.end() && it->is_array()) {
      std::size_t shown = 0;
      for (const auto& element : *it) {
        if (shown++ == kSnapshotElements) break;
        out += fmt::format("\n  [{}] <{}> {}  selector={}", str_field(element, "ref"), str_field(element, "tag"),
                           str_field(element, "text"), str_field(element, "selector"));
      }
      if (it->size() > kSnapshotElements) out += fmt::format("\n  … 还有 {} 个元素", it->size() - kSnapshotElements);
    }
  }
  return out;
}

ToolText read_page(const config::BrowserSettings& settings, const BrowserGuard& guard) {
  auto reply = send_helper_request(settings, json{{"cmd", "text"}}, guarded_by(guard));
  if (!reply) return std::unexpected(std::move(reply.error()));
  return format_page_view(*reply);
}

ToolText browser_tool(const config::AiConfig& config, const json& arguments, const BrowserGuard& guard) {
  if (auto refusal = permissions::check_non_shell_container_policy(config, "browser")) return std::unexpected(*refusal);
  const auto& settings = config.browser;
  if (!settings.enabled) return std::unexpected(std::string("browser.enabled 未开启（请在配置中开启后使用）"));
  if (!playwright_ready(settings)) return std::unexpected(std::string(kNotReady));

  const json args = arguments.is_object() ? arguments : json::object();
  const std::string sub = opt_str(args, "sub_action").value_or("read");
  if (sub == "open") {
    auto url = opt_str(args, "url");
    if (!url) return std::unexpected(std::string("open 需要 url"));
    if (auto allowed = check_browser_request(*url, guard); !allowed) return std::unexpected(std::move(allowed.error()));
    // Opening a page always allows the helper 30 seconds, whatever timeout_secs says.
    return then_read(settings, json{{"cmd", "navigate"}, {"url", *url}, {"timeout_ms", 30000}}, guard);
  }
  if (sub == "read") return read_page(settings, guard);
  if (sub == "search") {
    auto query = opt_str(args, "query");
    if (!query) return std::unexpected(std::string("search 需要 query"));
    auto reply = send_helper_request(settings, json{{"cmd", "search"}, {"query", *query}}, guarded_by(guard));
    if (!reply) return std::unexpected(std::move(reply.error()));
    return format_page_view(*reply);
  }
  if (sub == "click") {
    json request;
    if (auto selector = opt_str(args, "selector")) {
      request = act_request("click");
      request["selector"] = *selector;
    } else if (auto ref = opt_str(args, "ref")) {
      request = act_request("click");
      request["ref"] = *ref;
    } else if (auto x = opt_number(args, "x"), y = opt_number(args, "y"); x && y) {
      request = act_request("click_xy");
      request["x"] = *x;
      request["y"] = *y;
    } else {
      return std::unexpected(std::string("click 需要 selector、ref，或视口坐标 x/y（先 screenshot 再点）"));
    }
    return then_read(settings, request, guard);
  }
  if (sub == "click_xy") {
    auto x = opt_number(args, "x");
    if (!x) return std::unexpected(std::string("click_xy 需要 x"));
    auto y = opt_number(args, "y");
    if (!y) return std::unexpected(std::string("click_xy 需要 y"));
    json request = act_request("click_xy");
    request["x"] = *x;
    request["y"] = *y;
    return then_read(settings, request, guard);
  }
  if (sub == "type") {
    auto selector = opt_str(args, "selector");
    if (!selector) return std::unexpected(std::string("type 需要 selector"));
    const std::string text = secret_guard::expand_secret_references(opt_str(args, "text").value_or(""));
    const auto clear = args.find("clear");
    json request = act_request("type");
    request["selector"] = *selector;
    request["text"] = text;
    request["clear"] = clear == args.end() || !clear->is_boolean() || clear->get<bool>();
    if (auto sent = send_helper_request(settings, request, guarded_by(guard)); !sent)
      return std::unexpected(std::move(sent.error()));
    return fmt::format("已在 `{}` 输入（{} 字符）。继续操作或调用 read 查看状态。", *selector, base::count_chars(text));
  }
  if (sub == "scroll") {
    json request = act_request("scroll");
    request["delta_y"] = opt_int64(args, "delta_y").value_or(800);
    return then_read(settings, request, guard);
  }
  if (sub == "back") return then_read(settings, json{{"cmd", "back"}}, guard);
  if (sub == "screenshot") return browser_screenshot(settings, args, guard);
  if (sub == "human_help") {
    auto reply = send_helper_request(settings, json{{"cmd", "headed"}}, guarded_by(guard));
    if (!reply) return std::unexpected(std::move(reply.error()));
    const std::string note = opt_str(*reply, "note").value_or("可见窗口已打开");
    return fmt::format("🧑 {}（用于图形验证码/滑块/登录等只能由人完成的操作；完成后请用户告知，AI 再调用 read 继续。）", note);
  }
  return std::unexpected(fmt::format(
      "未知 sub_action `{}`（支持 open/search/read/click/click_xy/screenshot/type/scroll/back/human_help）", sub));
}

ToolText browser_navigate(const config::BrowserSettings& settings, const std::string& url, bool allow_insecure,
                          const BrowserGuard& guard, const FallbackDeps& fallback) {
  if (!settings.enabled) return std::unexpected(std::string("browser.enabled=false"));
  if (!url.starts_with("http://") && !url.starts_with("https://"))
    return std::unexpected(std::string("仅支持 http/https URL"));
  if (playwright_ready(settings)) {
    if (auto allowed = check_browser_request(url, guard); !allowed) return std::unexpected(std::move(allowed.error()));
    auto reply = send_helper_request(
        settings, json{{"cmd", "navigate"}, {"url", url}, {"timeout_ms", std::int64_t{settings.timeout_secs} * 1000}},
        guarded_by(guard));
    if (!reply) return std::unexpected(std::move(reply.error()));
    return fmt::format("已导航（Playwright）\nURL: {}\n标题: {}", opt_str(*reply, "url").value_or(url),
                       str_field(*reply, "title"));
  }
  if (settings.fallback_fetch) return fallback_fetch(url, allow_insecure, fallback);
  return std::unexpected(std::string("Playwright 不可用且 fallback_fetch=false"));
}

ToolText browser_snapshot(const config::BrowserSettings& settings, const BrowserGuard& guard) {
  if (!settings.enabled) return std::unexpected(std::string("browser.enabled=false"));
  if (playwright_ready(settings)) {
    auto reply = send_helper_request(settings, json{{"cmd", "snapshot"}}, guarded_by(guard));
    if (!reply) return std::unexpected(std::move(reply.error()));
    return format_snapshot_view(*reply, "playwright");
  }
  auto page = current_fallback_page();
  if (!page) return std::unexpected(std::string("无浏览器会话：请先 browser_navigate"));
  return format_snapshot_view(json{{"url", page->url}, {"title", page->title}, {"elements", page->elements}},
                              "fetch_fallback");
}

ToolText browser_act(const config::BrowserSettings& settings, const json& arguments, const BrowserGuard& guard) {
  if (!settings.enabled) return std::unexpected(std::string("browser.enabled=false"));
  if (!playwright_ready(settings))
    return std::unexpected(
        std::string("browser_act 需要 Playwright（Node + playwright 包）。fetch 降级模式仅支持 navigate/snapshot。"));
  const json args = arguments.is_object() ? arguments : json::object();
  constexpr std::string_view kMissing = "缺少 sub_action（click/type/press/scroll/click_xy）";
  std::optional<std::string> action = opt_str(args, "sub_action");
  if (!action) {
    action = opt_str(args, "action");
    // The merged tool's own `action` value names no page action.
    if (!action || *action == "act") return std::unexpected(std::string(kMissing));
  }
  json request = act_request(*action);
  request["timeout_ms"] = std::int64_t{settings.timeout_secs} * 1000;
  for (const char* key : {"selector", "ref", "text", "key"})
    if (auto value = opt_str(args, key)) request[key] = *value;
  if (auto delta = opt_int64(args, "delta_y")) request["delta_y"] = *delta;
  for (const char* key : {"x", "y"})
    if (auto value = opt_number(args, key)) request[key] = *value;
  if (auto clear = args.find("clear"); clear != args.end() && clear->is_boolean() && clear->get<bool>())
    request["clear"] = true;
  auto reply = send_helper_request(settings, request, guarded_by(guard));
  if (!reply) return std::unexpected(std::move(reply.error()));
  return fmt::format("操作 `{}` 完成。当前 URL: {}", *action, opt_str(*reply, "url").value_or("—"));
}

ToolText browser_screenshot(const config::BrowserSettings& settings, const json& arguments,
                            const BrowserGuard& guard) {
  if (!settings.enabled) return std::unexpected(std::string("browser.enabled=false"));
  if (!playwright_ready(settings))
    return std::unexpected(std::string("browser screenshot 需要 Playwright（Node + playwright 包）；fetch 降级不支持截图"));
  const bool full_page = arguments.is_object() && arguments.contains("full_page") &&
                         arguments["full_page"].is_boolean() && arguments["full_page"].get<bool>();
  auto reply = send_helper_request(settings, json{{"cmd", "screenshot"}, {"full_page", full_page}}, guarded_by(guard));
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto path = opt_str(*reply, "path");
  if (!path) return std::unexpected(std::string("screenshot 未返回 path"));
  auto url = opt_str(*reply, "url");
  return fmt::format(
      "__ATTACH_IMAGE__\n{}\n浏览器截图（viewport {}×{}）\nURL: {}\n标题: {}\n坐标原点=视口左上角；下一步可用 "
      "browser(action=act, sub_action=click_xy, x=…, y=…)。",
      *path, dimension(*reply, "width", 1920), dimension(*reply, "height", 1080), url.value_or("—"),
      str_field(*reply, "title"));
}

void register_browser_tool_bodies(OwnServerLookup own_server) {
  using tools::ToolBodyCall;
  using tools::ToolBodyOutcome;
  auto outcome = [](ToolText result) {
    if (!result) return ToolBodyOutcome::failed(std::move(result.error()));
    return ToolBodyOutcome::output(std::move(*result));
  };
  auto guard_of = [own_server = std::move(own_server)](const config::AiConfig& config) {
    BrowserGuard guard{.fetch = {.allowlist = config.web_search.fetch_ssrf_allowlist, .resolver = nullptr},
                       .own_server = std::nullopt};
    if (own_server) guard.own_server = own_server();
    return guard;
  };
  // The single steps are refused by the container policy before they run.
  auto guarded = [outcome, guard_of](auto step) {
    return [outcome, guard_of, step](const ToolBodyCall& call) {
      const auto& config = tools::context_config(call.context);
      if (auto refusal = permissions::check_non_shell_container_policy(config, "browser"))
        return ToolBodyOutcome::refused(std::move(*refusal));
      return outcome(step(config, call.arguments, guard_of(config)));
    };
  };
  tools::register_tool_body("browser_session", tools::ToolRoad::Dispatcher, [outcome, guard_of](const ToolBodyCall& call) {
    const auto& config = tools::context_config(call.context);
    return outcome(browser_tool(config, call.arguments, guard_of(config)));
  });
  tools::register_tool_body("browser_status", tools::ToolRoad::Dispatcher, [](const ToolBodyCall& call) {
    return ToolBodyOutcome::output(browser_status(tools::context_config(call.context).browser));
  });
  tools::register_tool_body("browser_navigate", tools::ToolRoad::Dispatcher, [outcome, guard_of](const ToolBodyCall& call) {
    const auto& config = tools::context_config(call.context);
    if (auto refusal = permissions::check_non_shell_container_policy(config, "browser"))
      return ToolBodyOutcome::refused(std::move(*refusal));
    ZELT_REQUIRED_ARG(url, call, "url");
    const BrowserGuard guard = guard_of(config);
    const FallbackDeps fallback{.client = nullptr, .guard = guard.fetch};
    return outcome(
        browser_navigate(config.browser, url, tools::true_flag_arg(call.arguments, "allow_insecure"), guard, fallback));
  });
  tools::register_tool_body("browser_snapshot", tools::ToolRoad::Dispatcher,
                            guarded([](const config::AiConfig& config, const json&, const BrowserGuard& guard) {
                              return browser_snapshot(config.browser, guard);
                            }));
  tools::register_tool_body("browser_act", tools::ToolRoad::Dispatcher,
                            guarded([](const config::AiConfig& config, const json& arguments, const BrowserGuard& guard) {
                              return browser_act(config.browser, arguments, guard);
                            }));
  tools::register_tool_body("browser_screenshot", tools::ToolRoad::Dispatcher,
                            guarded([](const config::AiConfig& config, const json& arguments, const BrowserGuard& guard) {
                              return browser_screenshot(config.browser, arguments, guard);
                            }));
}

}  // namespace zelt::browser
