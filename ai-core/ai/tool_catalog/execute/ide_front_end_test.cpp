#include "ai/tool_catalog/execute/ide_front_end.hpp"

#include <gtest/gtest.h>

#include "ai/tool_catalog/execute/approved_tool_call.hpp"
#include "ai/tool_catalog/execute/dispatch_testing.hpp"
#include "ai/tool_catalog/execute/tool_body_registry.hpp"

namespace zelt::tools {
namespace {

using nlohmann::json;
using testing::shown;

class IdeFrontEnd : public testing::ProjectFixture {
 protected:
  IdeFrontEnd() { register_ide_front_end_operations(); }

  // The result, and the actions appended as "kind payload" lines.
  std::string run(std::string_view name, const char* arguments) {
    actions_.clear();
    auto result = run_ide_front_end_operation(name, json::parse(arguments), context(), actions_);
    std::string text = shown(result);
    for (const auto& action : actions_) {
      json fields = record::to_json(action);
      const std::string kind = fields.at("action");
      fields.erase("action");
      text += "\n" + kind + " " + fields.dump();
    }
    return text;
  }

  std::vector<chat::AppAction> actions_;
};

TEST_F(IdeFrontEnd, EachOperationAppendsItsActionAndConfirms) {
  const std::string root = project_.string();
  const struct {
    const char* name;
    const char* arguments;
    std::string expected;
  } cases[] = {
      {"new_tab", "{}", "ok 已请求新建标签页\nnew_tab {}"},
      {"close_tab", R"({"index":1})", "ok 已请求关闭标签页\nclose_tab {\"index\":1}"},
      {"close_tab", R"({"index":"2"})", "ok 已请求关闭标签页\nclose_tab {\"index\":null}"},
      {"switch_tab", R"({"index":3})", "ok 已请求切换到标签 3\nswitch_tab {\"index\":3}"},
      {"open_file", R"({"path":"a.md"})", "ok 已请求打开 " + root + "/a.md\nopen_file {\"path\":\"" + root + "/a.md\"}"},
      {"open_project", R"({"path":"."})", "ok 已请求打开项目 " + root + "\nopen_project {\"path\":\"" + root + "\"}"},
      {"save_document", "{}", "ok 已请求保存文档\nsave_document {}"},
      {"save_document_as", R"({"path":"b.md"})",
       "ok 已请求另存为 " + root + "/b.md\nsave_document_as {\"path\":\"" + root + "/b.md\"}"},
      {"set_view_mode", R"({"mode":"Preview"})", "ok 已请求切换视图为 preview\nset_view_mode {\"mode\":\"preview\"}"},
      {"set_view_mode", R"({"mode":"分屏"})", "ok 已请求切换视图为 split\nset_view_mode {\"mode\":\"split\"}"},
      {"print_document", R"({"mode":"markdown"})", "ok 已请求打印（source）\nprint_document {\"mode\":\"source\"}"},
      {"print_document", R"({"mode":"排版"})", "ok 已请求打印（rendered）\nprint_document {\"mode\":\"rendered\"}"},
      {"set_word_wrap", R"({"enabled":false})", "ok 已设置自动换行: false\nset_word_wrap {\"enabled\":false}"},
      {"toggle_console", R"({"show":true})", "ok 已请求显示控制台\ntoggle_console {\"show\":true}"},
      {"toggle_console", R"({"show":false})", "ok 已请求隐藏控制台\ntoggle_console {\"show\":false}"},
      {"reload_document", "{}", "ok 已请求重新加载文档\nreload_document {\"encoding\":null}"},
      {"reload_document", R"({"encoding":"gbk"})", "ok 已请求重新加载文档\nreload_document {\"encoding\":\"gbk\"}"},
      {"new_notebook", "{}", "ok 已请求新建 Notebook\nnew_notebook {}"},
      {"notebook_add_cell", R"({"kind":5,"tab_index":2})",
       "ok 已请求添加单元格\nnotebook {\"op\":{\"index\":null,\"kind\":\"code\",\"language\":null,\"op\":\"add_cell\"},\"tab_index\":2}"},
      {"notebook_add_cell", R"({"kind":"markdown","language":"md","index":0,"tab_index":-1})",
       "ok 已请求添加单元格\nnotebook {\"op\":{\"index\":0,\"kind\":\"markdown\",\"language\":\"md\",\"op\":\"add_cell\"},\"tab_index\":null}"},
      {"notebook_remove_cell", R"({"index":1})",
       "ok 已请求删除单元格\nnotebook {\"op\":{\"index\":1,\"op\":\"remove_cell\"},\"tab_index\":null}"},
      {"notebook_run_cell", R"({"index":0,"tab_index":1})",
       "ok 已请求运行单元格\nnotebook {\"op\":{\"index\":0,\"op\":\"run_cell\"},\"tab_index\":1}"},
      {"notebook_run_all", R"({"tab_index":1})", "ok 已请求运行全部单元格\nnotebook {\"op\":{\"op\":\"run_all\"},\"tab_index\":1}"},
      {"notebook_interrupt", R"({"tab_index":1})", "ok 已请求中断\nnotebook {\"op\":{\"op\":\"interrupt\"},\"tab_index\":null}"},
      {"notebook_set_cell", R"({"index":4})", "ok 已请求更新单元格 4"},
      {"notebook_set_cell", R"({"index":4,"source":"x=1","language":"python"})",
       "ok 已请求更新单元格 4\nnotebook {\"op\":{\"index\":4,\"op\":\"set_cell_source\",\"source\":\"x=1\"},\"tab_index\":null}"
       "\nnotebook {\"op\":{\"index\":4,\"language\":\"python\",\"op\":\"set_cell_language\"},\"tab_index\":null}"},
      {"notebook_export", R"({"path":"n.html","part":"all"})",
       "ok 已请求导出到 " + root + "/n.html\nnotebook {\"op\":{\"op\":\"export\",\"part\":\"all\",\"path\":\"" + root +
           "/n.html\"},\"tab_index\":null}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.arguments);
    EXPECT_EQ(run(c.name, c.arguments), c.expected);
  }
}

TEST_F(IdeFrontEnd, ArgumentErrorsAppendNothing) {
  const struct {
    const char* name;
    const char* arguments;
    const char* expected;
  } cases[] = {
      {"switch_tab", R"({"index":"2"})", "Other 缺少 `index`"},
      {"notebook_set_cell", R"({"source":"x"})", "Other 缺少 `index`"},
      {"notebook_run_cell", R"({"index":-1})", "Other 缺少 `index`"},
      {"set_word_wrap", R"({"enabled":"true"})", "Other 缺少 `enabled`"},
      {"toggle_console", R"({"show":"true"})", "Other 缺少 `show`"},
      {"set_view_mode", R"({"mode":" preview"})", "Other 未知视图模式 ` preview`，可用 edit/split/preview"},
      {"set_view_mode", "{}", "Other 缺少 `mode`"},
      {"print_document", R"({"mode":"PDF"})", "Other 未知打印模式 `PDF`，可用 rendered/source"},
      {"open_file", "{}", "Other 缺少 `path`"},
      {"notebook_export", R"({"path":"n.html"})", "Other 缺少 `part`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.arguments);
    EXPECT_EQ(run(c.name, c.arguments), c.expected);
  }
}

TEST(PendingPdfExport, TheExportTextBecomesOneAction) {
  const struct {
    std::string text;
    std::optional<std::string> expected;
  } cases[] = {
      {"__PENDING_EXPORT_PDF__\n", R"({"content":"","path":"document.pdf","resource_dir":null,"title":"document"} 已请求导出 PDF → document.pdf)"},
      {"__PENDING_EXPORT_PDF__\nplan.pdf\r\nPlan\r\n/res\n---\n# Plan\n---\nbody",
       R"({"content":"# Plan\n---\nbody","path":"plan.pdf","resource_dir":"/res","title":"Plan"} 已请求导出 PDF → plan.pdf)"},
      {"__PENDING_EXPORT_PDF__\nout.pdf\n\n", R"({"content":"","path":"out.pdf","resource_dir":null,"title":"document"} 已请求导出 PDF → out.pdf)"},
      {"__PENDING_EXPORT_PDF__ plan.pdf", std::nullopt},
      {"已导出 plan.pdf", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto requested = parse_pending_pdf_export(c.text);
    ASSERT_EQ(requested.has_value(), c.expected.has_value());
    if (!requested) continue;
    json fields = record::to_json(requested->action);
    EXPECT_EQ(fields.at("action"), "export_markdown_pdf");
    fields.erase("action");
    EXPECT_EQ(fields.dump() + " " + requested->confirmation, *c.expected);
  }
  // Only the session-control tools' results are read.
  EXPECT_TRUE(pdf_export_request("export_document", "__PENDING_EXPORT_PDF__\n"));
  EXPECT_FALSE(pdf_export_request("read_file", "__PENDING_EXPORT_PDF__\n"));
}

TEST_F(IdeFrontEnd, TheApprovedRoadRunsTheOperationsAndTheExportWithoutAnIde) {
  register_tool_body("export_document", ToolRoad::Dispatcher, [](const ToolBodyCall& call) {
    if (call.arguments.value("format", "") == "pdf") return ToolBodyOutcome::output("__PENDING_EXPORT_PDF__\nr.pdf\nR\n---\n# R");
    if (call.arguments.value("format", "") == "bad") return ToolBodyOutcome::failed("不支持的格式");
    return ToolBodyOutcome::output("已导出 r.html");
  });
  config_.permissions.app.control = true;
  std::vector<chat::AppAction> actions;
  EXPECT_EQ(shown(execute_approved_tool_call("tab_control", {{"action", "new"}}, context(), actions)), "ok 已请求新建标签页");
  EXPECT_EQ(shown(execute_approved_tool_call("document", {{"action", "export"}, {"format", "pdf"}}, context(), actions)),
            "ok 已请求导出 PDF → r.pdf");
  EXPECT_EQ(shown(execute_approved_tool_call("export_document", {{"format", "html"}}, context(), actions)), "ok 已导出 r.html");
  EXPECT_EQ(shown(execute_approved_tool_call("export_document", {{"format", "bad"}}, context(), actions)), "Other 不支持的格式");
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0], chat::AppAction(chat::app_action::NewTab{}));
  const auto* exported = std::get_if<chat::app_action::ExportMarkdownPdf>(&actions[1]);
  ASSERT_NE(exported, nullptr);
  EXPECT_EQ(exported->content, "# R");
  unregister_tool_body("export_document");
}

}  // namespace
}  // namespace zelt::tools
