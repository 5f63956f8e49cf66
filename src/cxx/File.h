#ifndef NKKIVO_CXX_FILE_H
#define NKKIVO_CXX_FILE_H

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace nkKivo::detail {

// What tells one version of a regular file from another (nkGetKivoFileStamp).
struct FileStamp {
    unsigned long long parts[3];

    bool operator==(const FileStamp& other) const noexcept {
        return parts[0] == other.parts[0] && parts[1] == other.parts[1] &&
               parts[2] == other.parts[2];
    }
};

// Empty when the path names no regular file.
std::optional<FileStamp> StampOf(const std::string& path);

// An open file, read in pieces, closed when it goes.
class File {
  public:
    explicit File(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { Close(); }

    explicit operator bool() const noexcept { return file_ != nullptr; }

    void Close() noexcept;

    // Reads the file from where it stands in pieces of `pieceBytes`, handing
    // each to `take(piece, isFinal)`, the last one marked final (a file the
    // size of whole pieces ends in an empty final piece), until it ends or
    // `take` answers false. False when reading failed.
    template <typename Take> bool ReadPieces(std::size_t pieceBytes, Take take) {
        std::string piece(pieceBytes, '\0');
        for (;;) {
            const std::size_t count = std::fread(piece.data(), 1, piece.size(), file_);
            if (std::ferror(file_) != 0) {
                return false;
            }
            const bool isFinal = count < piece.size();
            if (!take(std::string_view(piece.data(), count), isFinal) || isFinal) {
                return true;
            }
        }
    }

  private:
    std::FILE* file_;
};

} // namespace nkKivo::detail

#endif
