#include "agent/server/web_api/vault_routes.hpp"

#include <mutex>

#include <nlohmann/json.hpp>

#include "agent/server/web_api/json_body.hpp"
#include "agent/server/query_reader.hpp"
#include "agent/server/web_api/temp_file.hpp"
#include "agent/server/web_api/web_reply.hpp"
#include "ai/secret_guard/password_generator.hpp"
#include "ai/secret_guard/secret_registration.hpp"
#include "ai/secret_guard/vault_backup.hpp"
#include "base/file_bytes.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"

namespace zelt::web_api {

namespace {

using nlohmann::json;
using server::Method;
using server::Request;
using server::Response;

constexpr std::string_view kMissingId = "server-err-missing-id";
constexpr std::string_view kMissingIdText = "Missing id";
constexpr std::string_view kNotFound = "server-err-vault-entry-not-found";
constexpr std::string_view kNotFoundText = "Vault entry not found";

std::mutex generator_mu;
PasswordGenerator generator;  // guarded by generator_mu


// The one id a route acts on: a non-empty text, or the 400 reply.
std::expected<std::string, Response> required_id(const Request& request, const json& body) {
  auto id = body_text_member(body, "id");
  if (!id || id->empty()) return std::unexpected(json_error_reply(request.headers, 400, kMissingId, kMissingIdText));
  return std::move(*id);
}

Response ok_reply(json members = json::object()) {
  members["ok"] = true;
  return json_reply(200, members);
}

Response operation_error(int status, const std::string& message) { return json_reply(status, {{"error", message}}); }

Response list_entries(const Request&, const json&) {
  json entries = json::array();
  for (const auto& e : secret_guard::list_vault_entries())
    entries.push_back({{"id", e.id},
                       {"kind", e.kind},
                       {"source", e.source},
                       {"created_at", e.created_at},
                       {"last_hit_at", e.last_hit_at},
                       {"hit_count", e.hit_count},
                       {"username", e.username},
                       {"note", e.note},
                       {"category", e.category},
                       {"ai_usable", e.ai_usable}});
  return json_reply(200, {{"entries", entries}});
}

Response entry_value(const Request& request, const json&) {
  const auto id = server::query_value(request.query, "id");
  const auto value = id ? secret_guard::vault_get_by_id(*id) : std::nullopt;
  if (!value) return json_error_reply(request.headers, 404, kNotFound, kNotFoundText);
  return json_reply(200, {{"value", *value}});
}

Response add_entry(const Request& request, const json& body) {
  const std::string password(base::trim_unicode_space(body_text_member(body, "password").value_or("")));
  if (password.empty())
    return json_error_reply(request.headers, 400, "server-err-empty-password", "Password cannot be empty");
  const std::string_view kind = body_text_member(body, "kind") == std::optional<std::string>("generated") ? "generated" : "manual";
  const auto registered = secret_guard::vault_register_secret(
      password, kind, "manual", body_text_member(body, "username").value_or(""), body_text_member(body, "note").value_or(""),
      body_text_member(body, "category").value_or(""));
  return ok_reply({{"id", registered.id}, {"created", registered.created}});
}

// The routes that change one field of one entry.
template <class Change>
Response set_field(const Request& request, const json& body, Change change) {
  auto id = required_id(request, body);
  if (!id) return std::move(id.error());
  if (!change(*id, body)) return json_error_reply(request.headers, 404, kNotFound, kNotFoundText);
  return ok_reply();
}

Response delete_entry(const Request& request, const json& body) {
  auto id = required_id(request, body);
  if (!id) return std::move(id.error());
  if (!secret_guard::vault_delete_entry(*id)) return json_error_reply(request.headers, 404, kNotFound, kNotFoundText);
  return ok_reply();
}

Response delete_batch(const Request& request, const json& body) {
  std::vector<std::string> ids;
  if (body.is_object())
    if (const auto it = body.find("ids"); it != body.end() && it->is_array())
      for (const auto& element : *it)
        if (element.is_string()) ids.push_back(element.get<std::string>());
  const auto scope =
      parse_vault_delete_scope(body_text_member(body, "scope").value_or(""), ids, body_text_member(body, "kind").value_or(""));
  if (!scope)
    return json_error_reply(request.headers, 400, "server-err-invalid-scope",
                            "Invalid scope (all/detected/ids/kind; ids/kind must not be empty)");
  return ok_reply({{"removed", secret_guard::vault_delete_entries(*scope)}});
}

Response generate(const Request&, const json& body) {
  PasswordOptions options;
  if (body.is_object()) {
    if (const auto it = body.find("length"); it != body.end() && it->is_number_unsigned())
      options.length = it->get<std::uint64_t>();
    // A class is on unless the body sets it to false.
    auto flag = [&](const char* key) { return body_bool_member(body, key) != std::optional<bool>(false); };
    options.uppercase = flag("uppercase");
    options.lowercase = flag("lowercase");
    options.digits = flag("digits");
    options.symbols = flag("symbols");
    options.exclude_ambiguous = flag("exclude_ambiguous");
  }
  PasswordGenerator current;
  {
    std::lock_guard lock(generator_mu);
    current = generator;
  }
  const auto password = current ? current(options) : secret_guard::make_password(options);
  if (!password) return operation_error(400, password.error().message);
  return ok_reply({{"value", *password}, {"purpose", body_text_member(body, "purpose").value_or("")}});
}

std::string backup_name(std::string_view prefix) {
  return std::string(prefix) + std::to_string(base::unix_now_secs()) + ".json";
}

Response backup(const Request& request, const json&) {
  const auto bytes = base::read_file_bytes(secret_guard::secret_vault_path());
  if (!bytes || !*bytes || !base::is_valid_utf8(**bytes))
    return json_error_reply(request.headers, 404, "server-err-vault-empty", "Vault is empty; nothing to back up");
  return ok_reply({{"filename", backup_name("vault-backup-")}, {"content", **bytes}});
}

// Hands `content` to `operation` as a private temporary file, deleted once it returns.
template <class Operation>
std::expected<Result<std::size_t>, Response> through_temp_file(std::string_view prefix, std::string_view content,
                                                               Operation operation) {
  const auto path = write_temp_file(prefix, content);
  if (!path) return std::unexpected(operation_error(500, path.error()));
  Result<std::size_t> result = operation(*path);
  std::error_code ec;
  std::filesystem::remove(*path, ec);
  return std::expected<Result<std::size_t>, Response>(std::in_place, std::move(result));
}

Response restore(const Request& request, const json& body) {
  const std::string content = body_text_member(body, "content").value_or("");
  if (content.empty())
    return json_error_reply(request.headers, 400, "server-err-missing-backup", "Missing backup content");
  const bool replace = body_text_member(body, "mode") == std::optional<std::string>("restore");
  const auto result = through_temp_file("vault-import", content, [replace](const std::filesystem::path& path) {
    return replace ? secret_guard::vault_restore_backup(path) : secret_guard::vault_import_backup(path);
  });
  if (!result) return result.error();
  if (!*result) return operation_error(400, result->error().message);
  return ok_reply({{"count", **result}});
}

Response export_password(const Request& request, const json& body) {
  const auto path = temp_file_path("vault-export");
  const auto count = secret_guard::vault_export_with_password(body_text_member(body, "password").value_or(""), path);
  std::error_code ec;
  if (!count) {
    std::filesystem::remove(path, ec);
    return operation_error(400, count.error().message);
  }
  const auto bytes = base::read_file_bytes(path);
  std::filesystem::remove(path, ec);
  if (!bytes || !*bytes) {
    const std::string reason = bytes ? "No such file or directory" : bytes.error().message;
    return operation_error(500, localize_message_with_args(request_locale(request.headers),
                                                           "server-vault-export-read-failed",
                                                           "Failed to read the export: {error}", {{"error", reason}}));
  }
  return ok_reply({{"count", *count}, {"filename", backup_name("vault-export-")}, {"content", **bytes}});
}

Response import_password(const Request& request, const json& body) {
  const std::string content = body_text_member(body, "content").value_or("");
  if (content.empty())
    return json_error_reply(request.headers, 400, "server-err-missing-export", "Missing export file content");
  const std::string password = body_text_member(body, "password").value_or("");
  const auto result = through_temp_file("vault-pw-import", content, [&password](const std::filesystem::path& path) {
    return secret_guard::vault_import_with_password(path, password);
  });
  if (!result) return result.error();
  if (!*result) return operation_error(400, result->error().message);
  return ok_reply({{"added", **result}});
}

}  // namespace

std::optional<secret_guard::VaultDeleteSelector> parse_vault_delete_scope(std::string_view scope,
                                                                          const std::vector<std::string>& ids,
                                                                          std::string_view kind) {
  const std::string_view word = base::trim_unicode_space(scope);
  if (word == "all") return secret_guard::DeleteAll{};
  if (word == "detected") return secret_guard::DeleteDetected{};
  if (word == "ids" && !ids.empty()) return secret_guard::DeleteIds{ids};
  const std::string_view trimmed_kind = base::trim_unicode_space(kind);
  if (word == "kind" && !trimmed_kind.empty()) return secret_guard::DeleteKind{std::string(trimmed_kind)};
  return std::nullopt;
}

void install_password_generator(PasswordGenerator next) {
  std::lock_guard lock(generator_mu);
  generator = std::move(next);
}

void add_vault_routes(server::Router& router, const WebApiState& state) {
  using I = Input;
  add_web_route(router, state, Method::Get, "/api/vault", I::None, list_entries);
  add_web_route(router, state, Method::Get, "/api/vault/value", I::None, entry_value);
  add_web_route(router, state, Method::Post, "/api/vault/note", I::JsonBody, [](const Request& r, const json& b) {
    return set_field(r, b, [](const std::string& id, const json& body) {
      return secret_guard::vault_set_note(id, body_text_member(body, "note").value_or(""));
    });
  });
  add_web_route(router, state, Method::Post, "/api/vault/username", I::JsonBody, [](const Request& r, const json& b) {
    return set_field(r, b, [](const std::string& id, const json& body) {
      return secret_guard::vault_set_username(id, body_text_member(body, "username").value_or(""));
    });
  });
  add_web_route(router, state, Method::Post, "/api/vault/category", I::JsonBody, [](const Request& r, const json& b) {
    return set_field(r, b, [](const std::string& id, const json& body) {
      return secret_guard::vault_set_category(id, body_text_member(body, "category").value_or(""));
    });
  });
  add_web_route(router, state, Method::Post, "/api/vault/ai_usable", I::JsonBody, [](const Request& r, const json& b) {
    return set_field(r, b, [](const std::string& id, const json& body) {
      return secret_guard::vault_set_ai_usable(id, body_bool_member(body, "usable").value_or(false));
    });
  });
  add_web_route(router, state, Method::Post, "/api/vault/add", I::JsonBody, add_entry);
  add_web_route(router, state, Method::Post, "/api/vault/generate", I::JsonBody, generate);
  add_web_route(router, state, Method::Post, "/api/vault/delete", I::JsonBody, delete_entry);
  add_web_route(router, state, Method::Post, "/api/vault/delete_batch", I::JsonBody, delete_batch);
  // The backup reads no body: a broken one does not matter to it.
  add_web_route(router, state, Method::Post, "/api/vault/backup", I::None, backup);
  add_web_route(router, state, Method::Post, "/api/vault/restore", I::JsonBody, restore);
  add_web_route(router, state, Method::Post, "/api/vault/export_password", I::JsonBody, export_password);
  add_web_route(router, state, Method::Post, "/api/vault/import_password", I::JsonBody, import_password);
}

}  // namespace zelt::web_api
