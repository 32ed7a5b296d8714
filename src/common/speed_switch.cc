/*
 * Searches a comma-wrapped copy of the list for the comma-wrapped name, so "pin" does not match
 * inside "spinning".
 */
#include "common/speed_switch.h"

#include <cstdlib>
#include <string>

namespace pavlet {

bool SpeedMechanismOff(std::string_view mechanism) {
  static const std::string list = [] {
    const char* value = std::getenv(kSpeedOffVariable);
    return "," + std::string(value ? value : "") + ",";
  }();
  return list.find("," + std::string(mechanism) + ",") != std::string::npos;
}

}  // namespace pavlet
