// The memory tools: search, knowledge search, fetch of spilled results and notes.
// Generated from the catalogue's text tables: every text is used byte for byte.
#include "ai/tool_catalog/registry/catalog_schema.hpp"
#include "ai/tool_catalog/registry/memory_note_types.hpp"

namespace zelt::tools::catalog {
namespace {

const EntryText kMemoryToolsTexts[] = {
    // memory_search
    {"memory_search",
     "语义检索已索引的项目片段。精确字符串/符号请用 search_in_files；约定规范用 memory_knowledge_search",
     [] {
       return object_schema(
           {
               {"query", prop("string")},
               {"top_k", prop("integer")},
           },
           required({"query"}));
     }},
    // memory_knowledge_search
    {"memory_knowledge_search",
     "在共享知识库中语义搜索（团队规范、架构决策、约定等），范围 = 通用条目 + 当前项目专属条目。回答约定/规范/「我们之前…」类问题前应调用，勿仅依赖上下文偶然注入。敏感条目未授权时仅返回占位，需 request_security_permission policy=knowledge_sensitive",
     [] {
       return object_schema(
           {
               {"query", prop("string")},
               {"top_k", prop("integer")},
           },
           required({"query"}));
     }},
    // memory_fetch
    {"memory_fetch",
     "获取外置的工具结果全文。优先传 memory_id（来自工具结果中的「[工具结果已外置 · memory_id=…]」）；memory_id 丢失时可用 hash 兜底",
     [] {
       return object_schema(
           {
               {"memory_id", prop("integer", "外置结果 ID，来自 spill 引用")},
               {"hash", prop("string", "外置结果内容 hash（memory_id 丢失时兜底）")},
           },
           kNoRequired);
     }},
    // memory_note
    {"memory_note",
     "记录笔记（跨会话留存）。type: preference/lesson/pattern/fact/decision/convention/config/pitfall/goal/workflow/general；scope: agent=仅当前 Agent，global/shared=共享知识库；knowledge_scope: project=仅当前项目注入（缺省，需有项目根），general=所有项目可注入（团队规范/通用约定；仍保留来源项目）。**状态或事实一有变化就立刻记**：端口/路径/版本/默认值改了、某个任务完成或废弃、之前的结论被推翻、用户改口（不必等\"长期可复用\"）；发现长期可复用的规范/决策/偏好也主动记。反过来：闲聊、临时查询、一次性调试不记。定时任务运行记录勿写 global。scope=global 时可 sensitive=true 标记敏感内容。清理过期条目用 manage_knowledge",
     [] {
       return object_schema(
           {
               {"type", enum_prop(kMemoryNoteTypes)},
               {"summary", prop("string")},
               {"detail", prop("string")},
               {"scope", enum_prop({"agent", "global", "shared"}, "agent=仅当前 Agent；global/shared=全局知识库")},
               {"knowledge_scope",
                enum_prop({"general", "project"},
                          "scope=global/shared 时生效：project=仅当前项目注入（缺省）；general=跨项目通用")},
               {"note_scope", enum_prop({"project", "general"},
                                        "scope=agent 时：project=仅当前项目注入（缺省）；general=跨项目可见")},
               {"sensitive", prop("boolean", "scope=global 时：true=敏感（读取需授权），省略自动推断")},
               {"supersedes", prop("integer", "本条取代的旧笔记 id（数字或数字字符串；缺省=不建立取代链）")},
           },
           required({"type", "summary"}));
     }},
};

}  // namespace

std::span<const EntryText> memory_tool_texts() { return kMemoryToolsTexts; }

}  // namespace zelt::tools::catalog
