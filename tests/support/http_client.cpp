/*
 * Each request gets its own curl handle, set up, run and freed inside one call, so threads sending
 * at once share just the one-time library initialisation. While the transfer runs, curl hands the
 * answer to two callbacks that fill the reply, one with body bytes and one with headers; the
 * status is read from the handle afterwards. A 4xx or 5xx answer is an ordinary reply, while a
 * failed transfer throws.
 */
#include "http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <stdexcept>

namespace dremo::testing {

std::optional<std::string> HttpReply::header(const std::string& name) const {
  auto it = headers.find(name);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

std::string error_of(const HttpReply& reply) {
  try {
    // Throws when the body is not JSON, has no "error" key or holds something other than a string
    // there; each case ends in the note below.
    return reply.json().at("error").get<std::string>();
  } catch (...) {
    return "<not a JSON error: " + reply.body + ">";
  }
}

namespace {

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// curl calls this once per line of the head, line end included: "Content-Type: text/html\r\n" is
// stored as "content-type" with "text/html". The blank line that ends the head has no colon and is
// skipped, and a repeated name keeps its last value.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* out) {
  std::string line(data, size * count);
  auto* reply = static_cast<HttpReply*>(out);
  if (line.starts_with("HTTP/")) {
    reply->headers.clear();  // a 100 Continue comes before the real head
    return size * count;
  }
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    reply->headers[name] = value;
  }
  return size * count;
}

}  // namespace

void init_http_client() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("curl_global_init");
  });
}

HttpReply http(std::uint16_t port, const HttpCall& call) {
  init_http_client();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) throw std::runtime_error("curl_easy_init");
  HttpReply reply;
  std::string url = "http://127.0.0.1:" + std::to_string(port) + call.path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, call.method.c_str());
  if (call.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, call.timeout_ms);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Without this curl would fold "/a/../b" into "/b" before sending it.
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
  if (call.decode_gzip) curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  if (call.body) {
    // curl keeps this pointer and copies nothing, so the body must stay alive until the transfer
    // ends; `call` does.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body->size()));
  }
  curl_slist* headers = nullptr;
  // A name with no value drops curl's own Expect header, so a large body is sent without waiting
  // for a 100 Continue.
  headers = curl_slist_append(headers, "Expect:");
  for (const auto& h : call.headers) headers = curl_slist_append(headers, h.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) throw std::runtime_error(std::string("http: ") + curl_easy_strerror(rc));
  return reply;
}

}  // namespace dremo::testing
