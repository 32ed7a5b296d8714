// The C interface between the plug-in and its transport module (pavlet-transport.so), which
// carries out one HTTP exchange. The module is loaded only when a request is actually sent, so
// that requests answered without any outbound call never load the HTTP library and the many
// shared libraries behind it.
//
// The module decides nothing: every setting arrives already resolved (the proxy to use, the
// limits, the header lines), and the module reports what happened without interpreting it.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Raised whenever a structure below changes shape.
#define PAVLET_TRANSPORT_ABI_VERSION 2
// The one symbol the module exports.
#define PAVLET_TRANSPORT_ENTRY "pavlet_transport_entry"

// The largest answer body, and the largest header section, that the module takes in; a larger
// one ends the exchange as a failure and its connection is dropped without reading the rest.
#define PAVLET_TRANSPORT_MAX_ANSWER_BYTES (1024 * 1024)

// Limits are in milliseconds or seconds as named; 0 leaves the HTTP library's default.
typedef struct pavlet_transport_request {
  const char* method;
  const char* url;
  // Complete header lines: "Name: value", or "Name;" for a header with an empty value.
  const char* const* header_lines;
  size_t header_count;
  const char* body;
  size_t body_size;
  // The proxy URL without user information; "" connects straight to the target.
  const char* proxy;
  // Basic credentials for the proxy, or null for none.
  const char* proxy_user;
  const char* proxy_password;
  long connect_timeout_ms;  // opening the connection: TCP, TLS and a proxy tunnel together
  long timeout_ms;          // the whole exchange
  long keepalive_seconds;
  long expect_continue_ms;
  long max_connections;
  long max_connection_age_seconds;
  // An exchange in which no byte moved for this long fails as timed out, whatever the other
  // limits say.
  long stall_seconds;
  int verify_certificates;
} pavlet_transport_request;

typedef enum pavlet_transport_failure {
  PAVLET_TRANSPORT_OK = 0,
  PAVLET_TRANSPORT_FAILED = 1,        // any failure not named below
  PAVLET_TRANSPORT_REFUSED = 2,       // the target or the proxy refused the connection
  PAVLET_TRANSPORT_NO_SUCH_HOST = 3,  // a host name of the target or the proxy did not resolve
  PAVLET_TRANSPORT_TIMEOUT = 4,       // a time limit ran out
} pavlet_transport_failure;

// Filled by perform; the buffers belong to the module until release.
typedef struct pavlet_transport_response {
  int failure;  // a pavlet_transport_failure
  long status;
  // The header lines of the final response after its status line, CRLF-terminated.
  char* headers;
  size_t headers_size;
  char* body;
  size_t body_size;
  char error[512];  // the failure in the plug-in's own words; empty on success
} pavlet_transport_response;

typedef struct pavlet_transport_api {
  int abi_version;
  // Runs one exchange; returns the failure code it also stores in `response`.
  int (*perform)(const pavlet_transport_request* request, pavlet_transport_response* response);
  // Frees the buffers of a response filled by perform.
  void (*release)(pavlet_transport_response* response);
} pavlet_transport_api;

typedef const pavlet_transport_api* (*pavlet_transport_entry_fn)(void);

#ifdef __cplusplus
}  // extern "C"
#endif
