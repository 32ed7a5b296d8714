// Sets or clears environment variables for one test and restores them afterwards.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace pavlet {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void Set(const std::string& name, const std::string& value);
  void Unset(const std::string& name);
  // Clears every proxy variable of both spellings.
  void ClearProxies();

 private:
  void Remember(const std::string& name);
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace pavlet
