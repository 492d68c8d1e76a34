#pragma once
#include <cstddef>

namespace vrax {

// The archive's bytes from a descriptor, read in large blocks: the library
// asks for each track header and then for the track's data, and a system
// call for every one of those costs more than copying the bytes once more.
// A descriptor that has nothing yet (EAGAIN, a non-blocking pipe) is waited
// for, as a blocking read would; an interrupted read is made again. The end
// of the input, or a read error, is final: nothing is read after it, and
// failed() tells the two apart.
class ArchiveInput {
public:
    static constexpr std::size_t BLOCK_SIZE = 64 * 1024;

    // Starts over on `fd` with nothing read ahead. A new object reads the
    // standard input.
    void open(int fd) {
        fd_ = fd;
        start_ = end_ = 0;
        ended_ = failed_ = false;
    }
    int descriptor() const { return fd_; }
    // The input ended on a read error, not at its end.
    bool failed() const { return failed_; }
    // Up to `size` bytes into `buffer`; fewer only at the end of the input,
    // 0 when nothing is left.
    std::size_t read(void* buffer, std::size_t size);

private:
    // Reads into `buffer` once, past interruptions and waits; 0 at the end
    // or on an error.
    std::size_t read_once(unsigned char* buffer, std::size_t size);

    // All zero at first, so that an object of static storage needs no
    // constructor and its block is only touched once it is read.
    int fd_ = 0;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
    bool failed_ = false;
    unsigned char block_[BLOCK_SIZE] = {};
};

// The standard input lives for the run: archives that follow one another on
// it are read through one ArchiveInput, so that what was read ahead for one
// is there for the next.
ArchiveInput& standard_input();

}  // namespace vrax
