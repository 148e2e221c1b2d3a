// The document and notebook tools.
// Generated from the catalogue's text tables: every text is used byte for byte.
#include "ai/tool_catalog/registry/catalog_schema.hpp"

namespace zelt::tools::catalog {
namespace {

const EntryText kDocumentNotebookToolsTexts[] = {
    // document
    {"document", "文档保存/导出（合并工具，需确认）：save=保存当前标签；export=按格式导出（format）",
     [] {
       return object_schema(
           {
               {"action", enum_prop({"save", "export"})},
               {"format", prop("string", "export：导出格式（如 markdown / html / pdf）")},
               {"path", prop("string", "export：导出到哪个路径")},
           },
           required({"action"}));
     }},
    // notebook
    {"notebook",
     "Notebook 操作（合并工具）：create=直接创建/覆盖 .ipynb 文件（path, cells: [{kind: code/markdown, source}], language, overwrite；**Web/无头会话写 Notebook 必须用 create**）；new=新建标签（仅桌面）；add_cell=添加单元格（kind: code/markdown/sql, language, index）；set_cell=更新单元格（index, source/language）；run_cell=运行（index）；run_all=全部运行；remove_cell=删除（index）；interrupt=中断；summary=单元格摘要；export=导出（path, part）",
     [] {
       return object_schema(
           {
               {"action", enum_prop({"create", "new", "add_cell", "set_cell", "remove_cell", "run_cell", "run_all",
                                     "interrupt", "summary", "export"})},
               {"tab_index", prop("integer", "目标 Notebook 标签页序号（省略=当前标签）")},
               {"index", prop("integer", "单元格序号（add/remove/run/set 用；add 省略=追加到末尾）")},
               {"kind", prop("string", "add_cell：code（默认）或 markdown")},
               {"source", prop("string", "set_cell：单元格的新内容")},
               {"cells", array_of(object_schema(
                                      {
                                          {"kind", enum_prop({"code", "markdown"}, "code（默认）或 markdown")},
                                          {"source", prop("string", "单元格内容")},
                                          {"language", prop("string", "可选：该单元格语言")},
                                      },
                                      required({"source"})),
                                  "create：按顺序写入的单元格列表")},
               {"language", prop("string", "单元格语言（add/set 用）；create 时是 Notebook 内核语言（默认 python）")},
               {"overwrite", prop("boolean", "create：目标已存在时是否覆盖（默认 false）")},
               {"part", prop("string", "export：导出哪一部分（省略=merged）")},
               {"path", prop("string", "create：目标 .ipynb 路径（必填）；export：导出到哪个路径（省略=临时目录）")},
           },
           required({"action"}));
     }},
};

}  // namespace

std::span<const EntryText> document_notebook_tool_texts() { return kDocumentNotebookToolsTexts; }

}  // namespace zelt::tools::catalog
