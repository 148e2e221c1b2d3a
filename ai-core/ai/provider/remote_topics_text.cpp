#include "ai/provider/remote_topics_text.hpp"

#include <nlohmann/json.hpp>

namespace zelt::provider {

Result<std::string> remote_topics_to_text(const nlohmann::json& topics) {
  try {
    nlohmann::json doc = nlohmann::json::object();
    doc["topics"] = topics;
    return doc.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(Error::format("{}", e.what()));
  }
}

}  // namespace zelt::provider
