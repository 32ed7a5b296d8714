// Request dispatch: turns the one request of the process into exactly one response.
#pragma once

#include <memory>

#include "common/error.h"

namespace pavlet {

class Handler {
 public:
  virtual ~Handler() = default;
  // Reads the request from standard input, runs it and writes the response to standard output.
  // Returns the error of writing the response.
  virtual Error StartProcess() = 0;
};

// The process's request handler, built on first use.
std::shared_ptr<Handler> GetHandler();

}  // namespace pavlet
