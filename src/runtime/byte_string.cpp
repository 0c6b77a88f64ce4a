#include "runtime/byte_string.h"

#include <utility>

#include "runtime/errors.h"

namespace chtbcn {

void StringStore::Take(std::size_t bytes) {
  if (bytes > budget_ - in_use_) Raise(err::kOutOfStringSpace);
  in_use_ += bytes;
}

void StringStore::Give(std::size_t bytes) noexcept { in_use_ -= bytes; }

ByteString::ByteString(StringStore& store, std::string_view bytes) {
  if (bytes.size() > kMaxStringLength) Raise(err::kIllegalFunctionCall);
  store.Take(bytes.size());
  store_ = &store;
  bytes_.assign(bytes);
}

ByteString ByteString::Keeping(StringStore& store, std::string&& bytes) {
  if (bytes.size() > kMaxStringLength) Raise(err::kIllegalFunctionCall);
  store.Take(bytes.size());
  ByteString kept;
  kept.store_ = &store;
  kept.bytes_ = std::move(bytes);
  return kept;
}

ByteString::ByteString(const ByteString& other) {
  if (other.store_ != nullptr) {
    other.store_->Take(other.bytes_.size());
    store_ = other.store_;
    bytes_ = other.bytes_;
  }
}

ByteString::ByteString(ByteString&& other) noexcept
    : store_(std::exchange(other.store_, nullptr)), bytes_(std::move(other.bytes_)) {
  other.bytes_.clear();
}

ByteString& ByteString::operator=(const ByteString& other) {
  if (this != &other) {
    ByteString copy(other);  // the new value first: a full store leaves this one as it was
    *this = std::move(copy);
  }
  return *this;
}

ByteString& ByteString::operator=(ByteString&& other) noexcept {
  if (this != &other) {
    Release();
    store_ = std::exchange(other.store_, nullptr);
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

ByteString::~ByteString() { Release(); }

void ByteString::Release() {
  if (store_ != nullptr) {
    store_->Give(bytes_.size());
    store_ = nullptr;
  }
  bytes_.clear();
}

ByteString Join(StringStore& store, std::string_view a, std::string_view b) {
  if (a.size() + b.size() > kMaxStringLength) Raise(err::kIllegalFunctionCall);
  std::string joined;
  joined.reserve(a.size() + b.size());
  joined.append(a).append(b);
  return ByteString::Keeping(store, std::move(joined));
}

ByteString LastCharacter(StringStore& store, std::string_view s) {
  return ByteString(store, s.empty() ? s : s.substr(s.size() - 1));
}

ByteString CharacterOfCode(StringStore& store, unsigned char code) {
  const char byte = static_cast<char>(code);
  return ByteString(store, std::string_view(&byte, 1));
}

}  // namespace chtbcn
