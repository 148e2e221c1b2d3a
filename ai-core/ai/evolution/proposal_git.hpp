// The git command line as the code-proposal steps use it: one argument list, "-C" and the folder
// first, standard output and standard error captured, no shell. Git is found on the process's
// search path and runs without a time limit, blocking the calling thread. Any thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace zelt::evolution {

// Git's trimmed standard output (bad UTF-8 replaced); "执行 git 失败: {}" with the system's reason
// when it cannot start; "git {args joined by spaces} 失败: {trimmed standard error}" when it exits
// with another code than 0.
Result<std::string> run_git(const std::filesystem::path& folder, const std::vector<std::string>& args);

// The configured `project_root` when it names a folder: "未设置项目根，无法创建候选工作树/校验提交" when
// the setting is absent, "项目根不存在: {}" when it is not a folder. Loads the configuration afresh.
Result<std::filesystem::path> proposal_project_root();

}  // namespace zelt::evolution
