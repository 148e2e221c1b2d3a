#include "ai/chat/app_action.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelt::chat {
namespace {

namespace a = app_action;
namespace n = notebook_op;

// Every kind writes its keys in byte order, optional fields as null, and reads back equal.
TEST(AppActionTest, EveryKindRoundTripsWithItsKeyOrder) {
  const struct {
    AppAction action;
    const char* text;
  } cases[] = {
      {a::OpenFile{"/p/a.md"}, R"({"action":"open_file","path":"/p/a.md"})"},
      {a::NewTab{}, R"({"action":"new_tab"})"},
      {a::CloseTab{}, R"({"action":"close_tab","index":null})"},
      {a::CloseTab{2}, R"({"action":"close_tab","index":2})"},
      {a::SwitchTab{3}, R"({"action":"switch_tab","index":3})"},
      {a::SaveDocument{}, R"({"action":"save_document"})"},
      {a::SaveDocumentAs{"b.md"}, R"({"action":"save_document_as","path":"b.md"})"},
      {a::OpenProject{"/p"}, R"({"action":"open_project","path":"/p"})"},
      {a::SetViewMode{"split"}, R"({"action":"set_view_mode","mode":"split"})"},
      {a::PrintDocument{"source"}, R"({"action":"print_document","mode":"source"})"},
      {a::ExportMarkdownPdf{"o.pdf", "T", "# x", std::nullopt},
       R"({"action":"export_markdown_pdf","content":"# x","path":"o.pdf","resource_dir":null,"title":"T"})"},
      {a::TerminalInput{"ls"}, R"({"action":"terminal_input","command":"ls"})"},
      {a::ConsoleLog{"pwd", "/p"}, R"({"action":"console_log","command":"pwd","output":"/p"})"},
      {a::SetWordWrap{true}, R"({"action":"set_word_wrap","enabled":true})"},
      {a::ToggleConsole{false}, R"({"action":"toggle_console","show":false})"},
      {a::ReloadDocument{}, R"({"action":"reload_document","encoding":null})"},
      {a::ReloadDocument{"gbk"}, R"({"action":"reload_document","encoding":"gbk"})"},
      {a::NewNotebook{}, R"({"action":"new_notebook"})"},
      {a::Notebook{std::nullopt, n::AddCell{"code", std::nullopt, std::nullopt}},
       R"({"action":"notebook","op":{"index":null,"kind":"code","language":null,"op":"add_cell"},"tab_index":null})"},
      {a::Notebook{1, n::AddCell{"markdown", "md", 0}},
       R"({"action":"notebook","op":{"index":0,"kind":"markdown","language":"md","op":"add_cell"},"tab_index":1})"},
      {a::Notebook{0, n::RemoveCell{4}}, R"({"action":"notebook","op":{"index":4,"op":"remove_cell"},"tab_index":0})"},
      {a::Notebook{0, n::RunCell{5}}, R"({"action":"notebook","op":{"index":5,"op":"run_cell"},"tab_index":0})"},
      {a::Notebook{0, n::RunAll{}}, R"({"action":"notebook","op":{"op":"run_all"},"tab_index":0})"},
      {a::Notebook{std::nullopt, n::Interrupt{}}, R"({"action":"notebook","op":{"op":"interrupt"},"tab_index":null})"},
      {a::Notebook{0, n::SetCellSource{1, "print(1)"}},
       R"j({"action":"notebook","op":{"index":1,"op":"set_cell_source","source":"print(1)"},"tab_index":0})j"},
      {a::Notebook{0, n::SetCellLanguage{1, "sql"}},
       R"({"action":"notebook","op":{"index":1,"language":"sql","op":"set_cell_language"},"tab_index":0})"},
      {a::Notebook{0, n::Export{"outputs", "/p/o.html"}},
       R"({"action":"notebook","op":{"op":"export","part":"outputs","path":"/p/o.html"},"tab_index":0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const nlohmann::json written = record::to_json(c.action);
    EXPECT_EQ(written.dump(), c.text);
    auto read = record::from_json<AppAction>(written);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_TRUE(*read == c.action);
  }
}

TEST(AppActionTest, RefusesUnknownKindsAndMissingFields) {
  const struct {
    const char* text;
    const char* error_start;
  } cases[] = {
      {R"({"action":"fly"})", "unknown variant `fly`"},
      {R"({"path":"x"})", "missing field `action`"},
      {R"({"action":"switch_tab"})", "missing field `index`"},
      {R"({"action":"notebook","tab_index":null,"op":{"op":"run_cell"}})", "missing field `index`"},
      {R"({"action":"notebook","tab_index":null,"op":{"op":"rerun"}})", "unknown variant `rerun`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = record::from_json<AppAction>(nlohmann::json::parse(c.text));
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(read.error().message.starts_with(c.error_start)) << read.error().message;
  }
}

}  // namespace
}  // namespace zelt::chat
