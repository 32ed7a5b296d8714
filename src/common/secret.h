// Secrets (the registration token, its key, proxy passwords, the decoded proxy header) do not
// outlive their use in memory the plug-in owns.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <string_view>

namespace pavlet {

// Overwrites the bytes of `bytes` with zeros in a way the compiler keeps; the length stays.
void WipeSecret(std::string& bytes);

// Overwrites `size` bytes at `data` with zeros in a way the compiler keeps.
void WipeBytes(void* data, std::size_t size);

// Hands out memory like std::allocator and wipes it before it is given back: a buffer left
// behind when a string grows is wiped as well.
template <typename T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}  // NOLINT: allocators convert implicitly
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept {
    WipeBytes(p, n * sizeof(T));
    ::operator delete(p);
  }
  template <typename U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

// Text that holds a secret. Every buffer it used is wiped when given back (on growth too), and
// the string's own inline buffer when it goes, is assigned anew or is moved from.
class SecretString {
 public:
  SecretString() = default;
  SecretString(std::string_view text) : text_(text) {}  // NOLINT: a secret is made from text
  SecretString(const char* text) : SecretString(std::string_view(text)) {}         // NOLINT
  SecretString(const std::string& text) : SecretString(std::string_view(text)) {}  // NOLINT
  SecretString(const SecretString&) = default;
  SecretString(SecretString&& other) noexcept : text_(std::move(other.text_)) { other.Wipe(); }
  SecretString& operator=(const SecretString& other) {
    if (this != &other) {
      Wipe();
      text_ = other.text_;
    }
    return *this;
  }
  SecretString& operator=(SecretString&& other) noexcept {
    if (this != &other) {
      Wipe();
      text_ = std::move(other.text_);
      other.Wipe();
    }
    return *this;
  }
  ~SecretString() { Wipe(); }

  std::string_view view() const { return {text_.data(), text_.size()}; }
  const char* c_str() const { return text_.c_str(); }
  bool empty() const { return text_.empty(); }
  std::size_t size() const { return text_.size(); }
  // Adds `text` at the end; a buffer given up as the string grows is wiped.
  void Append(std::string_view text) { text_.append(text); }
  // Zeros every byte the string holds, up to its capacity, and leaves it empty.
  void Wipe() noexcept;

  friend bool operator==(const SecretString& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const SecretString& a, const char* b) { return a.view() == b; }
  friend bool operator==(const SecretString& a, const SecretString& b) {
    return a.view() == b.view();
  }

 private:
  std::basic_string<char, std::char_traits<char>, WipingAllocator<char>> text_;
};

// Wipes the string it watches when the scope ends; the string must outlive it.
class WipeAtScopeEnd {
 public:
  explicit WipeAtScopeEnd(std::string& secret) : secret_(secret) {}
  ~WipeAtScopeEnd() { WipeSecret(secret_); }
  WipeAtScopeEnd(const WipeAtScopeEnd&) = delete;
  WipeAtScopeEnd& operator=(const WipeAtScopeEnd&) = delete;

 private:
  std::string& secret_;
};

}  // namespace pavlet
