// The stand-in services for end-to-end tests: the program pavlet-standin of the build folder,
// serving the token service and the web post pages on a free loopback port, and its key and
// token tools.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace pavlet {

class StandIn {
 public:
  static constexpr char kProgram[] = PAVLET_BUILD_DIR "/pavlet-standin";

  // Starts "pavlet-standin serve" with its record and output in `dir` (created when missing),
  // the token service answering `partner` and `site`, the data centre answering `reg_id`, and
  // `extra` options after these. Check ok() (or error()) before use.
  StandIn(const std::string& dir, const std::string& partner, const std::string& site,
          const std::string& reg_id, const std::vector<std::string>& extra = {});
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  bool ok() const { return error_.empty(); }
  // Why it is not serving, with its output.
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  // "http://127.0.0.1:<port><path>", "https://..." when it was started with "--tls-certificate".
  std::string URL(std::string_view path = "") const;
  // The requests received so far, one JSON object each: "method", "target", "headers" (the
  // selected ones that were present), "body".
  std::vector<Json> Records() const;

 private:
  std::string dir_;
  bool tls_ = false;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string error_;
};

// "pavlet-standin keygen": a fresh key file at `path`; false when the tool failed.
bool MakeRegistrationKey(const std::string& path);

// "pavlet-standin seal": `plain` sealed under the key in `key_file`, in hexadecimal; empty when
// the tool failed.
std::string SealRegistrationToken(const std::string& key_file, const std::string& plain);

}  // namespace pavlet
