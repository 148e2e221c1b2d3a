#include "agent/server/web_api/web_reply.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "agent/server/access.hpp"
#include "base/utf8.hpp"
#include "i18n/localisation.hpp"
#include "base/text_case.hpp"

namespace zelt::web_api {

namespace {

bool is_header_text(std::string_view text) {
  for (const char c : text)
    if (c != '\t' && (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)) return false;
  return true;
}

struct LocaleWord {
  std::string_view part;
  std::string_view locale;
};
constexpr std::array<LocaleWord, 12> kLocaleWords = {{
    {"zh", "zh-CN"},    {"zh-cn", "zh-CN"}, {"zh-sg", "zh-CN"}, {"zh-tw", "zh-TW"},
    {"zh-hk", "zh-TW"}, {"zh-mo", "zh-TW"}, {"zh-hant", "zh-TW"}, {"en", "en-US"},
    {"en-us", "en-US"}, {"en-gb", "en-US"}, {"ja", "ja-JP"},    {"ja-jp", "ja-JP"},
}};

// Whether some catalogue holds `id`: a held id resolves to its text (formatted with `args` when
// it takes arguments), an unknown one to the id itself, which holds no placeholder.
bool catalogue_has(const i18n::LanguageTag& locale, std::string_view id, std::span<const i18n::MessageArg> args) {
  return i18n::translate(locale, id).has_value() || i18n::translate_key_with_args(locale, id, args) != id;
}

}  // namespace

i18n::LanguageTag request_locale(const server::HeaderList& headers) {
  const auto value = server::header_value(headers, "accept-language");
  if (!value || !is_header_text(*value)) return i18n::current_locale();
  std::string_view rest = *value;
  while (true) {
    const std::size_t comma = rest.find(',');
    std::string_view part = rest.substr(0, comma);
    part = part.substr(0, part.find(';'));
    const std::string word = base::ascii_lower(base::trim_unicode_space(part));
    for (const auto& entry : kLocaleWords)
      if (entry.part == word) return *i18n::LanguageTag::parse(entry.locale);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return i18n::current_locale();
}

std::string localize_message(const i18n::LanguageTag& locale, std::string_view id, std::string_view fallback) {
  if (auto text = i18n::translate(locale, id)) return std::move(*text);
  return std::string(fallback);
}

std::string localize_message_with_args(const i18n::LanguageTag& locale, std::string_view id,
                                       std::string_view fallback, const NamedArgs& args) {
  std::vector<i18n::MessageArg> message_args;
  for (const auto& [name, value] : args) message_args.push_back({name, value});
  if (catalogue_has(locale, id, message_args)) return i18n::translate_key_with_args(locale, id, message_args);
  std::string out(fallback);
  for (const auto& [name, value] : args) {
    const std::string placeholder = "{" + name + "}";
    for (std::size_t at = out.find(placeholder); at != std::string::npos; at = out.find(placeholder, at + value.size()))
      out.replace(at, placeholder.size(), value);
  }
  return out;
}

server::Response json_reply(int status, const nlohmann::json& value) { return server::Response::json(status, value.dump()); }

server::Response unauthorized_reply(const server::HeaderList& headers) {
  const auto text = localize_message(request_locale(headers), "server-unauthorized-login", "Unauthorized, please sign in");
  return json_reply(401, {{"ok", false}, {"error", text}});
}

server::Response json_error_reply(const server::HeaderList& headers, std::uint16_t status, std::string_view id,
                                  std::string_view fallback) {
  return json_reply(status, {{"error", localize_message(request_locale(headers), id, fallback)}});
}

server::Response json_text_reply(std::string_view service_answer, const nlohmann::json& fallback) {
  // nlohmann's strict parse takes exactly one value with white space around it.
  const auto parsed = nlohmann::json::parse(service_answer, nullptr, false);
  return json_reply(200, parsed.is_discarded() ? fallback : parsed);
}

server::Response failure_reply(int status, std::string_view message) {
  return json_reply(status, {{"ok", false}, {"error", message}});
}

std::optional<server::Response> admin_gate(const server::Request& request, std::string_view admin_token) {
  if (server::check_admin_auth(request, admin_token)) return std::nullopt;
  return unauthorized_reply(request.headers);
}

}  // namespace zelt::web_api
