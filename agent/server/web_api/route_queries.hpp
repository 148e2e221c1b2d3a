// The query records of the routes that take their parameters from the query string, read by
// `read_query` (query_reader.hpp) before the route's own code runs. Every field is optional unless
// its record says otherwise: a key that does not occur stays absent and the route applies its own
// default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/record/record.hpp"

namespace zelt::web_api {

// ---- the web console's query records -------------------------------------------------------

// GET /api/logs/app and GET /api/logs/chat: how many lines from the end.
struct TailQuery {
  std::optional<std::uint64_t> tail;
};
constexpr auto record_fields(record::of<TailQuery>) {
  return record::describe<TailQuery>("TailQuery", record::field("tail", &TailQuery::tail));
}

// GET /api/self_evolution: the limit as sent, read leniently by the route.
struct LimitQuery {
  std::optional<std::string> limit;
};
constexpr auto record_fields(record::of<LimitQuery>) {
  return record::describe<LimitQuery>("LimitQuery", record::field("limit", &LimitQuery::limit));
}

// GET /api/chat/status.
struct ApiIdQuery {
  std::optional<std::string> api_id;
};
constexpr auto record_fields(record::of<ApiIdQuery>) {
  return record::describe<ApiIdQuery>("ApiIdQuery", record::field("api_id", &ApiIdQuery::api_id));
}

// GET /wechat, the callback-URL check. `timestamp` is the text as sent, not a number: it only
// enters the signature.
struct WechatVerifyQuery {
  std::optional<std::string> msg_signature;
  std::optional<std::string> timestamp;
  std::optional<std::string> nonce;
  std::optional<std::string> echostr;
};
constexpr auto record_fields(record::of<WechatVerifyQuery>) {
  using Q = WechatVerifyQuery;
  return record::describe<Q>("WechatVerifyQuery", record::field("msg_signature", &Q::msg_signature),
                             record::field("timestamp", &Q::timestamp), record::field("nonce", &Q::nonce),
                             record::field("echostr", &Q::echostr));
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

// GET /api/hook/job, GET /api/chat/job and GET /api/conversation: the `id` they look up.
struct IdQuery {
  std::optional<std::string> id;
};
constexpr auto record_fields(record::of<IdQuery>) {
  return record::describe<IdQuery>("IdQuery", record::field("id", &IdQuery::id));
}

// GET /api/files, GET /api/file and POST /api/file. An empty `path=` is an empty path, not an
// absent one.
struct PathQuery {
  std::optional<std::string> path;
};
constexpr auto record_fields(record::of<PathQuery>) {
  return record::describe<PathQuery>("PathQuery", record::field("path", &PathQuery::path));
}

// ---- the other routes' query records -------------------------------------------------------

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

// GET /api/memory/knowledge: absent keys take the defaults here.
struct KnowledgeListQuery {
  std::string query;
  std::uint64_t limit = 100;
  std::uint64_t offset = 0;
  std::string order;
  std::optional<std::string> project_root;
};
constexpr auto record_fields(record::of<KnowledgeListQuery>) {
  using Q = KnowledgeListQuery;
  using record::default_value;
  return record::describe<Q>("KnowledgeListQuery", record::field("query", &Q::query, default_value),
                             record::field("limit", &Q::limit, record::usize, default_value),
                             record::field("offset", &Q::offset, record::usize, default_value),
                             record::field("order", &Q::order, default_value),
                             record::field("project_root", &Q::project_root));
}

// GET /api/config/schema.
struct SchemaQuery {
  std::optional<std::string> lang;
};
constexpr auto record_fields(record::of<SchemaQuery>) {
  return record::describe<SchemaQuery>("SchemaQuery", record::field("lang", &SchemaQuery::lang));
}

// DELETE /api/org/teams/:id. Both switches read false when left out; the route deletes nothing
// unless `yes` is true, and hands `force` to the team store's delete.
struct TeamDeleteQuery {
  bool yes = false;
  bool force = false;
};
constexpr auto record_fields(record::of<TeamDeleteQuery>) {
  return record::describe<TeamDeleteQuery>("TeamDeleteQuery", record::defaults,
                                           record::field("yes", &TeamDeleteQuery::yes),
                                           record::field("force", &TeamDeleteQuery::force));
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

}  // namespace zelt::web_api
