// The system's JSON value type, declared without the library's full header: for interfaces
// that only pass values along.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace pavlet {

using Json = nlohmann::ordered_json;

}  // namespace pavlet
