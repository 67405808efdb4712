/*
 * Decides whether a client takes gzip, and compresses the answers worth it. accepts_gzip reads the
 * request's header value, while maybe_gzip tests the response and passes its body to gzip_bytes.
 * maybe_gzip knows nothing of the client, so callers must ask accepts_gzip first.
 */
#include "app/gzip.h"

#include <zlib.h>

#include <cctype>
#include <charconv>
#include <stdexcept>

namespace dremo {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // Without the cast to unsigned char, a byte above 127 could reach tolower as a negative value,
  // which is undefined.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool compressible_type(std::string_view content_type) {
  std::string type = lower(trim(content_type.substr(0, content_type.find(';'))));
  if (type.starts_with("image/")) return type == "image/svg+xml";
  if (type == "text/event-stream") return false;
  if (type.starts_with("application/grpc")) return type.starts_with("application/grpc-web");
  return true;
}

}  // namespace

bool accepts_gzip(std::string_view value) {
  while (!value.empty()) {
    auto comma = value.find(',');
    std::string_view item = trim(value.substr(0, comma));
    value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
    auto semi = item.find(';');
    // The first gzip item settles the answer; a * item does not count as gzip.
    if (lower(trim(item.substr(0, semi))) != "gzip") continue;
    if (semi == std::string_view::npos) return true;
    std::string params = lower(item.substr(semi + 1));
    auto q = params.find("q=");
    if (q == std::string::npos) return true;
    std::string_view weight = trim(std::string_view(params).substr(q + 2));
    // q=0, q=0.0, q=0.000 refuse; anything above zero accepts.
    bool zero = !weight.empty() && weight.front() == '0';
    // 0.001 meets a 1 after its zeros, so it accepts.
    for (std::size_t i = 1; zero && i < weight.size(); ++i) zero = weight[i] == '.' || weight[i] == '0';
    return !zero;
  }
  return false;
}

std::string gzip_bytes(std::string_view data) {
  z_stream zs{};
  // Adding 16 to the window size of 15 asks zlib for a gzip wrapper instead of its own.
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out;
  // deflateBound covers the worst case, so a single Z_FINISH call can complete.
  out.resize(deflateBound(&zs, data.size()));
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  // Tested after deflateEnd, so the stream's memory is released before the throw.
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

void maybe_gzip(Response& response) {
  if (response.body.size() < 32) return;
  if (response.header("content-encoding")) return;
  // An answer without a content type is compressed too.
  if (auto type = response.header("content-type"); type && !compressible_type(*type)) return;
  response.body = gzip_bytes(response.body);
  response.set_header("content-encoding", "gzip");
}

}  // namespace dremo
