#include "ai/session/tool_exec/tool_call_label.hpp"

#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/tool_catalog/registry/english_tool_texts.hpp"
#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "base/text_truncate.hpp"

namespace zelt::session {

namespace {

std::string_view icon_of(tools::ToolKind kind) {
  switch (kind) {
    case tools::ToolKind::Read: return "📖";
    case tools::ToolKind::Write: return "✏️";
    case tools::ToolKind::AppControl: return "⚙️";
    case tools::ToolKind::Shell: return "💻";
    case tools::ToolKind::WebSearch: return "🔍";
  }
  return "💻";
}

class Detail {
 public:
  Detail(const nlohmann::json& arguments, LabelLanguage language)
      : args_(arguments), english_(language == LabelLanguage::English) {}

  // The text `key`, or none.
  std::optional<std::string> text(std::string_view key) const {
    if (!args_.is_object()) return std::nullopt;
    const auto it = args_.find(key);
    if (it == args_.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  }
  std::string text_or(std::string_view key, std::string_view fallback) const {
    auto value = text(key);
    return value ? *value : std::string(fallback);
  }
  std::string_view pick(std::string_view chinese, std::string_view english) const {
    return english_ ? english : chinese;
  }
  bool english() const { return english_; }
  const nlohmann::json& args() const { return args_; }

 private:
  const nlohmann::json& args_;
  bool english_;
};


bool is_any(std::string_view name, std::initializer_list<std::string_view> names) {
  for (auto n : names)
    if (n == name) return true;
  return false;
}

std::string detail_of(std::string_view name, const Detail& d) {
  const auto with = [&](std::string_view key, auto&& make) -> std::string {
    auto value = d.text(key);
    return value ? make(*value) : std::string();
  };
  if (is_any(name, {"read_file", "read_image_file", "read_open_document"})) {
    if (auto path = d.text("path")) return *path;
    return std::string(name == "read_open_document" ? d.pick("当前编辑区", "current editor") : d.pick("文档", "document"));
  }
  if (is_any(name, {"open_file", "open_project", "list_directory", "request_directory_access"}))
    return d.text_or("path", "");
  if (name == "write_file") return d.text_or("path", d.pick("文件", "file"));
  if (is_any(name, {"web_search", "search_files", "search_in_files", "search_conversations", "memory_search",
                    "memory_knowledge_search"}))
    return with("query", [](const std::string& q) { return fmt::format("「{}」", q); });
  if (is_any(name, {"bg_shell", "terminal_command", "run_shell_command"}))
    return base::cut_chars(d.text_or("command", ""), 60, "…");
  if (is_any(name, {"query_database", "db_execute"})) return base::cut_chars(d.text_or("sql", ""), 60, "…");
  if (name == "send_email") {
    const auto to = d.text_or("to", "?");
    const auto subject = d.text("subject");
    if (subject && !subject->empty()) return fmt::format("→ {} · {}", to, *subject);
    return fmt::format("→ {}", to);
  }
  if (name == "compose_email")
    return fmt::format(fmt::runtime(d.pick("打开邮件客户端 → {}", "Open mail client → {}")), d.text_or("to", "?"));
  if (name == "check_email") {
    const auto uid = d.text("uid");
    if (uid && !uid->empty()) return fmt::format(fmt::runtime(d.pick("读取邮件 UID {}", "Read email UID {}")), *uid);
    const auto& a = d.args();
    const bool include_read = a.is_object() && a.contains("include_read") && a["include_read"].is_boolean() &&
                              a["include_read"].get<bool>();
    return std::string(include_read ? d.pick("检查最近邮件", "Check recent mail") : d.pick("检查未读邮件", "Check unread mail"));
  }
  if (name == "download_email_attachment") {
    const auto uid = d.text_or("uid", "?");
    const auto attachment = d.text_or("attachment", "?");
    if (d.english()) return fmt::format("Download attachment {} of email UID {}", attachment, uid);
    return fmt::format("下载邮件 UID {} 的附件 {}", uid, attachment);
  }
  if (name == "media_image")
    return fmt::format(fmt::runtime(d.pick("生成图片: {}", "Generate image: {}")),
                       base::prefix_chars(d.text_or("prompt", ""), 40));
  if (name == "media_video")
    return fmt::format(fmt::runtime(d.pick("生成视频: {}", "Generate video: {}")),
                       base::prefix_chars(d.text_or("prompt", ""), 40));
  if (name == "media_audio") return fmt::format(fmt::runtime(d.pick("音频处理: {}", "Audio: {}")), d.text_or("action", ""));
  if (name == "list_media_apis") return std::string(d.pick("查询媒体 API", "List media APIs"));
  if (name == "list_api_profiles") return std::string(d.pick("查询可用 API", "List available APIs"));
  if (name == "list_security_policies") return std::string(d.pick("查询安全策略", "List security policies"));
  if (name == "list_skills") return std::string(d.pick("查询技能目录", "List skills"));
  if (name == "reload_skills") return std::string(d.pick("重扫技能目录", "Rescan skills"));
  const auto arrow = [&](std::string_view key, std::string_view chinese, std::string_view english) {
    return with(key, [&](const std::string& v) { return fmt::format(fmt::runtime(d.pick(chinese, english)), v); });
  };
  if (name == "load_skill") return arrow("skill_id", "→ {}", "→ {}");
  if (name == "unload_skill") return arrow("skill_id", "→ 卸载会话装载 {}", "→ Unload session skill {}");
  if (name == "install_skill") return arrow("source", "→ {}", "→ {}");
  if (name == "uninstall_skill") return arrow("skill_id", "→ 删除全局安装 {}", "→ Delete global install {}");
  if (name == "switch_agent") return arrow("agent_id", "→ {}", "→ {}");
  if (name == "switch_api") return arrow("profile_id", "→ {}", "→ {}");
  if (name == "new_conversation") {
    if (auto title = d.text("title")) return fmt::format(fmt::runtime(d.pick("→ 新话题: {}", "→ New topic: {}")), *title);
    return std::string(d.pick("→ 新话题", "→ New topic"));
  }
  if (name == "delegate_to_agent")
    return fmt::format("→ {}: {}", d.text_or("agent_id", "?"), base::prefix_chars(d.text_or("task", "?"), 40));
  if (name == "check_bg_shell")
    return fmt::format(fmt::runtime(d.pick("查询后台任务 [{}]", "Check background task [{}]")), d.text_or("task_id", "?"));
  if (name == "cancel_bg_shell") {
    const auto id = d.text("task_id");
    if (id && !id->empty()) return fmt::format(fmt::runtime(d.pick("取消后台任务 [{}]", "Cancel background task [{}]")), *id);
    return std::string(d.pick("取消全部后台任务", "Cancel all background tasks"));
  }
  if (is_any(name, {"update_workflow", "report_task_progress", "report_execution_plan"}))
    return fmt::format("{}/{}", d.text_or("mode", "task"), d.text_or("action", ""));
  if (name == "report_issue") {
    if (auto summary = d.text("summary")) return std::string(base::prefix_chars(*summary, 80));
    return std::string(d.pick("故障报告", "fault report"));
  }
  if (name == "request_security_permission") return d.text_or("policy", "");
  return {};
}

}  // namespace

std::string tool_call_display_label(std::string_view tool_name, const nlohmann::json& arguments,
                                    LabelLanguage language) {
  const auto canonical = tools::canonicalize_tool_call(tool_name, arguments);
  std::string_view icon = "💻";
  std::string action = canonical.name;
  if (const auto def = tools::lookup_tool_def(canonical.name)) {
    if (const auto* builtin = def->builtin()) {
      icon = icon_of(builtin->kind);
      action = std::string(builtin->description);
    } else {
      action = def->custom()->description;
    }
    if (language == LabelLanguage::English) action = std::string(tools::english_tool_description(action));
  }
  return fmt::format("{} {} {}", icon, action, detail_of(tool_name, Detail(canonical.arguments, language)));
}

}  // namespace zelt::session
