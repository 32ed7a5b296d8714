// The text an unexpected fault is shown with (by the guards around route handlers and the move):
// the JSON library's texts change between its releases and may quote a value, so its faults,
// and a failed allocation, are named in the plug-in's own words.
#pragma once

#include <exception>
#include <string>

namespace pavlet {

// "JSON value of an unexpected type", "JSON value missing or out of range", "JSON fault" or
// "out of memory"; any other fault's own text.
std::string DescribeFault(const std::exception& fault);

}  // namespace pavlet
