#include "mail/email_bodies.hpp"

#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/file_bytes.hpp"
#include "base/utf8.hpp"

namespace zelt::mail {

namespace {

std::string string_member(const nlohmann::json& arguments, const char* key) {
  if (!arguments.is_object()) return {};
  const auto it = arguments.find(key);
  return it != arguments.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::expected<std::string, std::string> read_body_file(std::string_view argument, const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error))
    return std::unexpected(fmt::format(
        "{} 文件不存在: {}。请先调用 write_file 写入该文件（例如 path=\".zelt-agent/digest.md\"），"
        "待成功后再 send_email(body_file=同路径)；勿与 write_file 同批并行。",
        argument, path.string()));
  auto text = read_utf8_text(path);
  if (!text) return std::unexpected(fmt::format("读取 {} 失败 ({}): {}", argument, path.string(), text.error()));
  return text;
}

void append_body_text(std::string& body, std::string_view text) {
  if (base::is_unicode_blank(body)) {
    body = std::string(text);
    return;
  }
  body += "\n\n";
  body += text;
}

// Appends the file that `argument` names, when it names one, to `body`.
std::expected<void, std::string> add_body_file(const nlohmann::json& arguments, const char* argument,
                                               const BodyFileResolver& resolve, std::string& body) {
  const std::string name = string_member(arguments, argument);
  if (name.empty()) return {};
  auto path = resolve(argument, name);
  if (!path) return std::unexpected(std::move(path.error()));
  auto text = read_body_file(argument, *path);
  if (!text) return std::unexpected(std::move(text.error()));
  append_body_text(body, *text);
  return {};
}

}  // namespace

std::expected<std::string, std::string> read_utf8_text(const std::filesystem::path& path) {
  auto bytes = base::read_file_bytes(path);
  if (!bytes) return std::unexpected(bytes.error().message);
  if (!*bytes) return std::unexpected(std::error_code(ENOENT, std::system_category()).message());
  if (!base::is_valid_utf8(**bytes)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return std::move(**bytes);
}

std::expected<EmailBodies, std::string> gather_email_bodies(const nlohmann::json& arguments,
                                                            const BodyFileResolver& resolve) {
  EmailBodies bodies{string_member(arguments, "body"), string_member(arguments, "html_body")};
  if (auto added = add_body_file(arguments, "body_file", resolve, bodies.body); !added)
    return std::unexpected(std::move(added.error()));
  if (auto added = add_body_file(arguments, "html_body_file", resolve, bodies.html_body); !added)
    return std::unexpected(std::move(added.error()));
  if (base::is_unicode_blank(bodies.body) && base::is_unicode_blank(bodies.html_body))
    return std::unexpected(std::string("须提供 body 或 body_file（或 html_body / html_body_file）至少一项非空正文"));
  return bodies;
}

std::expected<EmailBodies, std::string> email_bodies_from_args(const nlohmann::json& arguments,
                                                               const std::optional<std::filesystem::path>& base) {
  return gather_email_bodies(
      arguments, [&](std::string_view, std::string_view text) -> std::expected<std::filesystem::path, std::string> {
        std::filesystem::path path(text);
        if (path.is_absolute() || !base) return path;
        return *base / path;
      });
}

}  // namespace zelt::mail
