// The session, skill, resource and search tools.
// Generated from the catalogue's text tables: every text is used byte for byte.
#include "ai/tool_catalog/registry/catalog_schema.hpp"

namespace zelt::tools::catalog {
namespace {

const EntryText kSessionSkillToolsTexts[] = {
    // session_control
    {"session_control",
     "会话控制（合并工具）：switch_agent=切换 Agent（agent_id）；switch_api=切换 API 档案（profile_id）；switch_topic=切回话题（conversation_id/title）；new=新建话题（title 可选）",
     [] {
       return object_schema(
           {
               {"action", enum_prop({"switch_agent", "switch_api", "switch_topic", "new"})},
               {"agent_id", prop("string", "switch_agent：切到哪个 Agent（**必填**）")},
               {"profile_id", prop("string", "switch_api：切到哪个 API 档案（**必填**）")},
               {"persist", prop("boolean", "switch_api：是否持久保存（省略=true）")},
               {"conversation_id", prop("string", "switch_topic：目标话题 id（与 title 至少给一个）")},
               {"title", prop("string", "switch_topic/new：按标题找话题或给新话题命名（new 时省略=自动命名）")},
           },
           required({"action"}));
     }},
    // skill
    {"skill",
     "技能生命周期（合并工具）：list=列出可用技能；load=装载技能（name）；unload=卸载（name）；reload=重新扫描目录",
     [] {
       return object_schema(
           {
               {"action", enum_prop({"list", "load", "unload", "reload"})},
               {"name", prop("string", "load/unload：技能 id（也可写 `skill_id`）—— 先 `action=list` 看有哪些")},
               {"skill_id", prop("string", "同上，`name` 的别名")},
           },
           required({"action"}));
     }},
    // skill_install
    {"skill_install",
     "技能安装（合并工具）：install=从本地路径/http(s) zip/github 安装（source）；uninstall=删除已安装包（name，仅用户目录）",
     [] {
       return object_schema(
           {
               {"action", enum_prop({"install", "uninstall"})},
               {"source", prop("string", "install：**必填**，本地路径 / http(s) zip / github 仓库")},
               {"overwrite", prop("boolean", "install：已存在时是否覆盖（省略=false）")},
               {"force", prop("boolean", "install：强制安装（跳过校验，省略=false）")},
               {"name", prop("string", "uninstall：要删的包名（也可写 `skill_id`）")},
               {"skill_id", prop("string", "同上，`name` 的别名")},
           },
           required({"action"}));
     }},
    // list_resources
    {"list_resources",
     "资源列表（合并工具）：agents=可用 Agent；api_profiles=API 档案（不含密钥）；security_policies=安全策略；mcp=MCP 服务器状态；tools=全部工具（含未披露，显示档位/风险/是否已授权）",
     [] {
       return object_schema(
           {
               {"action", enum_prop({"agents", "api_profiles", "security_policies", "mcp", "tools"})},
               {"query", prop("string", "tools：按名称/描述过滤")},
               {"tier", enum_prop({"core", "standard", "extended"}, "tools：按档位过滤")},
               {"include_hidden", prop("boolean", "tools：是否包含未披露工具（默认 true）")},
           },
           required({"action"}));
     }},
    // search
    {"search",
     "搜索（合并工具）：files=按文件名找路径（query）；content=按内容/符号 grep 项目（query，优先）；conversations=跨话题全文检索历史对话（query, top_k, all_agents）",
     [] {
       return object_schema(
           {
               {"action", enum_prop({"files", "content", "conversations"})},
               {"query",
                prop(
                    "string",
                    "搜索词 —— **三个 action 都必填**（files=文件名子串；content=内容/符号；conversations=跨话题检索词）")},
               {"max_results", prop("integer", "最多返回多少条（files / content；省略用默认）")},
               {"all_agents",
                prop("boolean", "conversations：是否跨**所有** Agent 检索（省略=false，只查当前 Agent）")},
               {"top_k", prop("integer", "conversations：最多返回几段（默认 8）")},
           },
           required({"action", "query"}));
     }},
};

}  // namespace

std::span<const EntryText> session_skill_tool_texts() { return kSessionSkillToolsTexts; }

}  // namespace zelt::tools::catalog
