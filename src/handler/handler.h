// Request dispatch: turns the one request of the process into exactly one response.
#pragma once

#include "common/error.h"

namespace pavlet {

class Handler {
 public:
  virtual ~Handler() = default;
  // Reads the request from standard input, runs it and writes the response to standard output.
  // Returns the error of writing the response.
  virtual Error StartProcess() = 0;
  // Reads the request ahead of StartProcess, which then runs it; nothing is logged or answered
  // yet, so start-up may read it before the installer guard has given its answer.
  virtual void ReceiveRequest() = 0;
  // Whether the request read is expected to call out: an install that finds no registration ID
  // or a move under way, an uninstall that finds no uninstall script, a move. A guess from the
  // files, logging nothing; it only decides whether the transport is loaded ahead of time.
  virtual bool ExpectsOutboundCall() = 0;
};

}  // namespace pavlet
