#include "ai/verify_loop/verify_config.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>

#include "ai/tool_catalog/project_command.hpp"
#include "base/file_bytes.hpp"
#include "base/lexical_path.hpp"
#include "base/path_names.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::verify_loop {

namespace fs = std::filesystem;
using evaluation::RawApp;
using evaluation::RawCommand;
using evaluation::RawVerify;

namespace {

constexpr std::array<std::string_view, 9> kShellNames{"sh",   "zsh",  "cmd",     "bash",          "fish",
                                                      "pwsh", "cmd.exe", "powershell", "powershell.exe"};
constexpr std::array<std::string_view, 6> kInterpreterNames{"php", "node", "ruby", "perl", "python", "python3"};
constexpr std::array<std::string_view, 4> kInlineShellFlags{"-c", "/c", "-command", "/command"};
constexpr std::array<char, 5> kShellMetacharacters{'|', '>', '<', ';', '`'};
constexpr std::array<std::string_view, 11> kDangerousPatterns{
    "rm -rf", "rm -fr", "sudo ", "git push", "git reset --hard", "git clean -f", "git clean -x", "mkfs",
    "drop table", "truncate table", "deploy "};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// How a path written in a verification file relates to the project root. Both separators count,
// so a file written on another system is judged the same way.
enum class PathForm { Plain, DotsOnly, Absolute, Escaping };

bool is_drive_prefix(std::string_view part) {
  return part.size() >= 2 && part[1] == ':' &&
         ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

PathForm path_form(std::string_view text) {
  if (!text.empty() && (text.front() == '/' || text.front() == '\\')) return PathForm::Absolute;
  if (text.size() >= 3 && is_drive_prefix(text) && (text[2] == '/' || text[2] == '\\')) return PathForm::Absolute;
  bool names = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = std::min(text.find_first_of("/\\", start), text.size());
    const auto part = text.substr(start, end - start);
    if (part == "..") return PathForm::Escaping;
    if (start == 0 && is_drive_prefix(part)) return PathForm::Escaping;
    if (!part.empty() && part != ".") names = true;
    start = end + 1;
  }
  return names ? PathForm::Plain : PathForm::DotsOnly;
}

std::string_view base_name(std::string_view program) {
  const auto slash = program.find_last_of("/\\");
  return slash == std::string_view::npos ? program : program.substr(slash + 1);
}

bool holds_unicode_space(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto step = base::decode_utf8_at(text, at);
    if (step.valid && base::is_unicode_space(step.code_point)) return true;
    at += step.length;
  }
  return false;
}

// "{name}={value} 超出 {lo}..{hi}，已钳位为 {bounded}" when bounding changed the value.
template <typename T>
T bounded_with_notice(T value, T low, T high, std::string_view name, std::vector<std::string>& notices) {
  const T bounded = std::clamp(value, low, high);
  if (bounded != value) notices.push_back(fmt::format("{}={} 超出 {}..{}，已钳位为 {}", name, value, low, high, bounded));
  return bounded;
}

template <typename T>
void take_local(std::optional<T>& merged, const std::optional<T>& local) {
  if (local) merged = local;
}

// Field by field over `members`, the local value winning wherever the local table sets it; a
// table that only one side has is taken whole.
template <typename T, typename... Members>
std::optional<T> merge_by_field(const std::optional<T>& shared, const std::optional<T>& local, Members... members) {
  if (!shared || !local) return local ? local : shared;
  T merged = *shared;
  (take_local(merged.*members, (*local).*members), ...);
  return merged;
}

RawVerify merge_raw_verify(const RawVerify& shared, const RawVerify& local) {
  RawVerify merged = *merge_by_field(std::optional(shared), std::optional(local), &RawVerify::enabled,
                                     &RawVerify::timeout_secs, &RawVerify::max_attempts,
                                     &RawVerify::same_failure_stop, &RawVerify::auto_detect);
  merged.static_stage = merge_raw_command(shared.static_stage, local.static_stage);
  merged.test = merge_raw_command(shared.test, local.test);
  merged.app = merge_by_field(shared.app, local.app, &RawApp::kind, &RawApp::program, &RawApp::args,
                              &RawApp::timeout_secs, &RawApp::artifact_paths);
  return merged;
}

std::optional<Error> check_texts(std::string_view key, std::string_view program, std::span<const std::string> args) {
  std::vector<std::string_view> texts{program};
  texts.insert(texts.end(), args.begin(), args.end());
  for (const auto text : texts) {
    if (text.find('\0') != std::string_view::npos) return Error::format("{} 含 NUL 字符，拒绝执行", key);
    for (const char c : kShellMetacharacters)
      if (text.find(c) != std::string_view::npos)
        return Error::format("{} 含 shell 元字符 `{}`（`{}`）；请改用 program + args，不要把 shell 命令塞进验证配置", key,
                             c, text);
    if (text.find("$(") != std::string_view::npos)
      return Error::format("{} 含命令替换 `$(`（`{}`），拒绝执行", key, text);
  }
  return std::nullopt;
}

std::optional<Error> check_shell_arguments(const fs::path& root, std::string_view key, std::span<const std::string> args) {
  for (const auto& arg : args)
    if (one_of(kInlineShellFlags, base::ascii_lower(arg)))
      return Error::format("{} 禁止 shell 内联命令（-c / /C / -Command）；请把逻辑写进项目内脚本，再传脚本路径", key);
  for (const auto& arg : args)
    if (arg.empty() || (arg.front() != '-' && arg.front() != '/')) return check_script_path(root, key, arg);
  return Error::format("{} 使用 shell 时必须把项目内脚本路径作为第一个参数", key);
}

fs::path canonical_or_given(const fs::path& path) {
  std::error_code ec;
  auto canonical = fs::canonical(path, ec);
  return ec ? path : canonical;
}

}  // namespace

Result<std::optional<evaluation::RawFile>> read_verify_file(const fs::path& path) {
  auto bytes = base::read_file_bytes(path);
  if (!bytes) return std::unexpected(Error::format("读取 {} 失败: {}", path.string(), bytes.error().message));
  if (!*bytes) return std::optional<evaluation::RawFile>();
  auto file = evaluation::read_verify_manifest(**bytes);
  if (!file) {
    auto report = file.error().report();
    while (!report.empty() && report.back() == '\n') report.pop_back();
    return std::unexpected(Error::format("解析 {} 失败: {}", path.string(), report));
  }
  return std::optional<evaluation::RawFile>(std::move(*file));
}

std::optional<RawCommand> merge_raw_command(const std::optional<RawCommand>& shared,
                                            const std::optional<RawCommand>& local) {
  return merge_by_field(shared, local, &RawCommand::program, &RawCommand::args, &RawCommand::timeout_secs,
                        &RawCommand::required);
}

std::uint32_t bound_count_setting(std::optional<std::uint32_t> value, std::string_view key,
                                  std::vector<std::string>& notices) {
  return bounded_with_notice(value.value_or(kDefaultVerifyCount), kMinVerifyCount, kMaxVerifyCount, key, notices);
}

std::uint64_t bound_verify_timeout(std::uint64_t secs) {
  return std::clamp(secs, kMinVerifyTimeoutSecs, kMaxVerifyTimeoutSecs);
}

std::optional<Error> check_script_path(const fs::path& root, std::string_view key, std::string_view path) {
  switch (path_form(path)) {
    case PathForm::Absolute: return Error::format("{} 脚本路径必须是项目内相对路径（`{}`）", key, path);
    case PathForm::Escaping: return Error::format("{} 脚本路径不能包含 `..` / 根前缀（`{}`）", key, path);
    case PathForm::Plain:
    case PathForm::DotsOnly: break;
  }
  const fs::path joined = root / fs::path(std::string(path));
  std::error_code ec;
  if (!fs::exists(joined, ec)) return Error::format("{} 脚本不存在：{}", key, path);
  // A link or another redirecting entry may lead out of the project.
  if (!base::is_inside_root(canonical_or_given(joined), canonical_or_given(root)))
    return Error::format("{} 脚本路径越出项目根：{}", key, path);
  return std::nullopt;
}

std::optional<Error> check_dangerous_pattern(std::string_view key, std::string_view program,
                                             std::span<const std::string> args) {
  std::string line = fmt::format("{} ", program);
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) line += ' ';
    line += args[i];
  }
  line = base::ascii_lower(line);
  for (const auto pattern : kDangerousPatterns)
    if (line.find(pattern) != std::string::npos)
      return Error::format("{} 命令含危险模式 `{}`，拒绝作为验证命令", key, pattern);
  return std::nullopt;
}

Result<VerifyCommand> validate_verify_command(const fs::path& root, std::string_view key, const RawCommand& raw,
                                              std::vector<std::string>& notices) {
  VerifyCommand command;
  command.program = std::string(base::trim_unicode_space(raw.program.value_or(std::string())));
  command.args = raw.args.value_or(std::vector<std::string>{});
  const auto& program = command.program;
  if (program.empty()) return std::unexpected(Error::format("{}.program 不能为空（使用 program + args，不拼 shell）", key));
  if (holds_unicode_space(program))
    return std::unexpected(Error::format("{}.program 含空白（`{}`）；请写成 program + args 数组", key, program));
  if (auto error = check_texts(key, program, command.args)) return std::unexpected(std::move(*error));
  const auto name = base_name(program);
  if (one_of(kShellNames, name)) {
    if (auto error = check_shell_arguments(root, key, command.args)) return std::unexpected(std::move(*error));
  } else if (program.find_first_of("/\\") != std::string::npos) {
    if (auto error = check_script_path(root, key, program)) return std::unexpected(std::move(*error));
  }
  if (one_of(kInterpreterNames, name) &&
      std::any_of(command.args.begin(), command.args.end(), [](const auto& a) { return a == "-c" || a == "-e"; }))
    return std::unexpected(Error::format("{} 禁止解释器内联代码（{}/-e）；请改用项目内脚本文件", key, "-c"));
  if (auto error = check_dangerous_pattern(key, program, command.args)) return std::unexpected(std::move(*error));
  if (raw.timeout_secs)
    command.timeout_secs = bounded_with_notice(*raw.timeout_secs, kMinVerifyTimeoutSecs, kMaxVerifyTimeoutSecs,
                                               fmt::format("{}.timeout_secs", key), notices);
  command.required = raw.required.value_or(true);
  return command;
}

Result<VerifyConfig> load_verify_config(const fs::path& root) {
  const auto shared = ZELT_TRY(read_verify_file(root / evaluation::kVerifyManifestFile));
  const auto local = ZELT_TRY(read_verify_file(root / evaluation::kLocalVerifyManifestFile));
  VerifyConfig config;
  config.shared_file_found = shared.has_value();
  config.local_file_found = local.has_value();
  if (!shared && !local) return config;

  const RawVerify merged = merge_raw_verify(shared ? shared->verify.value_or(RawVerify{}) : RawVerify{},
                                            local ? local->verify.value_or(RawVerify{}) : RawVerify{});
  auto& notices = config.notices;
  config.timeout_secs = bounded_with_notice(merged.timeout_secs.value_or(kDefaultVerifyTimeoutSecs),
                                            kMinVerifyTimeoutSecs, kMaxVerifyTimeoutSecs,
                                            std::string_view("verify.timeout_secs"), notices);
  config.max_attempts = bound_count_setting(merged.max_attempts, "verify.max_attempts", notices);
  config.same_failure_stop = bound_count_setting(merged.same_failure_stop, "verify.same_failure_stop", notices);
  config.enabled = merged.enabled.value_or(false);
  config.auto_detect = merged.auto_detect.value_or(false);
  // A disabled file is not checked further, so a wrong command in it goes unreported.
  if (!config.enabled) return config;

  if (merged.static_stage)
    config.static_command = ZELT_TRY(validate_verify_command(root, "verify.static", *merged.static_stage, notices));
  if (merged.test) config.test_command = ZELT_TRY(validate_verify_command(root, "verify.test", *merged.test, notices));

  if (merged.app) {
    const auto& app = *merged.app;
    const auto kind = base::ascii_lower(base::trim_unicode_space(app.kind.value_or("none")));
    if (kind != "none" && kind != "command")
      return std::unexpected(
          Error::format("verify.app.kind=\"{}\" 不支持（当前仅 none | command；web/desktop 步骤留后续）", kind));
    for (const auto& entry : app.artifact_paths.value_or(std::vector<std::string>{})) {
      const auto trimmed = base::trim_unicode_space(entry);
      const auto form = path_form(trimmed);
      if (trimmed.empty() || form == PathForm::Absolute)
        return std::unexpected(Error::format("verify.app.artifact_paths 必须是项目内相对路径（`{}`）", entry));
      if (form != PathForm::Plain)
        return std::unexpected(Error::format("verify.app.artifact_paths 不能是 `.` 或包含 `..` / 根前缀（`{}`）", entry));
      config.app_artifact_paths.push_back(entry);
    }
    config.app_runs_command = kind == "command";
    if (config.app_runs_command) {
      const RawCommand command{app.program.value_or(std::string()), app.args, app.timeout_secs, true};
      config.app_command = ZELT_TRY(validate_verify_command(root, "verify.app", command, notices));
    }
  }

  if (config.auto_detect) {
    // Detected commands come from the project's own marker files, not from the verification
    // files, so they skip the checks above.
    const auto detected = [](const std::optional<tools::ProjectCommand>& found) -> std::optional<VerifyCommand> {
      if (!found) return std::nullopt;
      return VerifyCommand{found->program, found->args, std::nullopt, true};
    };
    if (!config.static_command) config.static_command = detected(tools::project_check_command(root));
    if (!config.test_command) config.test_command = detected(tools::detect_project_test_command(root));
  }

  if (config.local_file_found && !config.shared_file_found)
    notices.push_back("只找到 .zelt-agent/verify.toml（本机覆盖）；它不随项目共享、也不进检查点文件树。");
  else if (config.local_file_found)
    notices.push_back("已应用 .zelt-agent/verify.toml 本机覆盖（未提交、不随项目共享）。");
  if (!has_verify_command(config))
    notices.push_back("enabled=true 但没有任何可执行验证命令（static/test/app）；Verify Loop 不会运行。");
  return config;
}

bool has_verify_command(const VerifyConfig& config) {
  return config.static_command || config.test_command || (config.app_runs_command && config.app_command);
}

bool is_plain_project_path(std::string_view text) {
  return path_form(base::trim_unicode_space(text)) == PathForm::Plain;
}

bool is_verification_file(const fs::path& root, std::string_view path) {
  if (base::trim_unicode_space(path).empty()) return false;
  const fs::path given{std::string(path)};
  const fs::path target = base::normalize_path_lexically(given.is_absolute() ? given : root / given);
  for (const auto name : {evaluation::kVerifyManifestFile, evaluation::kLocalVerifyManifestFile})
    if (target == base::normalize_path_lexically(root / fs::path(std::string(name)))) return true;
  return false;
}

}  // namespace zelt::verify_loop
