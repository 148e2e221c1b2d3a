// The database, editor tab and view, document, custom tool, password and vault note tools.
// Generated from the catalogue's text tables: every text is used byte for byte.
#include "ai/tool_catalog/registry/catalog_schema.hpp"

namespace zelt::tools::catalog {
namespace {

const EntryText kDatabaseUtilityToolsTexts[] = {
    // database
    {"database",
     "数据库（合并工具）：query=只读 SQL 查询（sql, connection，SELECT/WITH）；execute=写操作/DDL（sql, connection）",
     [] {
       return object_schema(
           {
               {"action", enum_prop({"query", "execute"})},
               {"connection", prop("string", "连接名（配置里看）")},
               {"sql", prop("string", "**必填**：要执行的 SQL")},
               {"limit", prop("integer", "query：最多返回几行")},
               {"acknowledge_risk", prop("boolean", "execute：确认知情（写库有风险，**execute 必须给 true**）")},
               {"reason", prop("string", "execute：为什么必须写（审计留痕）")},
           },
           required({"action", "sql"}));
     }},
    // tab_control
    {"tab_control",
     "标签页控制（合并工具）：new=新建标签（path 可选，省略=空白）；close=关闭（index，省略为当前）；switch=切换（index）",
     [] {
       return object_schema(
           {
               {"action", enum_prop({"new", "close", "switch"})},
               {"index", prop("integer", "close / switch：目标标签页序号")},
               {"path", prop("string", "new：在新标签页打开的文件路径（省略=空白标签）")},
           },
           required({"action"}));
     }},
    // view_setting
    {"view_setting",
     "视图设置（合并工具）：view_mode=切换视图（mode: edit/preview；split 入口暂时停用，按 preview 处理）；word_wrap=自动换行（enabled）；console=显示/隐藏控制台（show）",
     [] {
       return object_schema(
           {
               {"action", enum_prop({"view_mode", "word_wrap", "console"})},
               {"mode", prop("string", "view_mode：视图模式（edit / preview；split 暂停）")},
               {"enabled", prop("boolean", "word_wrap：是否开启自动换行")},
               {"show", prop("boolean", "console：显示（true）还是隐藏（false）控制台")},
           },
           required({"action"}));
     }},
    // document_io
    {"document_io",
     "文档 IO（合并工具）：save_as=另存（path）；reload=按编码重载（encoding 可选）；print=打印（mode: rendered/source）",
     [] {
       return object_schema(
           {
               {"action", enum_prop({"save_as", "reload", "print"})},
               {"path", prop("string", "save_as：另存到的路径")},
               {"encoding", prop("string", "reload：按此编码重读（省略=自动探测）")},
               {"mode", prop("string", "print：打印模式")},
           },
           required({"action"}));
     }},
    // document_tools
    {"document_tools",
     "文档工具（合并工具）：count_words=字数统计（text 可选，省略=当前编辑区）；toc=生成目录；outline=标题大纲",
     [] {
       return object_schema(
           {
               {"action", enum_prop({"count_words", "toc", "outline"})},
               {"text", prop("string", "count_words：统计这段文本（省略=当前编辑区）")},
               {"max_depth", prop("integer", "outline：标题层级上限（默认全部）")},
           },
           required({"action"}));
     }},
    // custom_tool
    {"custom_tool",
     "自定义工具（合并工具）：register=注册（name/description/parameters/command）；unregister=移除（name）",
     [] {
       return object_schema(
           {
               {"action", enum_prop({"register", "unregister"})},
               {"name", prop("string", "**两个 action 都必填**：工具名（register 时即模型将来调用的名字）")},
               {"description", prop("string", "register：给模型看的说明（它据此决定什么时候用）")},
               {"parameters", prop("object", "register：参数 JSON Schema 对象（至少含 type=object 与 properties）")},
               {"command_template", prop("string", "register：命令模板，用 {{参数名}} 占位 —— 用户确认后执行")},
           },
           required({"action", "name"}));
     }},
    // generate_password
    {"generate_password",
     "生成强随机密码（本地 CSPRNG，四类字符每类至少一个：大小写/数字恒含，符号可选）。生成后立即存入本地加密金库，只返回 {{secret:<id>}} 引用（模型读不到明文；写文件/shell 时引用本地代换）。参数：length 8–256（默认 20）、include_symbols（默认 true）、exclude_ambiguous（默认 true，去 0O1lI|）、count 1–10、purpose 备注、hash=none|md5|sha256|bcrypt|argon2（md5 仅限旧系统兼容；新系统首选 argon2，bcrypt 可配 cost 4–15 默认 12；argon2 可配 argon2_memory_kib/argon2_iterations/argon2_parallelism，默认 OWASP 推荐 19456/2/1）",
     [] {
       return object_schema(
           {
               {"length", prop("integer", "密码长度 8–256（默认 20）")},
               {"include_symbols", prop("boolean", "包含特殊符号（默认 true）")},
               {"exclude_ambiguous", prop("boolean", "排除易混淆字符 0O1lI|（默认 true）")},
               {"count", prop("integer", "批量数量 1–10（默认 1）")},
               {"purpose", prop("string", "用途备注（写入金库元数据）")},
               {"hash", enum_prop({"none", "md5", "sha256", "bcrypt", "argon2"},
                                  "附带摘要/哈希（默认 none；md5 仅旧系统兼容，新系统首选 argon2）")},
               {"cost", prop("integer", "bcrypt cost 4–15（默认 12）")},
               {"argon2_memory_kib", prop("integer", "argon2 内存 KiB（默认 19456）")},
               {"argon2_iterations", prop("integer", "argon2 迭代次数（默认 2）")},
               {"argon2_parallelism", prop("integer", "argon2 并行度（默认 1）")},
           },
           kNoRequired);
     }},
    // vault_note
    {"vault_note",
     "给保险箱条目写/追加备注（标注用途、来源、是否可清理等）。**读不到条目的值**——只能按上下文里出现的 {{secret:<id>}} 引用改其备注；写入内容会自动带 [AI] 来源标记，用户据此区分是谁写的。模式：append（默认，追加一行、保留原备注）/ set（覆盖整条）。清理由用户决定，本工具不具备删除能力。",
     [] {
       return object_schema(
           {
               {"id", prop("string", "条目引用 id（形如 sg_xxxxxxxxxxxx，取自 {{secret:<id>}}）")},
               {"note", prop("string", "备注内容（用途/来源/是否可清理等）")},
               {"mode", enum_prop({"append", "set"}, "append=追加（默认，保留原备注）；set=覆盖整条")},
           },
           required({"id", "note"}));
     }},
};

}  // namespace

std::span<const EntryText> database_utility_tool_texts() { return kDatabaseUtilityToolsTexts; }

}  // namespace zelt::tools::catalog
