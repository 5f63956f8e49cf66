#ifndef NKKIVO_PARSER_TEXTSTACK_H
#define NKKIVO_PARSER_TEXTSTACK_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace nkKivo::internal {

// The text of the open elements' values, stacked like the elements. A
// std::string did the same job, but its append and resize are calls into the
// C++ library, made for every run of text and every end tag; here the common
// case is a few instructions inline. Grows geometrically; throws
// std::bad_alloc when it cannot, and then holds what it held.
class TextStack {
  public:
    TextStack() = default;
    ~TextStack() { std::free(bytes_); }
    TextStack(const TextStack&) = delete;
    TextStack& operator=(const TextStack&) = delete;
    TextStack(TextStack&&) = delete;
    TextStack& operator=(TextStack&&) = delete;

    std::size_t Size() const { return size_; }
    const char* Data() const { return bytes_; }

    void Append(const char* bytes, std::size_t length) {
        if (length > capacity_ - size_) {
            Grow(length);
        }
        std::memcpy(bytes_ + size_, bytes, length);
        size_ += length;
    }
    // Drops everything from `size` on; `size` is at most Size().
    void Truncate(std::size_t size) { size_ = size; }

    void Reserve(std::size_t capacity) {
        if (capacity > capacity_) {
            Grow(capacity - size_);
        }
    }

  private:
    void Grow(std::size_t length) {
        if (length > SIZE_MAX - size_) {
            throw std::bad_alloc();
        }
        const std::size_t needed = size_ + length;
        const std::size_t doubled = capacity_ <= SIZE_MAX / 2 ? 2 * capacity_ : SIZE_MAX;
        const std::size_t capacity = needed > doubled ? needed : doubled;
        void* const grown = std::realloc(bytes_, capacity);
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        bytes_ = static_cast<char*>(grown);
        capacity_ = capacity;
    }

    char* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace nkKivo::internal

#endif
