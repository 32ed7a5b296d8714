// An in-memory byte stream for reader tests: hands out its data in pieces of a chosen size, one
// piece per read, then ends or fails with a chosen error.
#pragma once

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "protocol/protocol.h"

namespace pavlet {

class PieceSource final : public protocol::BodyReader {
 public:
  explicit PieceSource(std::string data,
                       std::size_t piece_size = std::numeric_limits<std::size_t>::max(),
                       Error end = Error())
      : data_(std::move(data)), piece_size_(piece_size), end_(std::move(end)) {}

  Result<std::size_t> Read(char* buffer, std::size_t size) override {
    if (offset_ == data_.size()) {
      if (end_) return end_;
      return 0;
    }
    std::size_t n = std::min({size, piece_size_, data_.size() - offset_});
    std::memcpy(buffer, data_.data() + offset_, n);
    offset_ += n;
    return n;
  }

 private:
  std::string data_;
  std::size_t piece_size_;
  Error end_;
  std::size_t offset_ = 0;
};

}  // namespace pavlet
