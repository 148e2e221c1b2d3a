#include "ai/permissions/diagnostic_command.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "base/utf8.hpp"
#include "base/text_find.hpp"

namespace zelt::permissions {

namespace {

using base::contains;

std::string_view program_part(std::string_view word) {
  const auto cut = word.find_last_of("/\\");
  return cut == std::string_view::npos ? word : word.substr(cut + 1);
}

}  // namespace

bool is_readonly_diagnostic_command(std::string_view lower_command) {
  if (lower_command.empty()) return false;
  for (std::string_view part : {">", "<", "|", ";", "&", "`", "$(", "\n", "--output"})
    if (contains(lower_command, part)) return false;
  const std::vector<std::string_view> words = base::split_unicode_space(lower_command);
  if (words.empty()) return false;
  const std::string_view program = program_part(words[0]);
  static constexpr std::array<std::string_view, 15> kDiagnostics{"w",     "df",    "du",    "ls",    "who",
                                                                 "pwd",   "free",  "date",  "stat",  "lsblk",
                                                                 "uname", "nproc", "lscpu", "uptime", "findmnt"};
  if (std::find(kDiagnostics.begin(), kDiagnostics.end(), program) != kDiagnostics.end()) return true;
  if (program != "git" || words.size() < 2) return false;
  const std::string_view sub = words[1];
  if (sub == "log" || sub == "show" || sub == "status" || sub == "ls-files" || sub == "rev-parse") return true;
  if (sub == "diff") return !contains(lower_command, "--no-index");
  if (sub == "branch") {
    for (std::string_view option : {" -d", " -m", " -c", " -u", " --delete", " --move", " --copy", " --set-upstream",
                                    " --unset-upstream", " --edit-description"})
      if (contains(lower_command, option)) return false;
    return true;
  }
  return false;
}

}  // namespace zelt::permissions
