#include "ai/session/session_worklog.hpp"

#include "ai/session/session.hpp"
#include "memory/worklog/worklog_md.hpp"

namespace zelt::session {

SessionWorklog session_worklog(const Session& session) {
  SessionWorklog log;
  if (session.config.project_root && !session.config.project_root->empty())
    log.project_root = std::filesystem::path(*session.config.project_root);
  log.path = memory::worklog_md_path(log.project_root);
  log.display_name = log.project_root ? ".zelt-agent/worklog.md" : "默认数据目录下的 ai/worklog.md";
  return log;
}

}  // namespace zelt::session
