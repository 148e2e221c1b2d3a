#include "ai/terminal/line_sink.hpp"

#include <utility>

#include <fmt/format.h>

namespace zelt::terminal {

void WrittenStatuses::add(std::string text) {
  std::lock_guard lock(mu_);
  texts_.push_back(std::move(text));
}

std::vector<std::string> WrittenStatuses::take() {
  std::lock_guard lock(mu_);
  return std::exchange(texts_, {});
}

void LineModeSink::operator()(const session::TurnEvent& event) const {
  if (const auto* status = std::get_if<session::TurnEvent::Status>(&event.value)) {
    io.write_err(fmt::format("\n[{}]\n", status->text));
    statuses->add(status->text);
    return;
  }
  const auto& stream = std::get<provider::StreamEvent>(event.value);
  if (const auto* text = std::get_if<provider::StreamEvent::TextDelta>(&stream.value)) {
    io.write_out(text->text);
    streamed->exchange(true);
  } else if (const auto* reasoning = std::get_if<provider::StreamEvent::ReasoningDelta>(&stream.value)) {
    io.write_err("\x1b[90m" + reasoning->text + "\x1b[0m");
  } else if (const auto* error = std::get_if<provider::StreamEvent::Error>(&stream.value)) {
    io.write_err(fmt::format("\n错误: {}\n", error->text));
  }
}

session::TurnSink LineModeSink::as_turn_sink() const {
  return [sink = *this](const session::TurnEvent& event) { sink(event); };
}

}  // namespace zelt::terminal
