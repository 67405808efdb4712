/*
 * Sends one HTTP request with libcurl and gives back either the answer or a failure kind with the
 * address concerned. Address and headers are checked before the transfer handle is made, so
 * unusable input fails without network traffic. The blocking transfer then fills a local body
 * string and a flag that tells whether an answer had begun, which helps to sort a failure. Each
 * call has its own handle, header list and buffers and only reads the time limit, so calls can
 * overlap.
 */
#include "core/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace dremo::desktop {

namespace {

struct CurlUrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlEasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct CurlListFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct CurlTextFree {
  void operator()(char* p) const { curl_free(p); }
};

// The first constructor runs the global set-up; others that arrive meanwhile wait in call_once
// until it is done.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds upper case onto lower case: 'A' (0x41) becomes 'a' (0x61).
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Line breaks are refused along with the other controls, so one header can't turn into two lines
// of the request.
bool usable_header(const HttpHeader& h) {
  if (h.name.empty()) return false;
  for (unsigned char c : h.name) {
    if (!is_token_char(c)) return false;
  }
  for (unsigned char c : h.value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

std::string url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::unique_ptr<char, CurlTextFree> owned(text);
  return std::string(text);
}

// libcurl may call this many times for one body, and it aborts the transfer if the returned number
// differs from the bytes it passed.
size_t collect(char* data, size_t size, size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

size_t note_header(char*, size_t size, size_t count, void* seen) {
  *static_cast<bool*>(seen) = true;
  return size * count;
}

HttpFailureKind failure_kind(CURLcode code, bool answer_started) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
      return HttpFailureKind::connect;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailureKind::timeout;
    // The first address was checked before sending: these come from a
    // redirect's target.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_URL_MALFORMAT:
      return HttpFailureKind::redirect;
    case CURLE_BAD_CONTENT_ENCODING:
      return HttpFailureKind::decode;
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
      // A connection lost before any header line arrived counts as `request`; once a header line
      // was seen, the same code counts as `body`.
      return answer_started ? HttpFailureKind::body : HttpFailureKind::request;
    default:
      return HttpFailureKind::request;
  }
}

}  // namespace

HttpClient::HttpClient(std::chrono::milliseconds total_limit) : total_limit_(total_limit) { init_curl_once(); }

std::expected<HttpAnswer, HttpFailure> HttpClient::send(const HttpRequest& request) const {
  std::unique_ptr<CURLU, CurlUrlFree> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0) != CURLUE_OK) {
    return std::unexpected(HttpFailure{HttpFailureKind::builder, ""});
  }
  std::string full_url = url_part(url.get(), CURLUPART_URL);
  std::string scheme = url_part(url.get(), CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") return std::unexpected(HttpFailure{HttpFailureKind::builder, full_url});

  std::unique_ptr<curl_slist, CurlListFree> headers;
  for (const HttpHeader& h : request.headers) {
    if (!usable_header(h)) return std::unexpected(HttpFailure{HttpFailureKind::builder, ""});
    std::string line = h.name + ": " + h.value;
    // On success the returned head owns the whole list, old entries included, so the old pointer
    // is released rather than freed before the new one is stored. On null the old list is
    // unchanged and `headers` still frees it.
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) return std::unexpected(HttpFailure{HttpFailureKind::builder, ""});
    (void)headers.release();
    headers.reset(grown);
  }
  // No "Expect: 100-continue" round trip before a larger body.
  if (curl_slist* grown = curl_slist_append(headers.get(), "Expect:")) {
    (void)headers.release();
    headers.reset(grown);
  }

  std::unique_ptr<CURL, CurlEasyFree> easy(curl_easy_init());
  if (!easy) return std::unexpected(HttpFailure{HttpFailureKind::builder, full_url});
  CURL* c = easy.get();
  std::string body;
  bool answer_started = false;
  curl_easy_setopt(c, CURLOPT_CURLU, url.get());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // Keeps libcurl from using signals for its timeouts, which would not work with requests on
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Covers the whole transfer, redirects included; libcurl reads 0 as no limit.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(total_limit_.count()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, note_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &answer_started);
  if (request.body) {
    // The explicit size lets a body contain zero bytes. libcurl doesn't copy the data, so
    // `request.body` must stay unchanged until the transfer returns.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
  }
  if (request.method == "GET" && !request.body) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    // Replaces only the method word. With a body, the options above have already made the transfer
    // a POST, so a "PUT" sends its body the same way.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  CURLcode done = curl_easy_perform(c);
  // A 404 or 500 is still CURLE_OK here and goes back as an HttpAnswer, so callers must check the
  // status themselves.
  if (done != CURLE_OK) {
    char* effective = nullptr;
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
    return std::unexpected(HttpFailure{failure_kind(done, answer_started), effective ? effective : full_url});
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  char* effective = nullptr;
  curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
  return HttpAnswer{status, std::move(body), effective ? effective : full_url};
}

}  // namespace dremo::desktop
