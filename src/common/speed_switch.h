// Off switches of the start-up speed mechanisms, so that the benchmark can time each path with
// a mechanism on and off against the same program (bench/README.md). PAVLET_SPEED_OFF holds a
// comma-separated list of the mechanisms to switch off; it is read once, on the first question.
// The one mechanism: "gnutls_env" (webclient/transport.cc).
#pragma once

#include <string_view>

namespace pavlet {

inline constexpr char kSpeedOffVariable[] = "PAVLET_SPEED_OFF";

// Whether `mechanism` is named in PAVLET_SPEED_OFF.
bool SpeedMechanismOff(std::string_view mechanism);

}  // namespace pavlet
