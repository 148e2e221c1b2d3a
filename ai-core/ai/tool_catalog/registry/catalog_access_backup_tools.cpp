// The access request, backup and checkpoint tools.
// Generated from the catalogue's text tables: every text is used byte for byte.
#include "ai/tool_catalog/registry/catalog_schema.hpp"

namespace zelt::tools::catalog {
namespace {

const EntryText kAccessBackupToolsTexts[] = {
    // request_access
    {"request_access",
     "申请授权（合并工具，需确认）：directory=目录访问（path, reason, set_active）；security_permission=安全/操作权限（policy, reason）；tool=申请使用未披露工具（tool_name, reason）。**申请前先确认当前没有该权限**：已授权时会直接返回「已处于授权状态」，重复申请只会白烧一轮",
     [] {
       return object_schema(
           {
               {"action", enum_prop({"directory", "security_permission", "tool"})},
               {"path", prop("string", "directory：要申请授权的目录路径")},
               {"set_active", prop("boolean", "directory：是否同时把它设为当前项目根")},
               {"policy", prop("string", "security_permission：要申请的策略名（如 curl_wget）")},
               {"persist", prop("boolean", "security_permission：是否持久保存（否则仅本次会话）")},
               {"tool_name", prop("string", "tool：要申请的工具名（先 list_resources(action=tools) 查准确名称）")},
               {"reason", prop("string", "directory / security_permission / tool：申请原因（展示给用户，帮助他判断）")},
           },
           required({"action"}));
     }},
    // backup
    {"backup",
     "文件修改快照（合并工具）：list=列出 .zelt-agent/backups/；restore=恢复快照（name/path）；cleanup=验证通过后清理",
     [] {
       return object_schema(
           {
               {"action", enum_prop({"list", "restore", "cleanup"})},
               {"path", prop("string", "restore：要恢复的快照路径（必填）；cleanup：只清这一条")},
               {"all",
                prop(
                    "boolean",
                    "cleanup：清掉全部快照（`all=true`）。与 path 二选一 —— **只写 action=cleanup 而两个都不给，等于没说要清什么**")},
           },
           required({"action"}));
     }},
    // checkpoint
    {"checkpoint",
     "检查点（P0-1d）：create=保存当前对话/计划/任务契约到 app data；list=列出；preview=只读预览文件差异与检查点外文件；restore=恢复 git tree 文件 + 对话/计划/任务契约（需确认，先自动建 PreDestructive 安全检查点；force=true 才删检查点外文件）；cleanup=清理自动检查点（默认只列清单 dry_run=true，不自动删手动创建的）。对话与摘要不写入项目目录或 git",
     [] {
       return object_schema(
           {
               {"action", enum_prop({"create", "list", "preview", "restore", "cleanup"})},
               {"label", prop("string", "create：检查点标题")},
               {"notes", prop("string", "create：备注")},
               {"id", prop("string", "preview/restore：检查点 id")},
               {"force", prop("boolean", "restore：true=删除检查点外文件（默认保留）")},
               {"keep", prop("integer", "cleanup：每种自动检查点最多保留几个（默认 20）")},
               {"max_age_days", prop("integer", "cleanup：超过多少天的自动检查点进入候选（默认 30；0=不按年龄）")},
               {"include_manual", prop("boolean", "cleanup：是否包含手动检查点（默认 false，永不自动删除）")},
               {"dry_run", prop("boolean", "cleanup：默认 true 只列清单；false 才删除（需确认）")},
           },
           required({"action"}));
     }},
};

}  // namespace

std::span<const EntryText> access_backup_tool_texts() { return kAccessBackupToolsTexts; }

}  // namespace zelt::tools::catalog
