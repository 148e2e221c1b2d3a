#include "ai/builtin_tools/password_tool.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "ai/secret_guard/password_generator.hpp"
#include "ai/secret_guard/secret_reference.hpp"
#include "ai/secret_guard/secret_registration.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::tools::builtin {
namespace {

// A bool argument counts only when it is a JSON bool.
std::optional<bool> bool_arg(const nlohmann::json& arguments, const char* key) {
  if (!arguments.is_object()) return std::nullopt;
  const auto it = arguments.find(key);
  if (it == arguments.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// The 32-bit arguments keep the low 32 bits of a larger integer.
std::uint32_t u32_arg(const nlohmann::json& arguments, const char* key, std::uint32_t fallback) {
  const auto value = optional_count_arg(arguments, key);
  return value ? static_cast<std::uint32_t>(*value) : fallback;
}

}  // namespace

std::expected<std::string, std::string> password_generator_tool(const nlohmann::json& arguments) {
  secret_guard::PasswordSettings settings;
  settings.length = optional_count_arg(arguments, "length").value_or(20);
  settings.uppercase = bool_arg(arguments, "uppercase").value_or(true);
  settings.lowercase = bool_arg(arguments, "lowercase").value_or(true);
  settings.digits = bool_arg(arguments, "digits").value_or(true);
  settings.symbols = bool_arg(arguments, "symbols").or_else([&] { return bool_arg(arguments, "include_symbols"); })
                         .value_or(true);
  settings.exclude_ambiguous = bool_arg(arguments, "exclude_ambiguous").value_or(true);
  const std::optional<std::uint64_t> count_given = optional_count_arg(arguments, "count");
  const std::optional<std::uint64_t> cost_given = optional_count_arg(arguments, "cost");
  const std::string purpose = optional_str_arg(arguments, "purpose").value_or("");
  const std::string hash = optional_str_arg(arguments, "hash").value_or("none");
  const secret_guard::PasswordHashParams params{
      .cost = cost_given ? static_cast<std::uint32_t>(*cost_given) : 12u,
      .argon2_memory_kib = u32_arg(arguments, "argon2_memory_kib", 19456),
      .argon2_iterations = u32_arg(arguments, "argon2_iterations", 2),
      .argon2_parallelism = u32_arg(arguments, "argon2_parallelism", 1),
  };

  if (auto valid = secret_guard::validate_password_settings(settings); !valid)
    return std::unexpected(std::move(valid.error().message));
  const std::uint64_t count = count_given.value_or(1);
  if (count < 1 || count > 10) return std::unexpected(fmt::format("count 须在 1–10 之间，收到 {}", count));
  if (params.cost < 4 || params.cost > 15) return std::unexpected(std::string("cost（bcrypt）须在 4–15 之间"));

  // The nominal pool the entropy figure is told for.
  int pool = settings.uppercase && settings.lowercase ? 52 : (settings.uppercase || settings.lowercase ? 26 : 0);
  if (settings.digits) pool += 10;
  if (settings.symbols) pool += 23;
  if (settings.exclude_ambiguous) pool = std::max(pool - 5, 0);
  const double entropy = std::log2(static_cast<double>(std::max(pool, 1))) * static_cast<double>(settings.length);

  std::string lines;
  for (std::uint64_t i = 0; i < count; ++i) {
    auto password = secret_guard::make_password(settings);
    if (!password) return std::unexpected(std::move(password.error().message));
    const auto stored = secret_guard::vault_register_secret(*password, "password", "tool", "", purpose, "AI 生成");
    std::string line = secret_guard::make_secret_reference(stored.id);
    if (hash != "none") {
      auto digest = secret_guard::hash_password(*password, hash, params);
      if (!digest) return std::unexpected(std::move(digest.error().message));
      line += fmt::format("   {}: {}", hash, *digest);
    }
    lines += line + "\n";
  }

  std::string out = fmt::format(
      "✅ 已生成 {} 个强随机密码（{} 字符，熵≈{:.0f} bits），已存入本地加密保险箱（用户可在「保险箱」中查看与复制）。\n\n",
      count, settings.length, entropy);
  out += lines;
  out += "\n用法：写文件或 shell 命令中直接引用句柄，执行时本地自动代换为真值；请勿猜测或要求回显。";
  if (hash == "bcrypt" || hash == "argon2")
    out += "\n（哈希串可直接写入目标系统的密码存储字段；argon2 为新系统首选，md5 仅限旧系统兼容。）";
  if (!purpose.empty()) out += "\n用途：" + purpose;
  return out;
}

}  // namespace zelt::tools::builtin
