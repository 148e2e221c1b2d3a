#include "base/program_lookup.hpp"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "base/platform/r_install_folders.hpp"
#include "base/utf8.hpp"
#include "base/text_case.hpp"

namespace zelt::base {
namespace {

namespace fs = std::filesystem;

// TeX Live names its binary folders after the machine and system.
#if defined(__x86_64__)
constexpr const char* kTexLiveArch = "x86_64-linux";
#elif defined(__aarch64__)
constexpr const char* kTexLiveArch = "aarch64-linux";
#else
constexpr const char* kTexLiveArch = "unknown-linux";
#endif

// A variable read as text: unset, or not valid UTF-8, counts as unset.
std::optional<std::string> text_variable(const LookupEnvironment& env, std::string_view name) {
  if (!env.variable) return std::nullopt;
  auto value = env.variable(name);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::optional<std::string> raw_variable(const LookupEnvironment& env, std::string_view name) {
  if (!env.variable) return std::nullopt;
  return env.variable(name);
}

std::optional<fs::path> folder_variable(const LookupEnvironment& env, std::string_view name) {
  if (auto v = text_variable(env, name)) return fs::path(*v);
  return std::nullopt;
}

// Both tests follow symbolic links; what can't be queried counts as missing.
bool exists_as_folder(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "Executable file" on Linux means: not a folder, and executable by us. A data file that happens
// to carry a program's name must not hide the real program in a later folder.
bool exists_as_executable_file(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::faccessat(AT_FDCWD, p.c_str(), X_OK, AT_EACCESS) == 0;
}

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim_name(std::string_view name) {
  if (is_valid_utf8(name)) return trim_unicode_space(name);
  while (!name.empty() && is_ascii_space(name.front())) name.remove_prefix(1);
  while (!name.empty() && is_ascii_space(name.back())) name.remove_suffix(1);
  return name;
}

// Full Unicode lower case (one code point to one), so that names such as "ZULU-17" qualify.
std::string unicode_lower(std::string_view text) {
  static const locale_t utf8_locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  std::string valid = decode_utf8_lossy(text);
  std::string out;
  out.reserve(valid.size());
  for_each_code_point(valid, [&](char32_t cp) {
    char32_t lower = cp;
    if (utf8_locale)
      lower = static_cast<char32_t>(::towlower_l(static_cast<wint_t>(cp), utf8_locale));
    else if (cp >= 'A' && cp <= 'Z')
      lower = cp - 'A' + 'a';
    append_utf8(out, lower);
  });
  return out;
}

// The last component of a name: what follows its last "/".
std::string_view last_component(std::string_view name) {
  auto slash = name.find_last_of('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// The position of the dot that starts the extension of `component`, if it has one: the last dot,
// unless it is the first character; ".." has none.
std::optional<std::size_t> extension_dot(std::string_view component) {
  if (component == "..") return std::nullopt;
  auto dot = component.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return dot;
}

// The last component without its extension; nothing for an empty name, "." and "..".
std::optional<std::string_view> file_stem(std::string_view name) {
  std::string_view component = last_component(name);
  if (component.empty() || component == "." || component == "..") return std::nullopt;
  if (auto dot = extension_dot(component)) return component.substr(0, *dot);
  return component;
}

void keep_usable_folders(std::vector<fs::path>& dirs) {
  std::erase_if(dirs, [](const fs::path& d) { return !d.is_absolute() || !exists_as_folder(d); });
}

// The sub-folders of `base` (following links) with their names; nothing when it can't be listed,
// entries that can't be read are skipped.
std::vector<std::pair<std::string, fs::path>> sub_folders(const fs::path& base) {
  std::vector<std::pair<std::string, fs::path>> out;
  std::error_code ec;
  fs::directory_iterator it(base, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    if (exists_as_folder(p)) out.emplace_back(p.filename().string(), p);
  }
  return out;
}

// Sub-folders in name order, byte-wise; `descending` puts the greatest name (the newest version,
// for names that differ in a version) first.
std::vector<fs::path> sorted_sub_folders(const fs::path& base, bool descending,
                                         const std::function<bool(const std::string&)>& keep) {
  auto entries = sub_folders(base);
  std::erase_if(entries, [&](const auto& e) { return !keep(e.first); });
  std::sort(entries.begin(), entries.end(), [descending](const auto& a, const auto& b) {
    return descending ? a.first > b.first : a.first < b.first;
  });
  std::vector<fs::path> out;
  for (auto& e : entries) out.push_back(std::move(e.second));
  return out;
}

// R built from source unpacks into folders named R-<version>.
void add_r_version_folders(std::vector<fs::path>& dirs, const fs::path& base) {
  auto versions = sorted_sub_folders(base, true, [](const std::string& n) { return n.starts_with("R-"); });
  for (const auto& v : versions) {
    dirs.push_back(v / "bin");
    dirs.push_back(v / "bin" / "x64");
    dirs.push_back(v / "bin" / "i386");
  }
}

bool is_jdk_folder_name(const std::string& name) {
  std::string lower = unicode_lower(name);
  if (lower.starts_with("jdk") || lower.starts_with("jre")) return true;
  for (const char* marker : {"temurin", "openjdk", "graalvm", "zulu"})
    if (lower.find(marker) != std::string::npos) return true;
  return false;
}

void add_jdk_folders(std::vector<fs::path>& dirs, const fs::path& base) {
  for (const auto& jdk : sorted_sub_folders(base, true, is_jdk_folder_name)) dirs.push_back(jdk / "bin");
}

std::optional<std::string> rscript_lookup(const LookupEnvironment& env) {
  constexpr std::string_view kRscript = "Rscript";
  // A raw R_HOME first, in the layouts of its Linux and Windows builds.
  if (auto r_home = raw_variable(env, "R_HOME")) {
    const fs::path base(*r_home);
    for (const char* sub : {"bin", "bin/x64", "bin/i386"})
      if (auto hit = find_in_dir(kRscript, base / sub, env)) return hit;
  }
  std::vector<fs::path> dirs;
  if (env.r_install_folders) {
    for (const auto& folder : env.r_install_folders()) {
      dirs.push_back(folder / "bin");
      dirs.push_back(folder / "bin" / "x64");
      dirs.push_back(folder / "bin" / "i386");
    }
  }
  add_r_version_folders(dirs, env.system_root / "opt");
  add_r_version_folders(dirs, env.system_root / "usr/local");
  keep_usable_folders(dirs);
  return find_in_dirs(kRscript, dirs, env);
}

// `name` is searched as given, so "java.exe" looks only for itself.
std::optional<std::string> java_lookup(std::string_view name, const LookupEnvironment& env) {
  if (auto java_home = folder_variable(env, "JAVA_HOME"))
    if (auto hit = find_in_dir(name, *java_home / "bin", env)) return hit;
  std::vector<fs::path> dirs;
  for (const char* base : {"usr/lib/jvm", "usr/java", "opt/java", "opt"})
    add_jdk_folders(dirs, env.system_root / base);
  if (auto home = folder_variable(env, "HOME")) add_jdk_folders(dirs, *home / ".jdks");
  keep_usable_folders(dirs);
  return find_in_dirs(name, dirs, env);
}

// Node installed through its version managers, which keep it off the PATH of anything but an
// interactive shell.
std::optional<std::string> node_lookup(const LookupEnvironment& env) {
  const auto home = folder_variable(env, "HOME");
  std::vector<fs::path> dirs;
  auto nvm = folder_variable(env, "NVM_DIR");
  if (!nvm && home) nvm = *home / ".nvm";
  if (nvm) {
    auto all = [](const std::string&) { return true; };
    for (const auto& version : sorted_sub_folders(*nvm / "versions" / "node", false, all))
      dirs.push_back(version / "bin");
  }
  auto fnm = folder_variable(env, "FNM_DIR");
  if (!fnm && home) fnm = *home / ".local/share/fnm";
  if (fnm) dirs.push_back(*fnm / "aliases/default/bin");
  auto volta = folder_variable(env, "VOLTA_HOME");
  if (!volta && home) volta = *home / ".volta";
  if (volta) dirs.push_back(*volta / "bin");
  keep_usable_folders(dirs);
  return find_in_dirs("node", dirs, env);
}

std::vector<fs::path> tool_folder_list(const LookupEnvironment& env) {
  std::vector<fs::path> dirs;
  auto add_below = [&dirs](const std::optional<fs::path>& base, std::initializer_list<const char*> subs) {
    if (!base) return;
    for (const char* sub : subs) dirs.push_back(*base / sub);
  };
  add_below(folder_variable(env, "HOME"), {".cargo/bin", ".local/bin", "bin", ".pyenv/shims"});
  add_below(env.system_root, {"usr/local/sbin", "usr/local/bin", "usr/sbin", "usr/bin", "sbin", "bin",
                              "snap/bin", "home/linuxbrew/.linuxbrew/bin"});
  if (auto texlive = folder_variable(env, "TEXLIVE_ROOT")) dirs.push_back(*texlive / "bin" / kTexLiveArch);
  auto all = [](const std::string&) { return true; };
  for (const auto& release : sorted_sub_folders(env.system_root / "usr/local/texlive", false, all))
    dirs.push_back(release / "bin" / kTexLiveArch);
  return dirs;
}

}  // namespace

LookupEnvironment system_lookup_environment() {
  LookupEnvironment env;
  env.variable = [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  if (!ec) env.current_folder = std::move(cwd);
  env.r_install_folders = [] { return platform::r_install_folders(); };
  return env;
}

std::vector<std::string> program_candidates(std::string_view name, const LookupEnvironment& env) {
  if (extension_dot(last_component(name))) return {std::string(name)};
  auto pathext = raw_variable(env, "PATHEXT");
  if (!pathext) return {std::string(name)};
  std::vector<std::string> out;
  std::string_view rest = *pathext;
  while (true) {
    auto semicolon = rest.find(';');
    std::string_view extension = trim_name(rest.substr(0, semicolon));
    if (!extension.empty()) out.push_back(std::string(name) + std::string(extension));
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  if (out.empty()) out.push_back(std::string(name) + ".EXE");
  return out;
}

std::optional<std::string> find_in_dirs(std::string_view name, std::span<const fs::path> dirs,
                                        const LookupEnvironment& env) {
  const auto candidates = program_candidates(name, env);
  for (const auto& dir : dirs) {
    if (!dir.is_absolute()) continue;
    for (const auto& candidate : candidates) {
      fs::path p = dir / candidate;
      if (exists_as_executable_file(p)) return p.string();
    }
  }
  return std::nullopt;
}

std::optional<std::string> find_in_dir(std::string_view name, const std::optional<fs::path>& dir,
                                       const LookupEnvironment& env) {
  if (!dir) return std::nullopt;
  return find_in_dirs(name, std::span<const fs::path>(&*dir, 1), env);
}

std::vector<fs::path> search_path_folders(std::string_view path_value) {
  std::vector<fs::path> out;
  while (true) {
    auto colon = path_value.find(':');
    std::string_view entry = path_value.substr(0, colon);
    if (!entry.empty() && entry.front() == '/') out.emplace_back(entry);
    if (colon == std::string_view::npos) break;
    path_value.remove_prefix(colon + 1);
  }
  return out;
}

std::vector<fs::path> tool_folders(const LookupEnvironment& env) {
  auto dirs = tool_folder_list(env);
  keep_usable_folders(dirs);
  return dirs;
}

std::optional<std::string> augmented_path(std::string_view raw_name, const LookupEnvironment& env) {
  const std::string_view name = trim_name(raw_name);
  if (name.empty()) return std::nullopt;

  if (name.find_first_of("/\\") != std::string_view::npos) {
    fs::path p(name);
    if (!p.is_absolute()) {
      if (!env.current_folder) return std::nullopt;
      p = *env.current_folder / p;
    }
    if (exists_as_executable_file(p)) return p.string();
    return std::nullopt;
  }

  if (auto path = raw_variable(env, "PATH")) {
    if (auto hit = find_in_dirs(name, search_path_folders(*path), env)) return hit;
  }
  if (auto hit = find_in_dirs(name, tool_folders(env), env)) return hit;

  const auto stem = file_stem(name);
  const bool stem_is_text = stem && is_valid_utf8(*stem);
  if (stem_is_text && base::ascii_lower(*stem) == "rscript") return rscript_lookup(env);
  const std::string java_key = base::ascii_lower(stem_is_text ? *stem : name);
  if (java_key == "java" || java_key == "javac") return java_lookup(name, env);
  if (stem_is_text && base::ascii_lower(*stem) == "node") return node_lookup(env);
  return std::nullopt;
}

bool command_exists(std::string_view name, const LookupEnvironment& env) {
  return augmented_path(name, env).has_value();
}

std::string augmented_search_path(const LookupEnvironment& env) {
  std::string out = raw_variable(env, "PATH").value_or("");
  const auto on_path = search_path_folders(out);
  for (const auto& dir : tool_folders(env)) {
    if (std::find(on_path.begin(), on_path.end(), dir) != on_path.end()) continue;
    if (!out.empty()) out += ':';
    out += dir.string();
  }
  return out;
}

}  // namespace zelt::base
