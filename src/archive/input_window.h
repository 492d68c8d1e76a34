#pragma once
#include <cstddef>
#include <cstdint>

namespace vrax {

// Where the recovery walk gets its bytes: `read` fills up to `size` bytes of
// `buffer` and returns how many it wrote; 0 means the end of the input (a
// read error counts as the end, and so does a count above `size`).
struct ByteSource {
    std::size_t (*read)(void* context, std::uint8_t* buffer, std::size_t size) = nullptr;
    void* context = nullptr;
};

// A bounded window that slides over a ByteSource: the bytes from the current
// position on, as many as were asked for and the input still holds. Bytes
// before the position are gone; the source is never read again once it
// has reported its end.
class InputWindow {
public:
    // `buffer` of `capacity` bytes stays owned by the caller.
    InputWindow(const ByteSource& source, std::uint8_t* buffer, std::size_t capacity)
        : source_(source), buffer_(buffer), capacity_(capacity) {}

    // Makes up to `wanted` bytes (at most the capacity) available from the
    // current position; returns how many are, fewer only at the end of the input.
    std::size_t fill(std::size_t wanted);
    std::size_t available() const { return end_ - start_; }
    const std::uint8_t* data() const { return buffer_ + start_; }
    // Moves the position on by `count` bytes, at most available().
    void skip(std::size_t count) {
        start_ += count;
        offset_ += count;
    }
    std::size_t capacity() const { return capacity_; }
    // Offset of the current position in the input.
    std::uint64_t offset() const { return offset_; }

private:
    ByteSource source_;
    std::uint8_t* buffer_;
    std::size_t capacity_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    std::uint64_t offset_ = 0;
    bool ended_ = false;
};

}  // namespace vrax
