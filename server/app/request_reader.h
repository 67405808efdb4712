// Reading one request off the wire: Beast's parser with this server's
// limits, and the request a handler sees, made from the parsed header.
#pragma once

#include <utility>  // before Asio

#include <boost/beast/http.hpp>
#include <expected>

#include "platform/http.h"

namespace dremo {

inline constexpr std::uint32_t kHeaderLimit = 64 * 1024;

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// Sets the header and body limits every request is read with.
void limit_request_parser(RequestParser& parser);

// The request of a parsed header: method, path and query as sent, the
// header fields with lower-case names in the order received. Refused with
// its status instead: 400 for an HTTP/1.1 request without Host.
std::expected<Request, unsigned> request_of_header(const boost::beast::http::request_header<>& header);

}  // namespace dremo
