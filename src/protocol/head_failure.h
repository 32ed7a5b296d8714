// The plug-in's own words for what the HTTP parser refuses in a request head: its texts change
// between its releases (a repeated Content-Length reads one way in one, another in the next) and
// the agent and the log must see one wording.
#pragma once

#include <boost/beast/core/error.hpp>

#include "common/error.h"

namespace pavlet::protocol {

// "malformed HTTP request: <what was wrong>" for an error of the HTTP parser; a code it does not
// know reads "malformed HTTP request: invalid request head".
Error HeadFailure(const boost::beast::error_code& code);

}  // namespace pavlet::protocol
