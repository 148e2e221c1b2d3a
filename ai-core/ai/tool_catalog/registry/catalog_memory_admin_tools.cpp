// Memory administration, log reading and issue reports.
// Generated from the catalogue's text tables: every text is used byte for byte.
#include "ai/tool_catalog/registry/catalog_schema.hpp"

namespace zelt::tools::catalog {
namespace {

const EntryText kMemoryAdminToolsTexts[] = {
    // memory_admin
    {"memory_admin",
     "记忆管理（合并工具）：status=记忆库状态；index=索引项目文本；manage=知识库管理（sub_action: list=列全部 / archive=列已归档 / restore=从归档取回(id) / delete=删一条(id) / delete_many=批量删(ids)）",
     [] {
       return object_schema(
           {
               {"action", enum_prop({"status", "index", "manage"})},
               {"sub_action",
                enum_prop(
                    {"list", "archive", "restore", "delete", "delete_many"},
                    "manage：list=列全部 / archive=列已归档 / restore=取回 / delete=删一条 / delete_many=批量删")},
               {"id", prop("integer", "manage：restore / delete 的目标 id（数字或数字字符串都收）")},
               {"ids", array_of(prop("integer"), "manage：delete_many 的 id 列表（数组，或逗号分隔字符串）")},
               {"limit", prop("integer", "manage：list / archive 最多几条")},
           },
           required({"action"}));
     }},
    // read_logs
    {"read_logs",
     "读取**本机自己**的运行日志尾部（自查故障：报错、缓存命中、远程通道投递等）。file: main=运行日志（默认）/ chat=IDE 聊天审计；lines 默认 100、上限 500；filter 大小写不敏感地筛行（会扫更深的窗口，故能捞出尾部 100 行之外的报错）。日志在数据目录 logs/ 下，单文件上限 10 MB——**超了从头部截断、老日志消失**，要查尽早。路径是枚举不是入参，读不到日志目录之外。",
     [] {
       return object_schema(
           {
               {"file", enum_prop({"main", "chat"}, "main=运行日志（默认）；chat=IDE 聊天审计")},
               {"lines", prop("integer", "返回的最大行数（默认 100，上限 500）")},
               {"filter", prop("string", "只返回含该子串的行（大小写不敏感）")},
           },
           required({}));
     }},
    // report_issue
    {"report_issue",
     "向开发者提交故障报告/反馈（发到配置的收件人，默认 reports@zelt-agent.invalid）。会附带最近日志与脱敏配置；执行前必须由用户确认。仅在用户要求上报或问题无法继续时使用，不要用它代替普通回复。",
     [] {
       return object_schema(
           {
               {"kind", enum_prop({"bug", "feedback"}, "报告类型：bug=故障，feedback=建议")},
               {"severity", enum_prop({"low", "medium", "high", "critical"}, "严重程度（默认 medium）")},
               {"summary", prop("string", "一句话摘要（必填）")},
               {"details", prop("string", "发生了什么、期望什么")},
               {"steps", prop("string", "复现步骤（可选）")},
               {"expected", prop("string", "期望结果（可选）")},
               {"actual", prop("string", "实际结果（可选）")},
               {"include_logs", prop("boolean", "是否附带最近日志（默认跟随配置）")},
           },
           required({"summary"}));
     }},
};

}  // namespace

std::span<const EntryText> memory_admin_tool_texts() { return kMemoryAdminToolsTexts; }

}  // namespace zelt::tools::catalog
