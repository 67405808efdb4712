// The request reader: bytes off the wire, as a client sends them, arriving
// in pieces, through the parser with the server's limits, into the request
// a handler sees.
#include <utility>

#include <boost/asio/buffer.hpp>

#include "app/request_reader.h"
#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace http = boost::beast::http;
  dremo::RequestParser parser;
  dremo::limit_request_parser(parser);
  parser.eager(true);
  boost::beast::error_code ec;
  std::size_t used = 0;     // bytes the parser has taken
  std::size_t arrived = 0;  // bytes received so far
  while (!ec && !parser.is_done() && arrived < size) {
    arrived = std::min(size, arrived + 1 + (size - arrived) % 97);
    while (used < arrived && !parser.is_done()) {
      std::size_t taken = parser.put(boost::asio::buffer(data + used, arrived - used), ec);
      used += taken;
      if (ec == http::error::need_more) {
        ec = {};
        break;
      }
      if (ec || taken == 0) break;
    }
  }
  // The client stopped sending before the request ended.
  if (!ec && !parser.is_done() && parser.is_header_done()) parser.put_eof(ec);
  if (!parser.is_header_done()) return 0;

  auto read = dremo::request_of_header(parser.get());
  if (!read) return 0;
  dremo::Request request = std::move(*read);
  if (ec == http::error::body_limit) {
    request.body_problem = dremo::BodyProblem::TooLarge;
  } else if (ec || !parser.is_done()) {
    request.body_problem = dremo::BodyProblem::Unreadable;
    request.body_problem_detail = ec ? ec.message() : "partial message";
  }
  request.body = parser.get().body();
  dremo::fuzz::read_like_a_handler(request);
  return 0;
}
