#include "common/secret.h"

#include <string.h>

namespace pavlet {

void WipeBytes(void* data, std::size_t size) {
  if (data != nullptr && size != 0) explicit_bzero(data, size);
}

void WipeSecret(std::string& bytes) { WipeBytes(bytes.data(), bytes.size()); }

void SecretString::Wipe() noexcept {
  // The whole capacity, so that a longer secret the string held before leaves nothing either.
  text_.resize(text_.capacity());
  WipeBytes(text_.data(), text_.size());
  text_.clear();
}

}  // namespace pavlet
