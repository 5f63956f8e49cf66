#ifndef NKKIVO_CHECK_FILESTAMP_H
#define NKKIVO_CHECK_FILESTAMP_H

#include <cstdint>

namespace nkKivo::internal {

// What tells one version of a regular file from another, read from the
// system without opening the file.
struct FileStamp {
    std::uint64_t size = 0;
    std::uint64_t modified = 0;
    std::uint64_t statusChanged = 0;

    // False for anything but a regular file, and for a missing one.
    static bool Read(const char* path, FileStamp& stamp);
};

} // namespace nkKivo::internal

#endif
