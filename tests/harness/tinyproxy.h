// A real forward proxy for end-to-end tests: tinyproxy on a free loopback port with a generated
// configuration, stopped when the object goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "fakes/temp_dir.h"

namespace pavlet {

class Tinyproxy {
 public:
  static constexpr char kProgram[] = "/usr/bin/tinyproxy";

  // With a user name, the proxy requires Basic credentials `user`:`password`. Check ok() (or
  // error()) before use.
  explicit Tinyproxy(const std::string& user = {}, const std::string& password = {});
  ~Tinyproxy();
  Tinyproxy(const Tinyproxy&) = delete;
  Tinyproxy& operator=(const Tinyproxy&) = delete;

  bool ok() const { return error_.empty(); }
  // Why the proxy is not running, with its output.
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string URL() const;
  // What the proxy was asked, in order, from its log: each request line ("CONNECT
  // 127.0.0.1:8443 HTTP/1.1") and then " -> forwarded" when the proxy connected onward, else
  // " -> refused" (credentials missing or wrong).
  std::vector<std::string> Requests() const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string error_;
};

}  // namespace pavlet
