// One thing the agent asks the IDE to do in its editor (open a file, switch a tab, run a notebook
// cell, show a terminal run). Tool dispatch appends them to the caller's list, the session carries
// the list to its front end without reading it, and the IDE channel sends each one as an
// "app.action" frame and lists them again at the end of the turn.
//
// Written as one JSON object whose key `action` names the kind beside the kind's own keys; a
// notebook action nests one `NotebookOp` object under `op`, itself tagged by `op`. Optional
// fields are always written, as null when they hold nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "base/record/record.hpp"

namespace zelt::chat {

namespace notebook_op {
struct AddCell {
  std::string kind;
  std::optional<std::string> language;
  std::optional<std::uint64_t> index;  // none: at the end
  bool operator==(const AddCell&) const = default;
};
struct RemoveCell {
  std::uint64_t index = 0;
  bool operator==(const RemoveCell&) const = default;
};
struct RunCell {
  std::uint64_t index = 0;
  bool operator==(const RunCell&) const = default;
};
struct RunAll {
  bool operator==(const RunAll&) const = default;
};
struct Interrupt {
  bool operator==(const Interrupt&) const = default;
};
struct SetCellSource {
  std::uint64_t index = 0;
  std::string source;
  bool operator==(const SetCellSource&) const = default;
};
struct SetCellLanguage {
  std::uint64_t index = 0;
  std::string language;
  bool operator==(const SetCellLanguage&) const = default;
};
struct Export {
  std::string part;
  std::string path;
  bool operator==(const Export&) const = default;
};

constexpr auto record_fields(record::of<AddCell>) {
  return record::describe<AddCell>("AddCell", record::field("kind", &AddCell::kind),
                                   record::field("language", &AddCell::language), record::field("index", &AddCell::index));
}
constexpr auto record_fields(record::of<RemoveCell>) {
  return record::describe<RemoveCell>("RemoveCell", record::field("index", &RemoveCell::index));
}
constexpr auto record_fields(record::of<RunCell>) {
  return record::describe<RunCell>("RunCell", record::field("index", &RunCell::index));
}
constexpr auto record_fields(record::of<SetCellSource>) {
  return record::describe<SetCellSource>("SetCellSource", record::field("index", &SetCellSource::index),
                                         record::field("source", &SetCellSource::source));
}
constexpr auto record_fields(record::of<SetCellLanguage>) {
  return record::describe<SetCellLanguage>("SetCellLanguage", record::field("index", &SetCellLanguage::index),
                                           record::field("language", &SetCellLanguage::language));
}
constexpr auto record_fields(record::of<Export>) {
  return record::describe<Export>("Export", record::field("part", &Export::part), record::field("path", &Export::path));
}
}  // namespace notebook_op

// One operation on a notebook, tagged by `op`.
struct NotebookOp
    : std::variant<notebook_op::AddCell, notebook_op::RemoveCell, notebook_op::RunCell, notebook_op::RunAll,
                   notebook_op::Interrupt, notebook_op::SetCellSource, notebook_op::SetCellLanguage, notebook_op::Export> {
  using variant::variant;
};
constexpr auto record_variants(record::of<NotebookOp>) {
  namespace n = notebook_op;
  return record::tagged<NotebookOp>("NotebookOp", "op", record::alt<n::AddCell>("add_cell"),
                                    record::alt<n::RemoveCell>("remove_cell"), record::alt<n::RunCell>("run_cell"),
                                    record::alt<n::RunAll>("run_all"), record::alt<n::Interrupt>("interrupt"),
                                    record::alt<n::SetCellSource>("set_cell_source"),
                                    record::alt<n::SetCellLanguage>("set_cell_language"), record::alt<n::Export>("export"));
}
ZELT_RECORD_CODEC_DECLARE(NotebookOp);

namespace app_action {
struct OpenFile {
  std::string path;
  bool operator==(const OpenFile&) const = default;
};
struct NewTab {
  bool operator==(const NewTab&) const = default;
};
struct CloseTab {
  std::optional<std::uint64_t> index;  // none: the active tab
  bool operator==(const CloseTab&) const = default;
};
struct SwitchTab {
  std::uint64_t index = 0;
  bool operator==(const SwitchTab&) const = default;
};
struct SaveDocument {
  bool operator==(const SaveDocument&) const = default;
};
struct SaveDocumentAs {
  std::string path;
  bool operator==(const SaveDocumentAs&) const = default;
};
struct OpenProject {
  std::string path;
  bool operator==(const OpenProject&) const = default;
};
struct SetViewMode {
  std::string mode;
  bool operator==(const SetViewMode&) const = default;
};
struct PrintDocument {
  std::string mode;
  bool operator==(const PrintDocument&) const = default;
};
struct ExportMarkdownPdf {
  std::string path;
  std::string title;
  std::string content;
  std::optional<std::string> resource_dir;
  bool operator==(const ExportMarkdownPdf&) const = default;
};
struct TerminalInput {
  std::string command;
  bool operator==(const TerminalInput&) const = default;
};
struct ConsoleLog {
  std::string command;
  std::string output;
  bool operator==(const ConsoleLog&) const = default;
};
struct SetWordWrap {
  bool enabled = false;
  bool operator==(const SetWordWrap&) const = default;
};
struct ToggleConsole {
  bool show = false;
  bool operator==(const ToggleConsole&) const = default;
};
struct ReloadDocument {
  std::optional<std::string> encoding;  // none: the document's own
  bool operator==(const ReloadDocument&) const = default;
};
struct NewNotebook {
  bool operator==(const NewNotebook&) const = default;
};
struct Notebook {
  std::optional<std::uint64_t> tab_index;  // none: the active tab
  NotebookOp op;
  bool operator==(const Notebook&) const = default;
};

constexpr auto record_fields(record::of<OpenFile>) {
  return record::describe<OpenFile>("OpenFile", record::field("path", &OpenFile::path));
}
constexpr auto record_fields(record::of<CloseTab>) {
  return record::describe<CloseTab>("CloseTab", record::field("index", &CloseTab::index));
}
constexpr auto record_fields(record::of<SwitchTab>) {
  return record::describe<SwitchTab>("SwitchTab", record::field("index", &SwitchTab::index));
}
constexpr auto record_fields(record::of<SaveDocumentAs>) {
  return record::describe<SaveDocumentAs>("SaveDocumentAs", record::field("path", &SaveDocumentAs::path));
}
constexpr auto record_fields(record::of<OpenProject>) {
  return record::describe<OpenProject>("OpenProject", record::field("path", &OpenProject::path));
}
constexpr auto record_fields(record::of<SetViewMode>) {
  return record::describe<SetViewMode>("SetViewMode", record::field("mode", &SetViewMode::mode));
}
constexpr auto record_fields(record::of<PrintDocument>) {
  return record::describe<PrintDocument>("PrintDocument", record::field("mode", &PrintDocument::mode));
}
constexpr auto record_fields(record::of<ExportMarkdownPdf>) {
  using E = ExportMarkdownPdf;
  return record::describe<E>("ExportMarkdownPdf", record::field("path", &E::path), record::field("title", &E::title),
                             record::field("content", &E::content), record::field("resource_dir", &E::resource_dir));
}
constexpr auto record_fields(record::of<TerminalInput>) {
  return record::describe<TerminalInput>("TerminalInput", record::field("command", &TerminalInput::command));
}
constexpr auto record_fields(record::of<ConsoleLog>) {
  return record::describe<ConsoleLog>("ConsoleLog", record::field("command", &ConsoleLog::command),
                                      record::field("output", &ConsoleLog::output));
}
constexpr auto record_fields(record::of<SetWordWrap>) {
  return record::describe<SetWordWrap>("SetWordWrap", record::field("enabled", &SetWordWrap::enabled));
}
constexpr auto record_fields(record::of<ToggleConsole>) {
  return record::describe<ToggleConsole>("ToggleConsole", record::field("show", &ToggleConsole::show));
}
constexpr auto record_fields(record::of<ReloadDocument>) {
  return record::describe<ReloadDocument>("ReloadDocument", record::field("encoding", &ReloadDocument::encoding));
}
constexpr auto record_fields(record::of<Notebook>) {
  return record::describe<Notebook>("Notebook", record::field("tab_index", &Notebook::tab_index),
                                    record::field("op", &Notebook::op));
}
}  // namespace app_action

// One editor action, tagged by `action`.
struct AppAction
    : std::variant<app_action::OpenFile, app_action::NewTab, app_action::CloseTab, app_action::SwitchTab,
                   app_action::SaveDocument, app_action::SaveDocumentAs, app_action::OpenProject, app_action::SetViewMode,
                   app_action::PrintDocument, app_action::ExportMarkdownPdf, app_action::TerminalInput,
                   app_action::ConsoleLog, app_action::SetWordWrap, app_action::ToggleConsole,
                   app_action::ReloadDocument, app_action::NewNotebook, app_action::Notebook> {
  using variant::variant;
};
constexpr auto record_variants(record::of<AppAction>) {
  namespace a = app_action;
  return record::tagged<AppAction>(
      "AppAction", "action", record::alt<a::OpenFile>("open_file"), record::alt<a::NewTab>("new_tab"),
      record::alt<a::CloseTab>("close_tab"), record::alt<a::SwitchTab>("switch_tab"),
      record::alt<a::SaveDocument>("save_document"), record::alt<a::SaveDocumentAs>("save_document_as"),
      record::alt<a::OpenProject>("open_project"), record::alt<a::SetViewMode>("set_view_mode"),
      record::alt<a::PrintDocument>("print_document"), record::alt<a::ExportMarkdownPdf>("export_markdown_pdf"),
      record::alt<a::TerminalInput>("terminal_input"), record::alt<a::ConsoleLog>("console_log"),
      record::alt<a::SetWordWrap>("set_word_wrap"), record::alt<a::ToggleConsole>("toggle_console"),
      record::alt<a::ReloadDocument>("reload_document"), record::alt<a::NewNotebook>("new_notebook"),
      record::alt<a::Notebook>("notebook"));
}
ZELT_RECORD_CODEC_DECLARE(AppAction);

}  // namespace zelt::chat
