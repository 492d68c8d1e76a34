#pragma once

namespace vrax {

// The temporary image of z and x: a fresh directory of mode 0700 in the
// temporary folder with the image file (mode 0600) inside it, so that no
// one else can put anything in its place. The image is written through the
// descriptor it was created with; the tools get its path. The directory is
// the first of TMPDIR, TEMP and TMP that is set and not empty, else /tmp,
// made absolute when relative. When that directory is missing or not
// writable there is no fallback to the next one: the image must not turn up
// somewhere the user did not name.
//
// One exists at a time: from create to remove, or to the end of the object,
// a SIGINT, SIGTERM or SIGHUP removes both files before the run ends.
class TempImage {
public:
    TempImage() = default;
    ~TempImage() { remove(); }
    TempImage(const TempImage&) = delete;
    TempImage& operator=(const TempImage&) = delete;

    // False when the directory or the file could not be created.
    bool create();
    // The absolute path of the image, for the tools.
    const char* path() const;
    // The descriptor the image was created with, until close_descriptor.
    int descriptor() const { return fd_; }
    // False when closing reported an error (the image may be incomplete).
    bool close_descriptor();
    // Removes the image and the directory; nothing when none exists.
    void remove();

private:
    int fd_ = -1;
    bool exists_ = false;
};

}  // namespace vrax
