/*
 * Implements header lookup, removal of secret headers and reading of bodies. ReadAll calls the
 * virtual Read until it returns 0, so an implementation may return 0 only at the end; an error
 * drops what was gathered.
 */
#include "protocol/protocol.h"

#include <algorithm>
#include <cstring>

#include "common/secret.h"

namespace pavlet::protocol {

std::string Headers::GetKeyValue(std::string_view key) const {
  auto it = find(std::string(key));
  if (it == end() || it->second.empty()) return {};
  return it->second.front();
}

std::vector<std::string> Headers::GetKeyValues(std::string_view key) const {
  auto it = find(std::string(key));
  return it == end() ? std::vector<std::string>{} : it->second;
}

void Headers::SetKeyValue(const HeaderKey& key, std::string value) {
  (*this)[key] = {std::move(value)};
}

void Headers::Wipe(std::string_view key) {
  auto it = find(std::string(key));
  if (it == end()) return;
  // Overwriting comes before erase, which frees the memory without clearing it.
  for (std::string& value : it->second) WipeSecret(value);
  erase(it);
}

SecretString Headers::TakeSecret(std::string_view key) {
  auto it = find(std::string(key));
  SecretString secret;
  if (it != end() && !it->second.empty()) secret = SecretString(it->second.front());
  Wipe(key);
  return secret;
}

Result<std::string> BodyReader::ReadAll() {
  std::string all;
  char buffer[16384];
  for (;;) {
    auto n = Read(buffer, sizeof buffer);
    if (!n.ok()) return n.err();
    if (n.value() == 0) return all;
    all.append(buffer, n.value());
  }
}

Result<std::size_t> StringBody::Read(char* buffer, std::size_t size) {
  // offset_ never passes the data's size, so the subtraction cannot wrap. Five bytes read three at
  // a time give 3, 2, then 0.
  std::size_t n = std::min(size, data_.size() - offset_);
  std::memcpy(buffer, data_.data() + offset_, n);
  offset_ += n;
  return n;
}

}  // namespace pavlet::protocol
