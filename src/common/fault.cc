/*
 * Picks the text for a fault by testing its dynamic type, from specific to general.
 */
#include "common/fault.h"

#include <new>

#include "common/json.h"

namespace pavlet {

std::string DescribeFault(const std::exception& fault) {
  if (dynamic_cast<const Json::type_error*>(&fault) != nullptr) {
    return "JSON value of an unexpected type";
  }
  if (dynamic_cast<const Json::out_of_range*>(&fault) != nullptr) {
    return "JSON value missing or out of range";
  }
  // Base of the two types above; tested earlier, it would hide their texts.
  if (dynamic_cast<const Json::exception*>(&fault) != nullptr) return "JSON fault";
  if (dynamic_cast<const std::bad_alloc*>(&fault) != nullptr) return "out of memory";
  return fault.what();
}

}  // namespace pavlet
