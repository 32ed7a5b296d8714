// Reading a result a test expects to have succeeded.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "common/error.h"

namespace pavlet {

// The value of `result`; a failure is reported as a test failure (with the error's text), and
// the value read all the same.
template <typename T>
T Ok(Result<T> result) {
  EXPECT_TRUE(result.ok()) << result.err().Text();
  return std::move(result).value();
}

}  // namespace pavlet
