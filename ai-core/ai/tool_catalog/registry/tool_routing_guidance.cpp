#include "ai/tool_catalog/registry/tool_routing_guidance.hpp"

#include <string_view>

namespace zelt::tools {
namespace {

constexpr std::string_view kChineseGuidance =
    "# 工具选用速查（按意图选，勿堆叠同质工具）\n"
    "| 意图 | 用 | 勿用 |\n"
    "|------|----|------|\n"
    "| 读当前编辑区/打开文件 | read_open_document（优先） | 仅 get_app_state |\n"
    "| 读已知路径 | read_file（多文件传 paths 数组） | 不要先 memory_fetch |\n"
    "| 读文件内容/搜索 | read_file / search(action=content) | 用 shell 的 cat/grep/sed/head/tail 代替 |\n"
    "| 找文件名 | search(action=files, query) | search(action=content) |\n"
    "| 搜代码内容/符号 | search(action=content) | memory_search 代替 grep |\n"
    "| 项目语义片段（已索引） | memory_search | 代替 grep |\n"
    "| 团队规范/「我们之前…」 | memory_knowledge_search | 凭记忆编造 |\n"
    "| 历史对话 | search(action=conversations) | memory_search |\n"
    "| 外置全文 | memory_fetch(memory_id=…) | 重复 read 同文件 |\n"
    "| 短命令（构建/测试/服务/管道） | run_shell_command | terminal_command、bg_shell、用 shell 代替文件读写 |\n"
    "| 长构建/测试(>120s) | bg_shell(action=start) → bg_shell(action=check) | 空转轮询 |\n"
    "| 编译错误 | get_diagnostics | 反复 cargo 手工跑 |\n"
    "| 改文件 | write_file（优先 old_string/new_string） | 用 shell 的 sed -i、cat >、tee、重定向、python heredoc 写文件 |\n"
    "| 数据库查询 | database(action=query, connection 选已保存连接) | database(action=execute) |\n"
    "| 数据库写/改结构 | database(action=execute, reason 必填，DROP 等需 acknowledge_risk) | database(action=query) |\n"
    "| 生成密码/哈希 | generate_password（hash=argon2 首选新系统） | 用 shell 手工生成 |\n"
    "| 复杂多步 | update_workflow | 简单问答也刷面板 |\n"
    "| 问产品功能/怎么配置 | product_help（query/feature_id） | 凭记忆编功能或入口 |\n"
    "| 确认配置字段/默认值/是否密钥 | config_schema（field/query） | 猜字段名或读取配置值 |\n"
    "| 一次改多个配置 | apply_config_plan（白名单字段 + 确认） | 逐字段硬写或猜字段 |\n"
    "| 回滚 AI 改过的配置 | rollback_config（snapshot_id/force） | 手工反向猜旧值 |\n"
    "| 发信/媒体/Notebook/浏览器 | 需 Extended 或对应技能 | 在 Standard 下硬调 |\n"
    "| 未开放工具 | 先 list_resources(action=tools) 查名，再 request_access(action=tool) 申请 | 直接调用未注入的工具 |\n"
    "| 未授权目录 | request_access(action=directory, path, reason) 申请，批准后重试 | 改写路径或改写到项目内绕过 |\n"
    "| 大段写入/命令 | 分块/append，或先 write_file 脚本再执行 | 单次塞超长 content/command（易被 JSON 截断） |\n"
    "文件读写与搜索优先专用工具；shell 只用于没有对应工具的动作（构建、测试、服务、脚本执行、管道）。项目内写文件用 write_file 才会按 L1 自动放行。\n"
    "信息够了立即停止工具并回答用户。";

constexpr std::string_view kEnglishGuidance =
    "# Tool routing (pick by intent; do not stack lookalikes)\n"
    "| Intent | Use | Avoid |\n"
    "|--------|-----|-------|\n"
    "| Read open editor buffer | read_open_document (prefer) | get_app_state only |\n"
    "| Read known path | read_file (many files → paths array) | memory_fetch first |\n"
    "| Read file content / search | read_file / search(action=content) | shell cat/grep/sed/head/tail |\n"
    "| Find by filename | search(action=files, query) | search(action=content) |\n"
    "| Grep code/symbol | search(action=content) | memory_search as grep |\n"
    "| Indexed semantic chunks | memory_search | as a grep substitute |\n"
    "| Team conventions | memory_knowledge_search | inventing norms |\n"
    "| Past chats | search(action=conversations) | memory_search |\n"
    "| Spilled full text | memory_fetch(memory_id=…) | re-reading same file |\n"
    "| Short command (build/test/service/pipe) | run_shell_command | terminal_command, bg_shell, shell for file I/O |\n"
    "| Long build/test | bg_shell(action=start) → bg_shell(action=check) | busy-wait polling |\n"
    "| Compile errors | get_diagnostics | manual cargo loops |\n"
    "| Edit file | write_file (prefer old_string/new_string) | shell sed -i, cat >, tee, redirects, python heredoc |\n"
    "| DB query | database(action=query, connection = saved connection) | database(action=execute) |\n"
    "| DB writes/schema changes | database(action=execute, reason required; DROP needs acknowledge_risk) | database(action=query) |\n"
    "| Generate passwords/hashes | generate_password (hash=argon2 for new systems) | hand-rolled shell |\n"
    "| Multi-step work | update_workflow | panel spam on Q&A |\n"
    "| Product features / how to configure | product_help (query/feature_id) | inventing features or entry points |\n"
    "| Confirm config fields/defaults/secret flag | config_schema (field/query) | guessing field names or reading values |\n"
    "| Change several config fields | apply_config_plan (allowlisted + confirmation) | hard-writing field by field or guessing |\n"
    "| Roll back AI config changes | rollback_config (snapshot_id/force) | hand-guessing old values |\n"
    "| Email/media/notebook/browser | Extended tier or skill | calling at Standard |\n"
    "| Undisclosed tool | list_resources(action=tools) to find the name, then request_access(action=tool) | calling a tool that is not injected |\n"
    "| Unauthorized directory | request_access(action=directory, path, reason), retry after approval | rewriting the path or working around inside the project |\n"
    "| Large write/command | chunk/append, or write a script file then run | one huge content/command (JSON truncation) |\n"
    "Prefer dedicated tools for file reads/writes/searches; use shell only for actions without a matching tool (builds, tests, services, scripts, pipes). Project-internal writes via write_file are L1-auto in Auto mode.\n"
    "Stop tools and answer once you have enough.";
}  // namespace

std::string tool_routing_guidance(config::PromptLanguage language) {
  return std::string(language == config::PromptLanguage::En ? kEnglishGuidance : kChineseGuidance);
}

}  // namespace zelt::tools
