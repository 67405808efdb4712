// The body and JSON readers: any bytes as a JSON request body, read as the
// handlers read their records.
#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dremo::Request request;
  request.method = "POST";
  request.path = "/api/items";
  request.headers.emplace_back("content-type", "application/json");
  request.body.assign(reinterpret_cast<const char*>(data), size);
  dremo::fuzz::read_like_a_handler(request);
  return 0;
}
