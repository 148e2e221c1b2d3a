// The vault routes end to end over HTTP against the real vault in the test's data directory.
#include "agent/server/web_api/vault_routes.hpp"

#include <optional>

#include <gtest/gtest.h>

#include "agent/server/web_api/web_api_server_test.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "ai/secret_guard/secret_registration.hpp"
#include "ai/secret_guard/test_support.hpp"
#include "ai/secret_guard/vault_store.hpp"

namespace zelt::web_api {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Files of the temporary folder named by the routes' prefixes.
std::vector<fs::path> vault_temp_files() {
  std::vector<fs::path> found;
  for (const auto& item : fs::directory_iterator(fs::temp_directory_path())) {
    const std::string name = item.path().filename().string();
    if (name.starts_with("vault-import-") || name.starts_with("vault-pw-import-") || name.starts_with("vault-export-"))
      found.push_back(item.path());
  }
  return found;
}

class VaultRoutes : public testing::WebApiServer {
 protected:
  void SetUp() override {
    // A temporary folder of this test alone: tests running beside it in other processes leave
    // their own files in the shared one.
    tmp_env_.emplace("TMPDIR", tmp_.path().string());
    secret_guard::unload_secret_vault();
    std::error_code ec;
    fs::remove(secret_guard::secret_vault_path(), ec);
    temp_before_ = vault_temp_files();
    start(WebApiState{"adm", ""});
  }
  void TearDown() override {
    WebApiServer::TearDown();
    EXPECT_EQ(vault_temp_files(), temp_before_) << "a route left a temporary file behind";
  }
  http::HttpResponse call(const std::string& path, const json& body) const {
    return post(path, body, {{"x-auth", "adm"}});
  }
  std::string add(const std::string& value, json extra = json::object()) {
    extra["password"] = value;
    secret_guard::testing::VaultedValues::instance().add(value);
    const auto r = call("/api/vault/add", extra);
    EXPECT_EQ(r.status, 200) << r.body;
    return body_of(r)["id"];
  }
  json entries() const { return body_of(get("/api/vault", {{"x-auth", "adm"}}))["entries"]; }
  json entry(const std::string& id) const {
    for (const auto& e : entries())
      if (e["id"] == id) return e;
    return nullptr;
  }

  std::vector<fs::path> temp_before_;
  zelt::testing::ScopedTempDir tmp_;
  std::optional<zelt::testing::ScopedEnv> tmp_env_;
};

TEST_F(VaultRoutes, AddListReadAndEdit) {
  EXPECT_EQ(entries(), json::array());
  const std::string id = add("  s3cret-value-one  ", {{"note", "n1"}, {"kind", "Generated"}});
  EXPECT_TRUE(id.starts_with("sg_"));
  EXPECT_EQ(id.size(), 15u);
  const auto listed = entries();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_FALSE(listed[0].contains("value"));
  EXPECT_EQ(listed[0]["kind"], "manual");
  EXPECT_EQ(listed[0]["source"], "manual");
  EXPECT_EQ(listed[0]["ai_usable"], false);
  const auto value = get("/api/vault/value?id=" + id, {{"x-auth", "adm"}});
  EXPECT_EQ(value.body, R"({"value":"s3cret-value-one"})");

  // The same value again: the existing entry, its note kept.
  const auto again = call("/api/vault/add", {{"password", "s3cret-value-one"}, {"note", "other"}});
  EXPECT_EQ(body_of(again), (json{{"ok", true}, {"id", id}, {"created", false}}));
  EXPECT_EQ(entry(id)["note"], "n1");
  const std::string generated = add("g3nerated-value-two", {{"kind", "generated"}});
  EXPECT_EQ(entry(generated)["kind"], "generated");
  EXPECT_EQ(entry(generated)["ai_usable"], true);

  EXPECT_EQ(call("/api/vault/note", {{"id", id}}).body, R"({"ok":true})");
  EXPECT_EQ(entry(id)["note"], "");
  EXPECT_EQ(call("/api/vault/username", {{"id", id}, {"username", " u "}}).body, R"({"ok":true})");
  EXPECT_EQ(entry(id)["username"], " u ");
  EXPECT_EQ(call("/api/vault/category", {{"id", id}, {"category", " cat "}}).body, R"({"ok":true})");
  EXPECT_EQ(entry(id)["category"], "cat");
  EXPECT_EQ(call("/api/vault/ai_usable", {{"id", id}, {"usable", true}}).body, R"({"ok":true})");
  EXPECT_EQ(entry(id)["ai_usable"], true);
  EXPECT_EQ(call("/api/vault/ai_usable", {{"id", id}, {"usable", "true"}}).body, R"({"ok":true})");
  EXPECT_EQ(entry(id)["ai_usable"], false);

  EXPECT_EQ(call("/api/vault/delete", {{"id", id}}).body, R"({"ok":true})");
  EXPECT_TRUE(entry(id).is_null());
}

TEST_F(VaultRoutes, RefusalsOfEachRoute) {
  const std::string id = add("refusal-value-1");
  const struct {
    const char* path;
    json body;
    int status;
    const char* body_text;
  } cases[] = {
      {"/api/vault/add", {{"password", "   "}}, 400, R"({"error":"Password cannot be empty"})"},
      {"/api/vault/add", {{"password", 5}}, 400, R"({"error":"Password cannot be empty"})"},
      {"/api/vault/username", json::object(), 400, R"({"error":"Missing id"})"},
      {"/api/vault/category", {{"id", ""}}, 400, R"({"error":"Missing id"})"},
      {"/api/vault/ai_usable", {{"id", "sg_000000000000"}}, 404, R"({"error":"Vault entry not found"})"},
      {"/api/vault/note", {{"id", "sg_000000000000"}}, 404, R"({"error":"Vault entry not found"})"},
      {"/api/vault/delete", {{"id", 42}}, 400, R"({"error":"Missing id"})"},
      {"/api/vault/delete", {{"id", "sg_000000000000"}}, 404, R"({"error":"Vault entry not found"})"},
      {"/api/vault/delete_batch", {{"scope", "All"}}, 400,
       R"x({"error":"Invalid scope (all/detected/ids/kind; ids/kind must not be empty)"})x"},
      {"/api/vault/delete_batch", {{"scope", "ids"}, {"ids", {1, 2}}}, 400,
       R"x({"error":"Invalid scope (all/detected/ids/kind; ids/kind must not be empty)"})x"},
      {"/api/vault/delete_batch", {{"scope", "kind"}, {"kind", "  "}}, 400,
       R"x({"error":"Invalid scope (all/detected/ids/kind; ids/kind must not be empty)"})x"},
      {"/api/vault/restore", {{"mode", "restore"}}, 400, R"({"error":"Missing backup content"})"},
      {"/api/vault/import_password", {{"content", ""}}, 400, R"({"error":"Missing export file content"})"},
      {"/api/vault/generate", {{"length", 300}}, 400, R"({"error":"length 须在 8–256 之间，收到 300"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.body.dump());
    const auto r = call(c.path, c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body_text);
  }
  // The localised form of a refusal, and the missing id of the value route.
  EXPECT_EQ(post("/api/vault/username", json::object(), {{"x-auth", "adm"}, {"Accept-Language", "zh-CN"}}).body,
            R"({"error":"缺少 id"})");
  for (const char* path : {"/api/vault/value", "/api/vault/value?id=", "/api/vault/value?id=sg_000000000000"}) {
    SCOPED_TRACE(path);
    const auto r = get(path, {{"x-auth", "adm"}});
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, R"({"error":"Vault entry not found"})");
  }
  // Without the admin token every vault route refuses.
  for (const char* path : {"/api/vault/add", "/api/vault/delete_batch", "/api/vault/export_password"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(post(path, {{"password", "x"}}, {testing::kFromLan}).status, 401);
  }
  EXPECT_FALSE(entry(id).is_null());
}

TEST_F(VaultRoutes, DeleteBatchByEachScope) {
  const std::string a = add("batch-value-aaa1");
  const std::string b = add("batch-value-bbb2");
  const std::string c = add("batch-value-ccc3");
  const std::string detected = secret_guard::register_detected_secret("batch-detected-ddd4", "api_key", "");
  secret_guard::testing::VaultedValues::instance().add("batch-detected-ddd4");
  ASSERT_FALSE(detected.empty());
  EXPECT_EQ(body_of(call("/api/vault/delete_batch", {{"scope", "kind"}, {"kind", " nothing "}})),
            (json{{"ok", true}, {"removed", 0}}));
  EXPECT_EQ(body_of(call("/api/vault/delete_batch", {{"scope", "detected"}}))["removed"], 1);
  EXPECT_EQ(body_of(call("/api/vault/delete_batch", {{"scope", "ids"}, {"ids", {a, 3, b}}}))["removed"], 2);
  EXPECT_EQ(entries().size(), 1u);
  EXPECT_FALSE(entry(c).is_null());
  EXPECT_EQ(body_of(call("/api/vault/delete_batch", {{"scope", "kind"}, {"kind", " manual "}}))["removed"], 1);
  add("batch-value-eee5");
  EXPECT_EQ(body_of(call("/api/vault/delete_batch", {{"scope", "  all "}}))["removed"], 1);
  EXPECT_EQ(entries(), json::array());
}

TEST_F(VaultRoutes, BackupRestoreAndMerge) {
  const auto before = call("/api/vault/backup", json::object());
  EXPECT_EQ(before.status, 404);
  EXPECT_EQ(before.body, R"({"error":"Vault is empty; nothing to back up"})");

  const std::string kept = add("backup-value-one1");
  const auto backup = call("/api/vault/backup", json::object());
  ASSERT_EQ(backup.status, 200);
  const auto taken = body_of(backup);
  EXPECT_EQ(taken["ok"], true);
  EXPECT_TRUE(std::string(taken["filename"]).starts_with("vault-backup-"));
  EXPECT_EQ(taken["content"], secret_guard::testing::read_file(secret_guard::secret_vault_path()));

  const std::string later = add("backup-value-two2");
  // "Restore" with a capital letter merges: nothing is new.
  EXPECT_EQ(body_of(call("/api/vault/restore", {{"content", taken["content"]}, {"mode", "Restore"}})),
            (json{{"ok", true}, {"count", 0}}));
  EXPECT_EQ(entries().size(), 2u);
  // Replacing takes the vault back to the backup.
  EXPECT_EQ(body_of(call("/api/vault/restore", {{"content", taken["content"]}, {"mode", "restore"}})),
            (json{{"ok", true}, {"count", 1}}));
  EXPECT_EQ(entries().size(), 1u);
  EXPECT_TRUE(entry(later).is_null());
  // An empty backup is refused by the vault, which stays as it was.
  const auto refused = call("/api/vault/restore", {{"content", R"({"entries":[]})"}, {"mode", "restore"}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_TRUE(body_of(refused).contains("error"));
  EXPECT_FALSE(entry(kept).is_null());
}

TEST_F(VaultRoutes, PasswordExportAndImport) {
  const auto empty = call("/api/vault/export_password", {{"password", "12345678"}});
  EXPECT_EQ(empty.status, 400);
  add("export-value-one1");
  add("export-value-two2");
  const auto short_password = call("/api/vault/export_password", {{"password", "1234567"}});
  EXPECT_EQ(short_password.status, 400);
  EXPECT_TRUE(body_of(short_password).contains("error"));
  EXPECT_EQ(call("/api/vault/export_password", json::object()).status, 400);

  const auto exported = call("/api/vault/export_password", {{"password", "12345678"}});
  ASSERT_EQ(exported.status, 200) << exported.body;
  const auto answer = body_of(exported);
  EXPECT_EQ(answer["count"], 2);
  const std::string filename = answer["filename"];
  EXPECT_TRUE(filename.starts_with("vault-export-"));
  EXPECT_EQ(filename.find_first_not_of("0123456789", 13), filename.size() - 5);
  const std::string content = answer["content"];
  EXPECT_EQ(content.find("export-value-one1"), std::string::npos);

  const auto wrong = call("/api/vault/import_password", {{"content", content}, {"password", "87654321"}});
  EXPECT_EQ(wrong.status, 400);
  EXPECT_EQ(wrong.body, R"({"error":"口令错误或文件损坏"})");
  ASSERT_EQ(call("/api/vault/delete_batch", {{"scope", "all"}}).status, 200);
  EXPECT_EQ(body_of(call("/api/vault/import_password", {{"content", content}, {"password", "12345678"}})),
            (json{{"ok", true}, {"added", 2}}));
  EXPECT_EQ(body_of(call("/api/vault/import_password", {{"content", content}, {"password", "12345678"}})),
            (json{{"ok", true}, {"added", 0}}));
  EXPECT_EQ(entries().size(), 2u);
}

TEST_F(VaultRoutes, GenerationAsksTheInstalledGenerator) {
  std::vector<PasswordOptions> asked;
  install_password_generator([&asked](const PasswordOptions& o) -> Result<std::string> {
    asked.push_back(o);
    if (o.length < 8) return std::unexpected(Error{"too short"});
    return std::string(o.length, 'x');
  });
  EXPECT_EQ(body_of(call("/api/vault/generate", {{"purpose", "db"}})),
            (json{{"ok", true}, {"value", std::string(16, 'x')}, {"purpose", "db"}}));
  for (const json& length : {json(-5), json(12.5), json("9")}) {
    SCOPED_TRACE(length.dump());
    EXPECT_EQ(call("/api/vault/generate", {{"length", length}}).status, 200);
    EXPECT_EQ(asked.back().length, 16u);
  }
  const auto refused = call("/api/vault/generate", {{"length", 4}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, R"({"error":"too short"})");
  call("/api/vault/generate", {{"uppercase", false}, {"digits", nullptr}, {"symbols", "no"}});
  EXPECT_FALSE(asked.back().uppercase);
  EXPECT_TRUE(asked.back().digits);
  EXPECT_TRUE(asked.back().symbols);
  EXPECT_TRUE(asked.back().exclude_ambiguous);
  install_password_generator({});
  EXPECT_TRUE(entries().empty());
}

TEST_F(VaultRoutes, WithoutAnInstalledGeneratorTheBuiltInOneAnswers) {
  const json made = body_of(call("/api/vault/generate", {{"digits", false}, {"symbols", false}}));
  ASSERT_TRUE(made.at("value").is_string()) << made.dump();
  const std::string value = made.at("value").get<std::string>();
  EXPECT_EQ(value.size(), 16u);
  EXPECT_EQ(value.find_first_not_of("abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ"), std::string::npos);
  EXPECT_TRUE(entries().empty()) << "the route only makes a password; the console stores it";
}

TEST(VaultDeleteScope, ParsesTheRouteTexts) {
  using secret_guard::VaultDeleteSelector;
  EXPECT_TRUE(std::holds_alternative<secret_guard::DeleteAll>(*parse_vault_delete_scope(" all ", {}, "")));
  EXPECT_TRUE(std::holds_alternative<secret_guard::DeleteDetected>(*parse_vault_delete_scope("detected", {}, "")));
  EXPECT_EQ(std::get<secret_guard::DeleteIds>(*parse_vault_delete_scope("ids", {"a", "b"}, "")).ids,
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(std::get<secret_guard::DeleteKind>(*parse_vault_delete_scope("kind", {}, " api_key ")).kind, "api_key");
  for (const char* scope : {"All", "ids", "kind", "", "everything"}) {
    SCOPED_TRACE(scope);
    EXPECT_FALSE(parse_vault_delete_scope(scope, {}, " "));
  }
}

}  // namespace
}  // namespace zelt::web_api
