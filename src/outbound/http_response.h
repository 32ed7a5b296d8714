// The answer of a remote server, as the HTTP clients return it.
#pragma once

#include <string>

#include "protocol/protocol.h"

namespace pavlet {

// The body has been read to its end and the connection closed.
struct HttpResponse {
  int status_code = 0;
  protocol::Headers header;
  std::string body;
};

}  // namespace pavlet
