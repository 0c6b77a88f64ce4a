// The string type of a run: byte strings of 0 to 32,767 bytes, every live one
// counted against the string store's byte budget.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace chtbcn {

constexpr std::size_t kMaxStringLength = 32767;

// A byte budget shared by every live string of a run. Taking more than is left
// raises "Out of string space".
class StringStore {
 public:
  explicit StringStore(std::size_t budget) : budget_(budget) {}
  StringStore(const StringStore&) = delete;
  StringStore& operator=(const StringStore&) = delete;

  void Take(std::size_t bytes);
  void Give(std::size_t bytes) noexcept;
  std::size_t in_use() const { return in_use_; }
  std::size_t budget() const { return budget_; }

 private:
  std::size_t budget_ = 0;
  std::size_t in_use_ = 0;
};

// A value: copies copy the bytes, so no two strings ever share them.
class ByteString {
 public:
  ByteString() = default;
  ByteString(StringStore& store, std::string_view bytes);
  // The same, keeping the memory of `bytes` rather than copying them.
  static ByteString Keeping(StringStore& store, std::string&& bytes);
  ByteString(const ByteString& other);
  ByteString(ByteString&& other) noexcept;
  ByteString& operator=(const ByteString& other);
  ByteString& operator=(ByteString&& other) noexcept;
  ~ByteString();

  std::string_view view() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }

  friend bool operator==(const ByteString& a, const ByteString& b) { return a.bytes_ == b.bytes_; }

 private:
  void Release();

  StringStore* store_ = nullptr;
  std::string bytes_;
};

// a followed by b; past 32,767 bytes "Illegal function call".
ByteString Join(StringStore& store, std::string_view a, std::string_view b);
// The last byte of s as a string; empty when s is empty.
ByteString LastCharacter(StringStore& store, std::string_view s);
ByteString CharacterOfCode(StringStore& store, unsigned char code);

}  // namespace chtbcn
