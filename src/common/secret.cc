#include "common/secret.h"

#include <string.h>

namespace pavlet {

void WipeSecret(std::string& bytes) {
  if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
}

}  // namespace pavlet
