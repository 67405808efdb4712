// Idempotency keys: a POST sent twice with one key is saved once, and the
// second gets the first one's answer again.
#pragma once

#include <utility>

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/http.h"
#include "platform/state.h"

namespace dremo {

struct Proceed {};
struct Replay {
  unsigned status = 200;
  std::string body;
};
using IdempotencyClaim = std::variant<Proceed, Replay>;

// The six routes whose answers hold a secret: never stored, key ignored.
bool idempotency_exempt(std::string_view method, std::string_view path);

// 8 to 100 bytes, each a tab or in 0x20-0x7E.
bool valid_idempotency_key(std::string_view key);

Result<IdempotencyClaim> idempotency_begin(const ServerState& state, std::string_view key, std::string_view path);
Result<void> idempotency_finish(const ServerState& state, std::string_view key, unsigned status,
                                std::string_view body);

// Stores a 2xx answer under a claimed key on `conn`. The write template
// calls it inside the write's transaction, before COMMIT. An answer larger
// than the stored limit is an internal error.
Result<void> store_idempotency_answer(sql::Connection& conn, std::string_view key, unsigned status,
                                      std::string_view body);

// The layer around one route's handler. `scope` prefixes the stored key
// ("u17:" on routes with a session, so an answer is replayed only to the
// user who got it; empty elsewhere). A request the time limit gave up on
// leaves its claim as it is.
boost::asio::awaitable<Response> idempotency_middleware(const ServerState& state, Request& request,
                                                        std::string_view scope,
                                                        const std::function<boost::asio::awaitable<Response>()>& next);

}  // namespace dremo
