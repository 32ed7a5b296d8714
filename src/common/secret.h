// Secrets (the registration token, its key, proxy passwords) do not outlive their use in memory
// the plug-in owns.
#pragma once

#include <string>

namespace pavlet {

// Overwrites the bytes of `bytes` with zeros in a way the compiler keeps; the length stays.
void WipeSecret(std::string& bytes);

// Wipes the string it watches when the scope ends; the string must outlive it.
class WipeAtScopeEnd {
 public:
  explicit WipeAtScopeEnd(std::string& secret) : secret_(secret) {}
  ~WipeAtScopeEnd() { WipeSecret(secret_); }
  WipeAtScopeEnd(const WipeAtScopeEnd&) = delete;
  WipeAtScopeEnd& operator=(const WipeAtScopeEnd&) = delete;

 private:
  std::string& secret_;
};

}  // namespace pavlet
