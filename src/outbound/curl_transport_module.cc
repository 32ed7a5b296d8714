// The transport module: one HTTP exchange on libcurl, behind the C interface of transport_abi.h.
// Built as its own shared object and loaded on first use; it uses no C++ library so that it
// brings nothing into the process beyond libcurl and its dependencies.
//
// Every failure is described in the plug-in's own words, chosen by libcurl's result code and
// the TLS library's verification status bits: the libraries' own texts change from one release
// to the next, and what the agent and an operator read must not.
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

// Options are set through PAVLET_SET so that every result is looked at: a libcurl that does not
// know an option (an older one), or refuses its value, would otherwise go on without it, and a
// security setting left at its default must not go unnoticed. The first refused option is kept
// and the exchange fails before anything is sent. A macro keeps libcurl's check of each value's
// type, which a function taking the option as a parameter would lose.
struct Options {
  CURL* handle;
  const char* refused;
};

void Note(Options* options, CURLcode code, const char* name) {
  if (code != CURLE_OK && options->refused == nullptr) options->refused = name;
}

#define PAVLET_SET(options, option, value) \
  Note((options), curl_easy_setopt((options)->handle, option, value), #option)

void SetText(pavlet_transport_response* response, const char* text) {
  snprintf(response->error, sizeof response->error, "%s", text);
}

// Why the TLS library refused a certificate, from its verification status bits (numbers that
// keep their meaning across releases). A status of 0 with a refused certificate is libcurl's own
// check of the host name, which it makes after the TLS library found the chain sound; a negative
// one means the peer sent no certificate.
const char* CertificateCause(long status) {
  if (status == 0) return "it does not match the host name";
  if (status < 0) return "the peer sent none";
  const struct {
    unsigned bit;
    const char* cause;
  } causes[] = {
      {GNUTLS_CERT_EXPIRED, "it has expired"},
      {GNUTLS_CERT_NOT_ACTIVATED, "it is not valid yet"},
      {GNUTLS_CERT_REVOKED, "it has been revoked"},
      {GNUTLS_CERT_SIGNER_NOT_FOUND, "its issuer is unknown"},
      {GNUTLS_CERT_SIGNER_NOT_CA, "its issuer is not a certificate authority"},
      {GNUTLS_CERT_SIGNER_CONSTRAINTS_FAILURE, "its issuer may not issue it"},
      {GNUTLS_CERT_INSECURE_ALGORITHM, "it is signed with an insecure algorithm"},
      {GNUTLS_CERT_SIGNATURE_FAILURE, "its signature does not verify"},
      {GNUTLS_CERT_UNEXPECTED_OWNER, "it does not match the host name"},
      {GNUTLS_CERT_PURPOSE_MISMATCH, "it is not meant for a server"},
  };
  for (const auto& entry : causes) {
    if ((static_cast<unsigned long>(status) & entry.bit) != 0) return entry.cause;
  }
  return "it is not valid";
}

void DescribeRefusedCertificate(CURL* handle, pavlet_transport_response* response) {
  long proxy_status = 0;
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_PROXY_SSL_VERIFYRESULT, &proxy_status);
  curl_easy_getinfo(handle, CURLINFO_SSL_VERIFYRESULT, &status);
  const bool proxy = proxy_status != 0;
  snprintf(response->error, sizeof response->error, "the %s certificate was refused: %s",
           proxy ? "proxy's" : "server's", CertificateCause(proxy ? proxy_status : status));
}

void DescribeTimeout(CURL* handle, pavlet_transport_response* response) {
  curl_off_t elapsed_us = 0;
  curl_easy_getinfo(handle, CURLINFO_TOTAL_TIME_T, &elapsed_us);
  const long tenths = static_cast<long>(elapsed_us / 100000);
  snprintf(response->error, sizeof response->error, "timed out after %ld.%ld s", tenths / 10,
           tenths % 10);
}

// The failure of an exchange in the plug-in's words; `secure_origin` tells a refused redirect
// from an unsupported address.
void Describe(CURL* handle, CURLcode code, bool secure_origin,
              pavlet_transport_response* response) {
  long tunnel = 0;
  curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &tunnel);
  if (tunnel != 0 && (tunnel < 200 || tunnel > 299)) {
    snprintf(response->error, sizeof response->error,
             "the proxy refused the tunnel with status %ld", tunnel);
    return;
  }
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      // Only a redirect can lead an https exchange to a protocol left out.
      return SetText(
          response, secure_origin ? "redirect from https to http refused" : "unsupported protocol");
    case CURLE_URL_MALFORMAT:
      return SetText(response, "malformed address");
    case CURLE_COULDNT_RESOLVE_PROXY:
      return SetText(response, "the proxy's host name did not resolve");
    case CURLE_COULDNT_RESOLVE_HOST:
      return SetText(response, "the host name did not resolve");
    case CURLE_COULDNT_CONNECT:
      return SetText(response, "cannot connect");
    case CURLE_OPERATION_TIMEDOUT:
      return DescribeTimeout(handle, response);
    case CURLE_SSL_CONNECT_ERROR:
      return SetText(response, "TLS handshake failed");
    case CURLE_PEER_FAILED_VERIFICATION:
      return DescribeRefusedCertificate(handle, response);
    case CURLE_SSL_CACERT_BADFILE:
      return SetText(response, "the trusted certificates cannot be read");
    case CURLE_GOT_NOTHING:
      return SetText(response, "the connection closed without an answer");
    case CURLE_PARTIAL_FILE:
      return SetText(response, "the answer ended early");
    case CURLE_SEND_ERROR:
      return SetText(response, "sending the request failed");
    case CURLE_RECV_ERROR:
      return SetText(response, "receiving the answer failed");
    case CURLE_WEIRD_SERVER_REPLY:
      return SetText(response, "the answer is not HTTP");
    case CURLE_TOO_MANY_REDIRECTS:
      return SetText(response, "stopped after 10 redirects");
    case CURLE_BAD_CONTENT_ENCODING:
      return SetText(response, "the answer's content encoding cannot be decoded");
    case CURLE_OUT_OF_MEMORY:
      return SetText(response, "out of memory");
    default:
      snprintf(response->error, sizeof response->error, "the exchange failed (libcurl code %d)",
               static_cast<int>(code));
      return;
  }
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

void SetMethodAndBody(Options* options, const pavlet_transport_request* request) {
  const char* method = request->method;
  if (strcmp(method, "HEAD") == 0) {
    PAVLET_SET(options, CURLOPT_NOBODY, 1L);
    return;
  }
  if (strcmp(method, "GET") == 0 && request->body_size == 0) {
    PAVLET_SET(options, CURLOPT_HTTPGET, 1L);
    return;
  }
  // Any method with a body, or other than GET: the body is sent as it is, with its length.
  PAVLET_SET(options, CURLOPT_POSTFIELDS, request->body ? request->body : "");
  PAVLET_SET(options, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request->body_size));
  if (strcmp(method, "POST") != 0) PAVLET_SET(options, CURLOPT_CUSTOMREQUEST, method);
}

void SetLimits(Options* options, const pavlet_transport_request* request) {
  if (request->connect_timeout_ms > 0) {
    PAVLET_SET(options, CURLOPT_CONNECTTIMEOUT_MS, request->connect_timeout_ms);
  }
  if (request->timeout_ms > 0) PAVLET_SET(options, CURLOPT_TIMEOUT_MS, request->timeout_ms);
  if (request->stall_seconds > 0) {
    PAVLET_SET(options, CURLOPT_LOW_SPEED_LIMIT, 1L);
    PAVLET_SET(options, CURLOPT_LOW_SPEED_TIME, request->stall_seconds);
  }
  if (request->keepalive_seconds > 0) {
    PAVLET_SET(options, CURLOPT_TCP_KEEPALIVE, 1L);
    PAVLET_SET(options, CURLOPT_TCP_KEEPIDLE, request->keepalive_seconds);
    PAVLET_SET(options, CURLOPT_TCP_KEEPINTVL, request->keepalive_seconds);
  }
  if (request->expect_continue_ms > 0) {
    PAVLET_SET(options, CURLOPT_EXPECT_100_TIMEOUT_MS, request->expect_continue_ms);
  }
  if (request->max_connections > 0) {
    PAVLET_SET(options, CURLOPT_MAXCONNECTS, request->max_connections);
  }
  if (request->max_connection_age_seconds > 0) {
    PAVLET_SET(options, CURLOPT_MAXAGE_CONN, request->max_connection_age_seconds);
  }
  // An announced length over the limit fails before any of the body is read.
  PAVLET_SET(options, CURLOPT_MAXFILESIZE_LARGE,
             static_cast<curl_off_t>(PAVLET_TRANSPORT_MAX_ANSWER_BYTES));
}

// An explicit proxy (possibly none) and an explicit empty exception list: libcurl's own reading
// of the proxy environment variables never takes part.
void SetProxy(Options* options, const pavlet_transport_request* request) {
  PAVLET_SET(options, CURLOPT_PROXY, request->proxy ? request->proxy : "");
  PAVLET_SET(options, CURLOPT_NOPROXY, "");
  if (request->proxy_user != nullptr) {
    // Given this way the credentials reach the proxy alone: once in a forwarded request, in the
    // tunnel request for TLS targets, and never in the request the target server sees.
    PAVLET_SET(options, CURLOPT_PROXYUSERNAME, request->proxy_user);
    PAVLET_SET(options, CURLOPT_PROXYPASSWORD,
               request->proxy_password ? request->proxy_password : "");
    PAVLET_SET(options, CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_BASIC));
  }
}

// TLS 1.2 at least, to the origin and to an HTTPS proxy alike: the TLS library's defaults may
// still offer 1.0 and 1.1, whose handshakes a network attacker can weaken.
void SetTls(Options* options, const pavlet_transport_request* request) {
  long verify = request->verify_certificates ? 1L : 0L;
  PAVLET_SET(options, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  PAVLET_SET(options, CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  PAVLET_SET(options, CURLOPT_SSL_VERIFYPEER, verify);
  PAVLET_SET(options, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
  PAVLET_SET(options, CURLOPT_PROXY_SSL_VERIFYPEER, verify);
  PAVLET_SET(options, CURLOPT_PROXY_SSL_VERIFYHOST, verify ? 2L : 0L);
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

// Every option of the exchange; `secure_origin` narrows the redirects to https.
void SetAll(Options* options, const pavlet_transport_request* request, bool secure_origin,
            curl_slist* lines, curl_slist* proxy_lines, Buffer* headers, Buffer* body) {
  PAVLET_SET(options, CURLOPT_URL, request->url);
  PAVLET_SET(options, CURLOPT_PROTOCOLS_STR, "http,https");
  // An answer asked for over TLS is never taken from a plain connection.
  PAVLET_SET(options, CURLOPT_REDIR_PROTOCOLS_STR, secure_origin ? "https" : "http,https");
  PAVLET_SET(options, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  PAVLET_SET(options, CURLOPT_FOLLOWLOCATION, 1L);
  PAVLET_SET(options, CURLOPT_MAXREDIRS, 10L);
  PAVLET_SET(options, CURLOPT_NOSIGNAL, 1L);
  PAVLET_SET(options, CURLOPT_HTTPHEADER, lines);
  PAVLET_SET(options, CURLOPT_PROXYHEADER, proxy_lines);
  PAVLET_SET(options, CURLOPT_WRITEFUNCTION, OnBody);
  PAVLET_SET(options, CURLOPT_WRITEDATA, body);
  PAVLET_SET(options, CURLOPT_HEADERFUNCTION, OnHeader);
  PAVLET_SET(options, CURLOPT_HEADERDATA, headers);
  SetMethodAndBody(options, request);
  SetLimits(options, request);
  SetProxy(options, request);
  SetTls(options, request);
}

int Perform(const pavlet_transport_request* request, pavlet_transport_response* response) {
  memset(response, 0, sizeof *response);
  Buffer headers = {nullptr, 0, 0, false, false};
  Buffer body = {nullptr, 0, 0, false, false};

  CURL* handle = curl_easy_init();
  bool failed = handle == nullptr;
  curl_slist* lines = failed ? nullptr : RequestHeaders(request, &failed);
  curl_slist* proxy_lines = failed ? nullptr : curl_slist_append(nullptr, "Proxy-Connection:");
  if (failed || proxy_lines == nullptr) {
    curl_slist_free_all(lines);
    if (handle) curl_easy_cleanup(handle);
    response->failure = PAVLET_TRANSPORT_FAILED;
    SetText(response, "cannot set up the HTTP library");
    return response->failure;
  }

  const bool secure_origin = strncasecmp(request->url, "https:", 6) == 0;
  Options options = {handle, nullptr};
  SetAll(&options, request, secure_origin, lines, proxy_lines, &headers, &body);
  if (options.refused != nullptr) {
    response->failure = PAVLET_TRANSPORT_FAILED;
    snprintf(response->error, sizeof response->error, "the HTTP library refused the setting %s",
             options.refused);
  } else {
    const CURLcode code = curl_easy_perform(handle);
    response->failure = Classify(handle, code);
    if (headers.too_large || body.too_large || code == CURLE_FILESIZE_EXCEEDED) {
      response->failure = PAVLET_TRANSPORT_FAILED;
      snprintf(response->error, sizeof response->error, "answer larger than %d bytes",
               PAVLET_TRANSPORT_MAX_ANSWER_BYTES);
    } else if (headers.failed || body.failed) {
      response->failure = PAVLET_TRANSPORT_FAILED;
      SetText(response, "out of memory");
    } else if (code != CURLE_OK) {
      Describe(handle, code, secure_origin, response);
    } else {
      curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response->status);
      response->headers = headers.data;
      response->headers_size = headers.size;
      response->body = body.data;
      response->body_size = body.size;
    }
  }
  if (response->failure != PAVLET_TRANSPORT_OK) {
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
