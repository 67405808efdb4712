// Idempotency keys: a POST sent twice with one key is saved once, and the
// second gets the first one's answer again.
//
// A key is held in memory while its request runs, so a second request with
// it is refused at once (409). A keyed write stores its answer under the key
// inside its own transaction (the write template does it), so a crash keeps
// both or neither and no key is ever left claimed without an answer. A
// keyed request that answers 2xx without a write has its answer stored
// afterwards, through the writer.
#pragma once

#include <utility>

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http.h"
#include "platform/state.h"
#include "platform/writer.h"

namespace dremo {

// 8 to 100 bytes, each a tab or in 0x20-0x7E.
bool valid_idempotency_key(std::string_view key);

// Stores a 2xx answer under `key` on `conn`. The write template calls it
// inside the write's transaction, before it commits. An answer larger than the
// stored limit is an internal error.
// REQUIRES: inside the caller's write transaction; never commits.
Result<void> store_idempotency_answer(sql::Connection& conn, std::string_view key, std::string_view path,
                                      const LocalTime& now, unsigned status, std::string_view body);

// A request's key claimed ahead of its handler: held in memory, and what
// is stored under it read. `answer` is set when the handler must not run
// (a bad key, the key in flight, a stored answer to replay); `key` is the
// scoped key, empty for a request without one.
struct KeyClaim {
  std::optional<Response> answer;
  std::string key;
  std::unique_ptr<HeldKey> held;
};

// Claims the request's key under `scope` and reads its stored answer on
// `conn`. A session route runs it on the connection of its session check,
// so the request leaves the event loop once for both.
// REQUIRES: off the event loop (it reads the database).
void claim_key(sql::Connection& conn, const ServerState& state, const Request& request, std::string_view scope,
               KeyClaim& claim);

// The rest of the layer once the key is claimed: the replay or refusal,
// else the handler, with a 2xx answer stored under the key.
boost::asio::awaitable<Response> with_claimed_key(const ServerState& state, Request& request, KeyClaim& claim,
                                                  const std::function<boost::asio::awaitable<Response>()>& next);

// The layer around one route's handler (routes registered without it, see
// without_idempotency, never reach it). `scope` prefixes the stored key
// ("u17:" on routes with a session, so an answer is replayed only to the
// user who got it; empty elsewhere).
boost::asio::awaitable<Response> idempotency_middleware(const ServerState& state, Request& request,
                                                        std::string_view scope,
                                                        const std::function<boost::asio::awaitable<Response>()>& next);

}  // namespace dremo
