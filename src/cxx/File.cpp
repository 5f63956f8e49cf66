/*
 * Stamps a file through the companion's C call and closes an open one.
 */
#include "cxx/File.h"

#include <nkKivoCheck.h>

namespace nkKivo::detail {

std::optional<FileStamp> StampOf(const std::string& path) {
    FileStamp stamp{};
    if (nkGetKivoFileStamp(path.c_str(), stamp.parts) == 0) {
        return std::nullopt;
    }
    return stamp;
}

void File::Close() noexcept {
    if (file_ != nullptr) {
        std::fclose(file_);
        // Cleared because the destructor calls Close again.
        file_ = nullptr;
    }
}

} // namespace nkKivo::detail
