// The query records of the routes that take their parameters from the query string, read by
// `read_query` (query_reader.hpp). Every field is optional: a key that does not occur stays
// absent and the route applies its own default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/record/record.hpp"

namespace zelt::web_api {

// GET /api/org/tickets.
struct TicketListQuery {
  std::optional<std::string> org;
  std::optional<std::string> status;
  std::optional<std::uint64_t> limit;
  std::optional<std::uint64_t> offset;
};
constexpr auto record_fields(record::of<TicketListQuery>) {
  using Q = TicketListQuery;
  return record::describe<Q>("TicketListQuery", record::field("org", &Q::org), record::field("status", &Q::status),
                             record::field("limit", &Q::limit), record::field("offset", &Q::offset));
}

// GET /api/memory/knowledge.
struct KnowledgeListQuery {
  std::optional<std::string> query;
  std::optional<std::uint64_t> limit;
  std::optional<std::uint64_t> offset;
  std::optional<std::string> order;
  std::optional<std::string> project_root;
};
constexpr auto record_fields(record::of<KnowledgeListQuery>) {
  using Q = KnowledgeListQuery;
  return record::describe<Q>("KnowledgeListQuery", record::field("query", &Q::query),
                             record::field("limit", &Q::limit, record::usize),
                             record::field("offset", &Q::offset, record::usize), record::field("order", &Q::order),
                             record::field("project_root", &Q::project_root));
}

// GET /api/files, GET /api/file and POST /api/file.
struct FilePathQuery {
  std::optional<std::string> path;
};
constexpr auto record_fields(record::of<FilePathQuery>) {
  return record::describe<FilePathQuery>("FilePathQuery", record::field("path", &FilePathQuery::path));
}

// GET /api/config/schema.
struct SchemaQuery {
  std::optional<std::string> lang;
};
constexpr auto record_fields(record::of<SchemaQuery>) {
  return record::describe<SchemaQuery>("SchemaQuery", record::field("lang", &SchemaQuery::lang));
}

// GET /api/workspaces/browse.
struct BrowseQuery {
  std::optional<std::string> path;
  std::optional<std::string> mode;
};
constexpr auto record_fields(record::of<BrowseQuery>) {
  return record::describe<BrowseQuery>("BrowseQuery", record::field("path", &BrowseQuery::path),
                                       record::field("mode", &BrowseQuery::mode));
}

// DELETE /api/org/teams/:id.
struct TeamDeleteQuery {
  std::optional<bool> yes;
  std::optional<bool> force;
};
constexpr auto record_fields(record::of<TeamDeleteQuery>) {
  return record::describe<TeamDeleteQuery>("TeamDeleteQuery", record::field("yes", &TeamDeleteQuery::yes),
                                           record::field("force", &TeamDeleteQuery::force));
}

// GET /api/hook/job, GET /api/chat/job and GET /api/conversation: the `id` they look up.
struct JobQuery {
  std::optional<std::string> id;
};
constexpr auto record_fields(record::of<JobQuery>) {
  return record::describe<JobQuery>("JobQuery", record::field("id", &JobQuery::id));
}

}  // namespace zelt::web_api

namespace zelt::web_api {

// GET /api/chat/status.
struct ChatStatusQuery {
  std::optional<std::string> api_id;
};
constexpr auto record_fields(record::of<ChatStatusQuery>) {
  return record::describe<ChatStatusQuery>("ChatStatusQuery", record::field("api_id", &ChatStatusQuery::api_id));
}

// GET /api/agents/soul-default.
struct SoulDefaultQuery {
  std::optional<std::string> agent;
};
constexpr auto record_fields(record::of<SoulDefaultQuery>) {
  return record::describe<SoulDefaultQuery>("SoulDefaultQuery", record::field("agent", &SoulDefaultQuery::agent));
}

// GET /api/conversations.
struct ConversationsQuery {
  std::optional<std::string> agent;
};
constexpr auto record_fields(record::of<ConversationsQuery>) {
  return record::describe<ConversationsQuery>("ConversationsQuery", record::field("agent", &ConversationsQuery::agent));
}

// GET /api/logs/app and GET /api/logs/chat.
struct LogTailQuery {
  std::optional<std::uint64_t> tail;
};
constexpr auto record_fields(record::of<LogTailQuery>) {
  return record::describe<LogTailQuery>("LogTailQuery", record::field("tail", &LogTailQuery::tail));
}

}  // namespace zelt::web_api
