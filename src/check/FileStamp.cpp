/*
 * Fills a stamp from the file's metadata, through the Windows or the POSIX call. Times are in the
 * unit and epoch of each system, so stamps serve to be compared for equality with others taken on
 * the same system. The stamp is written only once the file is known to be a regular one.
 */
#include "check/FileStamp.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace nkKivo::internal {

namespace {

#if defined(_WIN32)
// Widened before the shift, as the halves have 32 bits: high 1 and low 5 give 4294967301.
std::uint64_t Ticks(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32U) | time.dwLowDateTime;
}
#else
// A template because the member's type is only named by the system's header; 2 s and 5 ns give
// 2000000005.
template <typename Time> std::uint64_t Nanoseconds(const Time& time) {
    return static_cast<std::uint64_t>(time.tv_sec) * 1000000000U +
           static_cast<std::uint64_t>(time.tv_nsec);
}
#endif

} // namespace

bool FileStamp::Read(const char* path, FileStamp& stamp) {
#if defined(_WIN32)
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA(path, GetFileExInfoStandard, &data) == 0 ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return false;
    }
    stamp.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32U) | data.nFileSizeLow;
    stamp.modified = Ticks(data.ftLastWriteTime);
    // Windows keeps no status-change time; the creation time tells a file
    // replaced by another of the same size and time.
    stamp.statusChanged = Ticks(data.ftCreationTime);
    return true;
#else
    struct stat status {};
    // stat follows symbolic links, so a link to a regular file is stamped as its target.
    if (stat(path, &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    stamp.size = static_cast<std::uint64_t>(status.st_size);
#if defined(__APPLE__)
    stamp.modified = Nanoseconds(status.st_mtimespec);
    stamp.statusChanged = Nanoseconds(status.st_ctimespec);
#else
    stamp.modified = Nanoseconds(status.st_mtim);
    stamp.statusChanged = Nanoseconds(status.st_ctim);
#endif
    return true;
#endif
}

} // namespace nkKivo::internal
