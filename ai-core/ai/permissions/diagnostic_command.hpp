// Shell commands that only look at the system (list, stat, report) and write nothing, judged on
// their text: the read-only diagnostics that task runs and the action tiers let through.
#pragma once

#include <string_view>

namespace zelt::permissions {

// For a command whose ASCII letters the caller lower-cased: false for an empty text and for one
// holding ">", "<", "|", ";", "&", a backtick, "$(", a line feed or "--output"; otherwise the
// first word (cut after its last "/" or "\") decides: w, df, du, ls, who, pwd, free, date, stat,
// lsblk, uname, nproc, lscpu, uptime, findmnt; for git the second word: log, show, status,
// ls-files, rev-parse, diff without "--no-index", branch without an option that changes branches.
// Any thread.
bool is_readonly_diagnostic_command(std::string_view lower_command);

}  // namespace zelt::permissions
