// The transport module: one HTTP exchange on libcurl, behind the C interface of transport_abi.h.
// Built as its own shared object and loaded on first use; it uses no C++ library so that it
// brings nothing into the process beyond libcurl and its dependencies.
#include <curl/curl.h>
#include <errno.h>
#include <gnutls/gnutls.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "outbound/transport_abi.h"

namespace {

// A growing byte buffer in C memory, released by the caller through release().
struct Buffer {
  char* data;
  size_t size;
  size_t capacity;
  bool failed;
  bool too_large;
};

bool Append(Buffer* buffer, const char* bytes, size_t size) {
  if (size > PAVLET_TRANSPORT_MAX_ANSWER_BYTES - buffer->size) {
    buffer->too_large = true;
    return false;
  }
  if (buffer->size + size + 1 > buffer->capacity) {
    size_t capacity = buffer->capacity ? buffer->capacity : 1024;
    while (capacity < buffer->size + size + 1) capacity *= 2;
    char* grown = static_cast<char*>(realloc(buffer->data, capacity));
    if (grown == nullptr) {
      buffer->failed = true;
      return false;
    }
    buffer->data = grown;
    buffer->capacity = capacity;
  }
  memcpy(buffer->data + buffer->size, bytes, size);
  buffer->size += size;
  buffer->data[buffer->size] = '\0';
  return true;
}

size_t OnBody(char* bytes, size_t size, size_t count, void* user) {
  return Append(static_cast<Buffer*>(user), bytes, size * count) ? size * count : 0;
}

// Interim replies, tunnel answers and redirects all pass through here; only the header lines
// of the last response are kept, so each status line starts the collection afresh.
size_t OnHeader(char* bytes, size_t size, size_t count, void* user) {
  Buffer* buffer = static_cast<Buffer*>(user);
  size_t length = size * count;
  if (length >= 5 && memcmp(bytes, "HTTP/", 5) == 0) {
    buffer->size = 0;
    return length;
  }
  return Append(buffer, bytes, length) ? length : 0;
}

void CopyError(pavlet_transport_response* response, const char* text) {
  size_t length = strlen(text);
  if (length >= sizeof response->error) length = sizeof response->error - 1;
  memcpy(response->error, text, length);
  response->error[length] = '\0';
  // libcurl ends some descriptions with a line break.
  while (length > 0 &&
         (response->error[length - 1] == '\n' || response->error[length - 1] == ' ')) {
    response->error[--length] = '\0';
  }
}

// libcurl's description of a certificate that fails verification names no cause; the TLS
// library's status, which libcurl keeps, says why (expired, unknown issuer, revoked, ...).
void AppendVerificationCause(CURL* handle, char* error, size_t size) {
  long status = 0;
  if (curl_easy_getinfo(handle, CURLINFO_SSL_VERIFYRESULT, &status) != CURLE_OK || status == 0) {
    return;
  }
  gnutls_datum_t text = {nullptr, 0};
  if (gnutls_certificate_verification_status_print(static_cast<unsigned>(status), GNUTLS_CRT_X509,
                                                   &text, 0) < 0) {
    return;
  }
  size_t used = strlen(error);
  while (used > 0 && (error[used - 1] == '\n' || error[used - 1] == ' ')) error[--used] = '\0';
  snprintf(error + used, size - used, ": %.*s", static_cast<int>(text.size),
           reinterpret_cast<const char*>(text.data));
  gnutls_free(text.data);
}

pavlet_transport_failure Classify(CURL* handle, CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return PAVLET_TRANSPORT_OK;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return PAVLET_TRANSPORT_NO_SUCH_HOST;
    case CURLE_OPERATION_TIMEDOUT:
      return PAVLET_TRANSPORT_TIMEOUT;
    case CURLE_COULDNT_CONNECT: {
      long os_errno = 0;
      curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_errno);
      if (os_errno == ECONNREFUSED) return PAVLET_TRANSPORT_REFUSED;
      if (os_errno == ETIMEDOUT) return PAVLET_TRANSPORT_TIMEOUT;
      return PAVLET_TRANSPORT_FAILED;
    }
    default:
      return PAVLET_TRANSPORT_FAILED;
  }
}

void SetMethodAndBody(CURL* handle, const pavlet_transport_request* request) {
  const char* method = request->method;
  if (strcmp(method, "HEAD") == 0) {
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    return;
  }
  if (strcmp(method, "GET") == 0 && request->body_size == 0) {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    return;
  }
  // Any method with a body, or other than GET: the body is sent as it is, with its length.
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request->body ? request->body : "");
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                   static_cast<curl_off_t>(request->body_size));
  if (strcmp(method, "POST") != 0) curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method);
}

void SetLimits(CURL* handle, const pavlet_transport_request* request) {
  if (request->connect_timeout_ms > 0) {
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, request->connect_timeout_ms);
  }
  if (request->timeout_ms > 0) curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, request->timeout_ms);
  if (request->stall_seconds > 0) {
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, request->stall_seconds);
  }
  if (request->keepalive_seconds > 0) {
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPIDLE, request->keepalive_seconds);
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPINTVL, request->keepalive_seconds);
  }
  if (request->expect_continue_ms > 0) {
    curl_easy_setopt(handle, CURLOPT_EXPECT_100_TIMEOUT_MS, request->expect_continue_ms);
  }
  if (request->max_connections > 0) {
    curl_easy_setopt(handle, CURLOPT_MAXCONNECTS, request->max_connections);
  }
  if (request->max_connection_age_seconds > 0) {
    curl_easy_setopt(handle, CURLOPT_MAXAGE_CONN, request->max_connection_age_seconds);
  }
}

// An explicit proxy (possibly none) and an explicit empty exception list: libcurl's own reading
// of the proxy environment variables never takes part.
void SetProxy(CURL* handle, const pavlet_transport_request* request) {
  curl_easy_setopt(handle, CURLOPT_PROXY, request->proxy ? request->proxy : "");
  curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
  if (request->proxy_user != nullptr) {
    // Given this way the credentials reach the proxy alone: once in a forwarded request, in the
    // tunnel request for TLS targets, and never in the request the target server sees.
    curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, request->proxy_user);
    curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD,
                     request->proxy_password ? request->proxy_password : "");
    curl_easy_setopt(handle, CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_BASIC));
  }
}

void SetTls(CURL* handle, const pavlet_transport_request* request) {
  long verify = request->verify_certificates ? 1L : 0L;
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, verify);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
  curl_easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYPEER, verify);
  curl_easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYHOST, verify ? 2L : 0L);
}

// True when the caller sent a header of the name that `removal` ("Name:") takes away.
bool CallerSends(const pavlet_transport_request* request, const char* removal) {
  size_t name = strlen(removal) - 1;
  for (size_t i = 0; i < request->header_count; ++i) {
    const char* line = request->header_lines[i];
    if (strncasecmp(line, removal, name) == 0 && (line[name] == ':' || line[name] == ';')) {
      return true;
    }
  }
  return false;
}

// The caller's lines, then removals of the headers libcurl would add on its own.
curl_slist* RequestHeaders(const pavlet_transport_request* request, bool* failed) {
  curl_slist* lines = nullptr;
  const char* const removals[] = {"Accept:", "Content-Type:", "Expect:", "Proxy-Connection:"};
  for (size_t i = 0; i < request->header_count && !*failed; ++i) {
    curl_slist* grown = curl_slist_append(lines, request->header_lines[i]);
    if (grown == nullptr) *failed = true;
    lines = grown ? grown : lines;
  }
  for (const char* removal : removals) {
    if (*failed || CallerSends(request, removal)) continue;
    curl_slist* grown = curl_slist_append(lines, removal);
    if (grown == nullptr) *failed = true;
    lines = grown ? grown : lines;
  }
  return lines;
}

int Perform(const pavlet_transport_request* request, pavlet_transport_response* response) {
  memset(response, 0, sizeof *response);
  Buffer headers = {nullptr, 0, 0, false, false};
  Buffer body = {nullptr, 0, 0, false, false};
  char error[CURL_ERROR_SIZE] = "";

  CURL* handle = curl_easy_init();
  bool failed = handle == nullptr;
  curl_slist* lines = failed ? nullptr : RequestHeaders(request, &failed);
  curl_slist* proxy_lines = failed ? nullptr : curl_slist_append(nullptr, "Proxy-Connection:");
  if (failed || proxy_lines == nullptr) {
    curl_slist_free_all(lines);
    if (handle) curl_easy_cleanup(handle);
    response->failure = PAVLET_TRANSPORT_FAILED;
    CopyError(response, "cannot set up the HTTP library");
    return response->failure;
  }

  curl_easy_setopt(handle, CURLOPT_URL, request->url);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // An answer asked for over TLS is never taken from a plain connection.
  const bool secure_origin = strncasecmp(request->url, "https:", 6) == 0;
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, secure_origin ? "https" : "http,https");
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, lines);
  curl_easy_setopt(handle, CURLOPT_PROXYHEADER, proxy_lines);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &headers);
  // An announced length over the limit fails before any of the body is read.
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(PAVLET_TRANSPORT_MAX_ANSWER_BYTES));
  SetMethodAndBody(handle, request);
  SetLimits(handle, request);
  SetProxy(handle, request);
  SetTls(handle, request);

  CURLcode code = curl_easy_perform(handle);
  if (code == CURLE_OK && (headers.failed || body.failed)) code = CURLE_OUT_OF_MEMORY;
  if (headers.too_large || body.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    snprintf(error, sizeof error, "answer larger than %d bytes", PAVLET_TRANSPORT_MAX_ANSWER_BYTES);
  }
  // Only a redirect can lead an https exchange to a protocol left out above.
  if (secure_origin && code == CURLE_UNSUPPORTED_PROTOCOL) {
    snprintf(error, sizeof error, "redirect from https to http refused");
  }
  if (code == CURLE_PEER_FAILED_VERIFICATION) AppendVerificationCause(handle, error, sizeof error);
  response->failure = Classify(handle, code);
  if (code == CURLE_OK) {
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response->status);
    response->headers = headers.data;
    response->headers_size = headers.size;
    response->body = body.data;
    response->body_size = body.size;
  } else {
    CopyError(response, error[0] ? error : curl_easy_strerror(code));
    free(headers.data);
    free(body.data);
  }
  curl_slist_free_all(lines);
  curl_slist_free_all(proxy_lines);
  curl_easy_cleanup(handle);
  return response->failure;
}

void Release(pavlet_transport_response* response) {
  free(response->headers);
  free(response->body);
  response->headers = nullptr;
  response->body = nullptr;
  response->headers_size = response->body_size = 0;
}

const pavlet_transport_api kApi = {PAVLET_TRANSPORT_ABI_VERSION, Perform, Release};

}  // namespace

extern "C" __attribute__((visibility("default"))) const pavlet_transport_api*
pavlet_transport_entry(void) {
  return &kApi;
}
