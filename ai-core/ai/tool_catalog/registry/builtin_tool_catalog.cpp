#include "ai/tool_catalog/registry/builtin_tool_catalog.hpp"

#include <atomic>
#include <mutex>
#include <string_view>
#include <vector>

#include "ai/tool_catalog/registry/catalog_schema.hpp"

namespace zelt::tools {
namespace {

using namespace catalog;

// Texts that several schemas share word for word.
constexpr std::string_view kFirstLine = "起始行号（0-based）";
constexpr std::string_view kLineLimit = "行数上限";
constexpr std::string_view kCommandPurpose =
    "一句话说明这条命令要达成什么目的（显示在授权确认卡上，例如「拉取最新代码」「确认根盘是否只读」）";
constexpr std::string_view kWhyOutside =
    "**仅项目外写入时必填**：为什么必须写在项目外（项目内不行在哪）——缺了会被写入门闸拒绝";
constexpr std::string_view kWhatChanges = "**仅项目外写入时必填**：改什么（新建/追加/替换哪些行）";
constexpr std::string_view kRollback = "**仅项目外写入时必填**：怎么回退（备份路径/原值/反向命令）";

// The attributes of every entry, in catalogue order.
struct Attributes {
  std::string_view name;
  ToolKind kind;
  ToolRisk risk;
  ToolTier tier;
  bool confirm;
};

using K = ToolKind;
using R = ToolRisk;
using T = ToolTier;

constexpr Attributes kAttributes[] = {
    {"get_app_state", K::Read, R::Low, T::Core, false},
    {"read_open_document", K::Read, R::Low, T::Core, false},
    {"read_file", K::Read, R::Low, T::Core, false},
    {"read_image_file", K::Read, R::Low, T::Extended, false},
    {"list_directory", K::Read, R::Low, T::Core, false},
    {"invoke_extension", K::Read, R::Low, T::Extended, false},
    {"memory_search", K::Read, R::Low, T::Core, false},
    {"memory_knowledge_search", K::Read, R::Low, T::Standard, false},
    {"memory_fetch", K::Read, R::Low, T::Core, false},
    {"memory_note", K::Write, R::Low, T::Standard, false},
    {"write_file", K::Write, R::Medium, T::Core, true},
    {"open_file", K::AppControl, R::Medium, T::Standard, true},
    {"open_project", K::AppControl, R::Medium, T::Standard, true},
    {"terminal_command", K::Shell, R::High, T::Extended, true},
    {"run_shell_command", K::Shell, R::High, T::Core, true},
    {"bg_shell", K::Shell, R::High, T::Standard, true},
    {"ask_user", K::Read, R::Low, T::Core, false},
    {"update_workflow", K::AppControl, R::Low, T::Core, false},
    {"web_search", K::WebSearch, R::Medium, T::Standard, true},
    {"run_project_tests", K::Shell, R::Medium, T::Standard, true},
    {"convert_to_markdown", K::Read, R::Low, T::Standard, false},
    {"get_diagnostics", K::Read, R::Low, T::Standard, false},
    {"list_symbols", K::Read, R::Low, T::Extended, false},
    {"batch_tools", K::Read, R::Low, T::Extended, false},
    {"mcp_call", K::Read, R::High, T::Standard, true},
    {"fetch_url", K::WebSearch, R::High, T::Standard, true},
    {"download_file", K::WebSearch, R::High, T::Extended, true},
    {"copy_website", K::WebSearch, R::High, T::Extended, true},
    {"session_control", K::AppControl, R::Low, T::Core, false},
    {"skill", K::Read, R::Low, T::Core, false},
    {"skill_install", K::AppControl, R::Medium, T::Standard, false},
    {"list_resources", K::Read, R::Low, T::Core, false},
    {"search", K::Read, R::Low, T::Core, false},
    {"request_access", K::AppControl, R::Medium, T::Core, true},
    {"backup", K::Write, R::Medium, T::Standard, true},
    {"checkpoint", K::AppControl, R::Low, T::Standard, false},
    {"delegate", K::Read, R::Medium, T::Standard, false},
    {"worktree", K::Write, R::High, T::Standard, true},
    {"workflow", K::Read, R::Medium, T::Standard, false},
    {"memory_admin", K::Write, R::Medium, T::Standard, true},
    {"read_logs", K::Read, R::Low, T::Standard, false},
    {"report_issue", K::AppControl, R::High, T::Standard, true},
    {"forge", K::Write, R::High, T::Standard, true},
    {"git", K::Write, R::High, T::Standard, true},
    {"document", K::AppControl, R::Medium, T::Standard, true},
    {"notebook", K::AppControl, R::Medium, T::Extended, true},
    {"browser", K::WebSearch, R::High, T::Standard, true},
    {"capture_screen", K::AppControl, R::Medium, T::Standard, true},
    {"computer", K::AppControl, R::High, T::Extended, true},
    {"data_analyze", K::Read, R::Low, T::Extended, false},
    {"email", K::AppControl, R::High, T::Extended, true},
    {"media", K::Read, R::Medium, T::Extended, false},
    {"automation", K::Write, R::High, T::Extended, true},
    {"agent_org", K::Write, R::Low, T::Standard, false},
    {"self_config", K::Shell, R::High, T::Extended, true},
    {"product_help", K::Read, R::Low, T::Core, false},
    {"apply_config_plan", K::Shell, R::High, T::Standard, true},
    {"rollback_config", K::Shell, R::High, T::Standard, true},
    {"config_schema", K::Read, R::Low, T::Core, false},
    {"manage_profile", K::Shell, R::High, T::Extended, true},
    {"self_evolution", K::Shell, R::High, T::Extended, true},
    {"database", K::Write, R::High, T::Extended, true},
    {"tab_control", K::AppControl, R::Medium, T::Extended, true},
    {"view_setting", K::AppControl, R::Low, T::Extended, true},
    {"document_io", K::AppControl, R::Medium, T::Extended, true},
    {"document_tools", K::Read, R::Low, T::Extended, false},
    {"custom_tool", K::Write, R::High, T::Extended, true},
    {"generate_password", K::Read, R::Low, T::Standard, false},
    {"vault_note", K::Write, R::Low, T::Standard, false},
};
static_assert(std::size(kAttributes) == kBuiltinToolCount);

// The editor, file reading, file writing and shell tools.
const EntryText kFileAndShellTexts[] = {
    // Editor and file reading tools.
    // get_app_state
    {"get_app_state",
     "获取应用状态（标签/项目根/最近文件）。读当前编辑区正文请用 read_open_document；活动标签路径也可用 read_file（返回缓冲，含未保存）",
     [] {
       return object_schema({}, kNoRequired);
     }},
    // read_open_document
    {"read_open_document",
     "读取当前编辑区正文（含未保存修改）。用户要看「当前文件/编辑器内容」时优先使用",
     [] {
       return object_schema({
                                {"offset", prop("integer", kFirstLine)},
                                {"limit", prop("integer", kLineLimit)},
                            },
                            kNoRequired);
     }},
    // read_file
    {"read_file",
     "读取文本文件。活动编辑标签路径会返回编辑缓冲（含未保存，无需授权该目录）；其它路径须在已授权项目内。超过 400 行的文件默认返回头 200 + 尾 80 行并标注省略行数；读中间段用 offset/limit，读全文用 full=true。批量读取传 paths 数组（每文件最多 120 行）",
     [] {
       return object_schema({
                                {"path", prop("string")},
                                {"paths", array_of(prop("string"), "批量读取的路径列表（与 path 二选一）")},
                                {"offset", prop("integer", kFirstLine)},
                                {"limit", prop("integer", kLineLimit)},
                                {"full", prop("boolean", "读全文（忽略默认头尾窗口）")},
                                {"window_lines", prop("integer", "本次窗口总行数（仅默认窗口路径）")},
                            },
                            required({}));
     }},
    // read_image_file
    {"read_image_file",
     "【扩展】读取项目图片：视觉模型下注入画面分析；否则仅返回元数据。日常请让用户直接附加图片",
     [] {
       return object_schema({
                                {"path", prop("string")},
                            },
                            required({"path"}));
     }},
    // list_directory
    {"list_directory",
     "列出目录（路径不确定或「文件不存在」时用）。已知文件直接 read_file",
     [] {
       return object_schema({
                                {"path", prop("string")},
                            },
                            required({"path"}));
     }},
    // invoke_extension
    {"invoke_extension",
     "调用 Pelora Pad 扩展（需 IDE 连接）。email：test=测 SMTP；send:收件人|主题|正文=发信（已配 SMTP 时请改用 send_email）。裸 send=已废弃",
     [] {
       return object_schema({
                                {"extension_id", prop("string", "要调用哪个扩展（当前只有 Pelora Pad 的 `email`）")},
                                {"action",
                                 prop("string",
                                      "扩展自定义的动作串；email 扩展：`test`=测 SMTP、`send:收件人|主题|正文`=发信（裸 `send` 已废弃，请改用 send_email）")},
                            },
                            required({"extension_id", "action"}));
     }},
    // write_file
    {"write_file",
     "写入或修改项目内文件。path 必填；content=全文覆写，old_string+new_string=精确片段替换（推荐，可选 expected_occurrences 校验），append=追加。大内容分块写/追加，别一次塞超长导致参数截断；路径支持绝对路径、项目相对、~/、$HOME/。",
     [] {
       return object_schema({
                                {"path", prop("string")},
                                {"content", prop("string", "全文覆写内容")},
                                {"old_string", prop("string", "待替换的精确片段")},
                                {"new_string", prop("string", "替换后的文本")},
                                {"expected_occurrences", prop("integer", "old_string 预期出现次数")},
                                {"append", prop("boolean", "追加模式：把 content **追加**到文件末尾（不覆写、不备份）—— 只追加不重写的文件（如工作日志）用它，别先读回来拼")},
                                {"why_outside", prop("string", kWhyOutside)},
                                {"what_changes", prop("string", kWhatChanges)},
                                {"rollback", prop("string", kRollback)},
                            },
                            required({"path"}));
     }},
    // open_file
    {"open_file",
     "在编辑区打开文件（新建或切换到已有标签）",
     [] {
       return object_schema({
                                {"path", prop("string")},
                            },
                            required({"path"}));
     }},
    // open_project
    {"open_project",
     "打开项目目录（设置项目根并浏览文件树）",
     [] {
       return object_schema({
                                {"path", prop("string")},
                            },
                            required({"path"}));
     }},
    // terminal_command
    {"terminal_command",
     "【UI 控制台专用】向内建控制台发送命令。一般任务请用 run_shell_command / bg_shell。授权前必须用 purpose 说明目的。",
     [] {
       return object_schema({
                                {"command", prop("string")},
                                {"purpose", prop("string", kCommandPurpose)},
                            },
                            required({"command", "purpose"}));
     }},
    // run_shell_command
    {"run_shell_command",
     "短命令（≤120s）。文件读写/搜索优先 read_file/search/write_file；不要用 cat/grep/sed/tee/重定向/python heredoc 代替工具。长构建/测试用 bg_shell；不要用 terminal_command。禁止 pkill -f（会匹配自身/父 shell），查进程用 pgrep -af，再用精确 PID kill。授权前必须用 purpose 说明目的。",
     [] {
       return object_schema({
                                {"command", prop("string")},
                                {"purpose", prop("string", kCommandPurpose)},
                                {"why_outside", prop("string", kWhyOutside)},
                                {"what_changes", prop("string", kWhatChanges)},
                                {"rollback", prop("string", kRollback)},
                            },
                            required({"command", "purpose"}));
     }},
    // bg_shell
    {"bg_shell",
     "后台 shell 任务（合并工具）：action=start 启动（command, cwd, purpose）返回 task_id；禁止 pkill -f（会自杀/杀死祖先进程）；action=check 查询（task_id；wait_secs 0–180 阻塞等待完成——替代反复轮询，默认 0）；action=list 列出全部；action=cancel 取消（task_id；省略则取消全部运行中任务）。长构建/测试用 start，勿用 run_shell_command。任务完成后状态会自动推送，无需反复查询；运行中会给出保守完成预估",
     [] {
       return object_schema({
                                {"action", enum_prop({"start", "check", "list", "cancel"})},
                                {"command", prop("string")},
                                {"purpose", prop("string", "action=start 时必填：一句话说明这条命令要达成什么目的（显示在授权确认卡上）")},
                                {"task_id", prop("string")},
                                {"wait_secs", prop("integer", "check 时阻塞等待秒数（0–180，默认 0）")},
                                {"why_outside", prop("string", kWhyOutside)},
                                {"what_changes", prop("string", kWhatChanges)},
                                {"rollback", prop("string", kRollback)},
                            },
                            required({"action"}));
     }},
};

// Every family's texts, in the order of the families' catalogue positions.
std::span<const EntryText> (*const kFamilies[])() = {
    file_and_shell_tool_texts, memory_tool_texts,          question_plan_tool_texts,     search_check_tool_texts,
    web_fetch_tool_texts,      session_skill_tool_texts,   access_backup_tool_texts,     delegation_tool_texts,
    memory_admin_tool_texts,   forge_git_tool_texts,       document_notebook_tool_texts, browser_desktop_tool_texts,
    data_mail_media_tool_texts, automation_tool_texts,     agent_org_tool_texts,         self_config_tool_texts,
    database_utility_tool_texts,
};

const EntryText* find_text(std::string_view name) {
  for (const auto family : kFamilies)
    for (const auto& text : family())
      if (text.name == name) return &text;
  return nullptr;
}

std::vector<ToolDef> build_catalog() {
  std::vector<ToolDef> catalog;
  catalog.reserve(kBuiltinToolCount);
  for (const auto& attributes : kAttributes) {
    ToolDef entry;
    entry.name = attributes.name;
    entry.kind = attributes.kind;
    entry.risk = attributes.risk;
    entry.tier = attributes.tier;
    entry.confirm = attributes.confirm;
    // Every entry has its texts (the catalogue's tests hold each one to its golden form); an
    // entry without them would be offered with an empty description and no parameters.
    if (const auto* text = find_text(attributes.name)) {
      entry.description = text->description;
      entry.parameters = text->parameters();
    } else {
      entry.parameters = object_schema({}, kNoRequired);
    }
    catalog.push_back(std::move(entry));
  }
  return catalog;
}

std::once_flag g_catalog_once;
std::vector<ToolDef>* g_catalog = nullptr;  // written once under g_catalog_once, then read-only
std::atomic<std::size_t> g_catalog_builds{0};

}  // namespace

namespace catalog {
std::span<const EntryText> file_and_shell_tool_texts() { return kFileAndShellTexts; }
}  // namespace catalog

std::span<const ToolDef> builtin_tool_catalog() {
  std::call_once(g_catalog_once, [] {
    // Never freed: entries are lent out by reference until the process ends.
    g_catalog = new std::vector<ToolDef>(build_catalog());
    g_catalog_builds.fetch_add(1, std::memory_order_relaxed);
  });
  return *g_catalog;
}

std::size_t builtin_tool_catalog_builds() { return g_catalog_builds.load(std::memory_order_relaxed); }

}  // namespace zelt::tools
