// The query string and path captures: any bytes as a query, and as the
// percent-encoded captures of a path, read as the handlers read them.
#include <string_view>

#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  dremo::Request request;
  request.method = "GET";
  request.path = "/api/debts";
  request.query = std::string(bytes);
  auto half = bytes.substr(0, size / 2);
  request.params.emplace_back("id", dremo::percent_decode(half, false));
  request.params.emplace_back("file", dremo::percent_decode(bytes.substr(size / 2), false));
  dremo::fuzz::read_like_a_handler(request);
  return 0;
}
