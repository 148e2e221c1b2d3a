#include "ai/desktop/osworld.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/desktop/screenshot_store.hpp"
#include "base/image/image.hpp"
#include "base/overloaded.hpp"
#include "base/record/record.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::desktop {
namespace {

constexpr std::uint64_t kDefaultTimeout = 30;
constexpr std::uint64_t kMaxTimeout = 300;
constexpr std::uint32_t kMaxScreenSide = 16384;

std::uint64_t clamp_timeout(std::uint64_t seconds) { return std::clamp<std::uint64_t>(seconds, 1, kMaxTimeout); }


// The parts of an endpoint address the checks look at. Special (http, https) addresses are read
// leniently, as address parsers do: any number of slashes may follow the scheme.
struct EndpointParts {
  std::string scheme;
  bool has_credentials = false;
  std::string host;
  bool has_query_or_fragment = false;
};

Result<EndpointParts> parse_endpoint(std::string_view text) {
  EndpointParts parts;
  const std::size_t colon = text.find(':');
  const auto scheme_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
  };
  const bool scheme_ok = colon != std::string_view::npos && colon > 0 &&
                         ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z')) &&
                         std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), scheme_char);
  if (!scheme_ok) return fail("relative URL without a base");
  for (char c : text.substr(0, colon)) parts.scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (parts.scheme != "http" && parts.scheme != "https") return parts;  // refused by the caller
  std::string_view rest = text.substr(colon + 1);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  const std::size_t end = rest.find_first_of("/?#\\");
  std::string_view authority = rest.substr(0, end);
  const std::string_view after = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  parts.has_query_or_fragment = after.find_first_of("?#") != std::string_view::npos;
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    parts.has_credentials = at > 0;
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return fail("invalid IPv6 address");
    port = host.substr(close + 1);
    host = host.substr(0, close + 1);
    if (!port.empty() && port.front() != ':') return fail("invalid port number");
    if (!port.empty()) port.remove_prefix(1);
  } else if (const std::size_t p = host.rfind(':'); p != std::string_view::npos) {
    port = host.substr(p + 1);
    host = host.substr(0, p);
  }
  if (host.empty()) return fail("empty host");
  for (char c : host) {
    if (static_cast<unsigned char>(c) <= ' ' || std::string_view("<>^|%\"").find(c) != std::string_view::npos) {
      return fail("invalid domain character");
    }
  }
  if (!port.empty()) {
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoul(std::string(port)) > 65535) {
      return fail("invalid port number");
    }
  }
  parts.host = std::string(host);
  return parts;
}

struct Reply {
  int status = 0;
  std::string body;
};

// Sends `request` (its url a path under the endpoint) with the client's bound, never redirected.
std::expected<http::HttpResponse, http::TransportError> deliver(const OsworldClient& client, http::HttpRequest request) {
  request.url = client.base + request.url;
  request.max_redirects = 0;
  request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(client.timeout);
  return client.http->send(request);
}

Result<Reply> send(const OsworldClient& client, http::HttpRequest request, std::string_view failed_text) {
  auto response = deliver(client, std::move(request));
  if (!response) return fail(fmt::format("{}: {}", failed_text, response.error().full_text()));
  return Reply{response->status, base::decode_utf8_lossy(response->body)};
}

http::HttpRequest json_post(std::string path, std::string body) {
  http::HttpRequest request;
  request.method = http::Method::Post;
  request.url = std::move(path);
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = std::move(body);
  return request;
}

http::HttpRequest get(std::string path) {
  http::HttpRequest request;
  request.method = http::Method::Get;
  request.url = std::move(path);
  return request;
}

bool successful(int status) { return status >= 200 && status <= 299; }

std::uint32_t screen_side(const nlohmann::json& reply, const char* key) {
  const auto it = reply.find(key);
  if (it == reply.end() || !it->is_number_unsigned()) return 0;
  return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

std::string screen_text(const OsworldClient& client) {
  auto size = osworld_screen_size(client);
  return size ? fmt::format("{}x{}", size->first, size->second) : std::string("unknown");
}

std::string text_field(const nlohmann::json& reply, const char* key) {
  if (!reply.is_object()) return {};
  const auto it = reply.find(key);
  if (it == reply.end() || !it->is_string()) return {};
  return std::string(base::trim_unicode_space(it->get_ref<const std::string&>()));
}

std::string_view button_text(OsworldButton button) {
  switch (button) {
    case OsworldButton::Left: return "'left'";
    case OsworldButton::Right: return "'right'";
    case OsworldButton::Middle: return "'middle'";
  }
  return "'left'";
}

std::string point_arguments(const std::optional<double>& x, const std::optional<double>& y) {
  if (!x || !y) return {};
  return fmt::format("x={}, y={}", coordinate_text(*x), coordinate_text(*y));
}

}  // namespace

std::uint64_t osworld_timeout_seconds(std::optional<std::string_view> text) {
  if (!text) return kDefaultTimeout;
  std::string_view digits = *text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 19 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return kDefaultTimeout;
  }
  return clamp_timeout(std::stoull(std::string(digits)));
}

Result<OsworldClient> osworld_client_from_env() {
  const char* endpoint = std::getenv(std::string(kOsworldEndpointVar).c_str());
  if (endpoint == nullptr || !base::is_valid_utf8(endpoint)) {
    return fail(fmt::format("OSWorld computer 未配置：请设置 {}", kOsworldEndpointVar));
  }
  const char* timeout = std::getenv(std::string(kOsworldTimeoutVar).c_str());
  return new_osworld_client(endpoint, osworld_timeout_seconds(timeout ? std::optional<std::string_view>(timeout)
                                                                        : std::nullopt));
}

Result<OsworldClient> new_osworld_client(std::string_view endpoint, std::uint64_t seconds) {
  std::string_view base = base::trim_unicode_space(endpoint);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  if (base.empty()) return fail("OSWorld endpoint 为空");
  auto parts = parse_endpoint(base);
  if (!parts) return fail(fmt::format("OSWorld endpoint 无效: {}", parts.error().message));
  if (parts->scheme != "http" && parts->scheme != "https") return fail("OSWorld endpoint 只支持 http/https");
  if (parts->has_credentials) return fail("OSWorld endpoint 不允许携带用户名/密码");
  if (parts->host.empty()) return fail("OSWorld endpoint 缺少主机名");
  if (parts->has_query_or_fragment) return fail("OSWorld endpoint 不允许 query/fragment");
  OsworldClient client;
  client.base = std::string(base);
  client.timeout = std::chrono::seconds(clamp_timeout(seconds));
  http::HttpClientOptions options;
  options.timeout = client.timeout;
  client.http = std::make_shared<const http::HttpClient>(std::move(options));
  return client;
}

Result<std::pair<std::uint32_t, std::uint32_t>> osworld_screen_size(const OsworldClient& client) {
  auto reply = send(client, json_post("/screen_size", "{}"), "OSWorld screen_size 请求失败");
  if (!reply) return std::unexpected(reply.error());
  if (!successful(reply->status)) {
    return fail(fmt::format("OSWorld screen_size HTTP {}: {}", http::status_text(reply->status), reply->body));
  }
  auto json = record::parse_json(reply->body);
  if (!json) return fail(fmt::format("OSWorld screen_size 非 JSON: {}; body={}", json.error().message, reply->body));
  const std::uint32_t width = json->is_object() ? screen_side(*json, "width") : 0;
  const std::uint32_t height = json->is_object() ? screen_side(*json, "height") : 0;
  if (width == 0 || height == 0 || width > kMaxScreenSide || height > kMaxScreenSide) {
    return fail(fmt::format("OSWorld screen_size 不合理: {}x{}", width, height));
  }
  return std::pair{width, height};
}

Result<std::filesystem::path> fetch_osworld_screenshot(const OsworldClient& client) {
  http::HttpRequest request = get("/screenshot");
  request.max_response_bytes = kOsworldScreenshotLimit;
  auto response = deliver(client, std::move(request));
  if (!response) {
    if (response.error().kind == http::TransportErrorKind::TooLarge) {
      return fail(fmt::format("OSWorld screenshot 过大（>{} MiB）", kOsworldScreenshotLimit / (1024 * 1024)));
    }
    const bool reading = response.error().response_started;
    return fail(fmt::format("{}: {}", reading ? "OSWorld screenshot 读取失败" : "OSWorld screenshot 请求失败",
                            response.error().full_text()));
  }
  if (!successful(response->status)) {
    return fail(fmt::format("OSWorld screenshot HTTP {}: {}", http::status_text(response->status),
                            base::decode_utf8_lossy(response->body)));
  }
  if (response->body.empty()) return fail("OSWorld screenshot 为空");
  auto image = base::image::decode_image(response->body);
  if (!image) return fail(fmt::format("OSWorld screenshot 不是有效图片: {}", image.error().message));
  auto path = store_normalised_screenshot(std::move(*image), "pelora-osworld", "OSWorld screenshot 不是有效图片", "保存截图失败");
  if (!path) return std::unexpected(path.error());
  return *path;
}

Result<std::string> osworld_screenshot(const OsworldClient& client) {
  auto path = fetch_osworld_screenshot(client);
  if (!path) return std::unexpected(path.error());
  return fmt::format(
      "__ATTACH_IMAGE__\n{}\nOSWorld VM screenshot（已归一化到 1920x1080；实际屏幕 {}）\n"
      "坐标按 1920x1080 输出；bridge 会映射到 VM 实际屏幕。桌面像素不是 browser 视口坐标。",
      path->string(), screen_text(client));
}

Result<std::string> osworld_status(const OsworldClient& client) {
  auto reply = send(client, get("/platform"), "OSWorld status 请求失败");
  if (!reply) return std::unexpected(reply.error());
  if (!successful(reply->status)) {
    return fail(fmt::format("OSWorld status HTTP {}: {}", http::status_text(reply->status), reply->body));
  }
  const std::string screen = screen_text(client);
  return fmt::format("OSWorld VM online（platform={}, screen={}, endpoint 已配置）",
                     base::trim_unicode_space(reply->body), screen);
}

std::string python_string_literal(std::string_view text) {
  std::string out = "\"";
  base::for_each_code_point(text, [&](char32_t c) {
    switch (c) {
      case '\t': out += "\\t"; return;
      case '\n': out += "\\n"; return;
      case '\r': out += "\\r"; return;
      case '"': out += "\\\""; return;
      case '\\': out += "\\\\"; return;
      default: break;
    }
    if (c >= 32 && c <= 126) {
      out += static_cast<char>(c);
    } else if (c < 0x10000) {
      out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(c));
    } else {
      out += fmt::format("\\U{:08x}", static_cast<std::uint32_t>(c));
    }
  });
  out += '"';
  return out;
}

std::string pyautogui_script(const OsworldAction& mapped) {
  namespace o = osworld;
  const auto literals = [](const std::vector<std::string>& keys) {
    std::string joined;
    for (const std::string& key : keys) {
      if (!joined.empty()) joined += ", ";
      joined += python_string_literal(key);
    }
    return joined;
  };
  std::vector<std::string> lines = {"import pyautogui", "pyautogui.FAILSAFE = False"};
  std::visit(
      base::Overloaded{
          [&](const o::MoveTo& a) {
            lines.push_back(fmt::format("pyautogui.moveTo({}, {})", coordinate_text(a.x), coordinate_text(a.y)));
          },
          [&](const o::Click& a) {
            const std::string point = point_arguments(a.x, a.y);
            lines.push_back(fmt::format("pyautogui.click(button={}, clicks={}{}{})", button_text(a.button),
                                        a.num_clicks, point.empty() ? "" : ", ", point));
          },
          [&](const o::MouseDown& a) { lines.push_back(fmt::format("pyautogui.mouseDown(button={})", button_text(a.button))); },
          [&](const o::MouseUp& a) { lines.push_back(fmt::format("pyautogui.mouseUp(button={})", button_text(a.button))); },
          [&](const o::RightClick& a) { lines.push_back(fmt::format("pyautogui.rightClick({})", point_arguments(a.x, a.y))); },
          [&](const o::DoubleClick& a) {
            lines.push_back(fmt::format("pyautogui.doubleClick({})", point_arguments(a.x, a.y)));
          },
          [&](const o::DragTo& a) {
            lines.push_back(fmt::format("pyautogui.dragTo({}, {}, duration=1.0, button='left', mouseDownUp=True)",
                                        coordinate_text(a.x), coordinate_text(a.y)));
          },
          [&](const o::Scroll& a) {
            lines.push_back(fmt::format("pyautogui.hscroll({})", a.dx));
            lines.push_back(fmt::format("pyautogui.vscroll({})", a.dy));
          },
          [&](const o::Typing& a) { lines.push_back(fmt::format("pyautogui.typewrite({})", python_string_literal(a.text))); },
          [&](const o::Press& a) { lines.push_back(fmt::format("pyautogui.press({})", python_string_literal(a.key))); },
          [&](const o::KeyDown& a) { lines.push_back(fmt::format("pyautogui.keyDown({})", python_string_literal(a.key))); },
          [&](const o::KeyUp& a) { lines.push_back(fmt::format("pyautogui.keyUp({})", python_string_literal(a.key))); },
          [&](const o::Hotkey& a) { lines.push_back(fmt::format("pyautogui.hotkey({})", literals(a.keys))); },
          [&](const o::Wait&) { lines.push_back("time.sleep(1)"); },
          [&](const auto&) {},
      },
      static_cast<const OsworldAction::variant&>(mapped));
  const bool needs_time = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.size() > 4 && line.starts_with("time.");
  });
  if (needs_time) lines.insert(lines.begin(), "import time");
  std::string script;
  for (const std::string& line : lines) script += line + "\n";
  return script;
}

Result<std::string> osworld_execute(const OsworldClient& client, const OsworldAction& action) {
  if (auto executable = check_executable(action); !executable) return std::unexpected(executable.error());
  const std::string_view label = action_label(action);
  std::uint32_t width = kCanonicalWidth;
  std::uint32_t height = kCanonicalHeight;
  if (auto size = osworld_screen_size(client)) {
    std::tie(width, height) = *size;
  } else {
    log::warn("ai.osworld", fmt::format("screen_size 读取失败，按 1920x1080 执行: {}", size.error().message));
  }
  const OsworldAction mapped = map_action_to_screen(action, width, height);
  const nlohmann::json body = {{"code", pyautogui_script(mapped)}};
  auto reply = send(client, json_post("/run_python", body.dump()), "OSWorld run_python 请求失败");
  if (!reply) return std::unexpected(reply.error());
  if (!successful(reply->status)) {
    return fail(fmt::format("OSWorld {} 失败（HTTP {}）: {}", label, http::status_text(reply->status), reply->body));
  }
  auto json = record::parse_json(reply->body);
  if (!json) return fail(fmt::format("OSWorld run_python 非 JSON: {}; body={}", json.error().message, reply->body));
  const bool success = json->is_object() && json->contains("status") && (*json)["status"].is_string() &&
                       (*json)["status"].get_ref<const std::string&>() == "success";
  const std::string output = text_field(*json, "output");
  const std::string error = text_field(*json, "error");
  if (success) {
    std::string result = fmt::format("OSWorld {} ok（{}）", label, mapping_note(width, height, " VM screen"));
    if (!output.empty()) result += "\n" + output;
    if (!error.empty()) result += "\nstderr: " + error;
    return result;
  }
  return fail(fmt::format("OSWorld {} 失败: {}{}", label, error.empty() ? reply->body : error,
                          output.empty() ? std::string() : "\n" + output));
}

}  // namespace zelt::desktop
