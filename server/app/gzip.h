// The answer-compression rule: gzip only, for clients that accept it, and
// only for answers worth compressing.
#pragma once

#include <string>
#include <string_view>

#include "platform/http.h"

namespace dremo {

// Whether an accept-encoding value lists gzip with a non-zero weight.
bool accepts_gzip(std::string_view accept_encoding);

// Compresses the body in place and sets content-encoding when the answer
// passes the rule: 32 bytes or more, not already encoded, and not an image
// (svg aside), an event stream or gRPC (gRPC-Web aside).
void maybe_gzip(Response& response);

std::string gzip_bytes(std::string_view data);

}  // namespace dremo
