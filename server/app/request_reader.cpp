/*
 * Caps what a Beast parser accepts and turns a parsed header into a Request; the body is not
 * filled in here.
 */
#include "app/request_reader.h"

#include <cctype>

namespace dremo {

namespace http = boost::beast::http;

void limit_request_parser(RequestParser& parser) {
  parser.header_limit(kHeaderLimit);
  parser.body_limit(kBodyLimit);
}

std::expected<Request, unsigned> request_of_header(const http::request_header<>& header) {
  // HTTP/1.1 requires a Host header; a request without one is as malformed
  // as one that does not parse.
  if (header.version() >= 11 && header.find(http::field::host) == header.end()) return std::unexpected(400u);
  Request request;
  request.method = std::string(header.method_string());
  std::string_view target = header.target();
  // Splits at the first `?` only: `/a?b?c` gives path `/a` and query `b?c`.
  auto question = target.find('?');
  request.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) request.query = std::string(target.substr(question + 1));
  for (const auto& field : header) {
    std::string name(field.name_string());
    // The inner cast is needed because tolower is undefined for negative values other than EOF.
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    request.headers.emplace_back(std::move(name), std::string(field.value()));
  }
  return request;
}

}  // namespace dremo
