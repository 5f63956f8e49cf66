// nkKivo/places.hpp: where each tag of a parsed tree came from, gathered
// on request (withPlaces) by the companion library nkKivoCheck in the same
// pass that builds the tree. Include <nkKivo.hpp>, whose opening comment
// gives the conventions.
#ifndef NKKIVO_PLACES_HPP
#define NKKIVO_PLACES_HPP

#include <nkKivo/tree.hpp>
#include <nkKivoCheck.h>

#include <optional>
#include <string>
#include <utility>

namespace nkKivo {

namespace detail {

// A handle of the C interfaces, released by `Deleter` when it goes; it
// moves, never copies. Not std::unique_ptr: <memory> would cost every
// includer of this header more than all of this layer.
template <typename Handle, typename Deleter> class Owned {
  public:
    explicit Owned(Handle handle = nullptr) noexcept : handle_(handle) {}
    Owned(Owned&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Owned& operator=(Owned&& other) noexcept {
        Owned(std::move(other)).swap(*this);
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
        if (handle_ != nullptr) {
            Deleter()(handle_);
        }
    }

    Handle get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }
    void reset() noexcept { Owned().swap(*this); }
    Handle release() noexcept { return std::exchange(handle_, nullptr); }
    void swap(Owned& other) noexcept { std::swap(handle_, other.handle_); }

  private:
    Handle handle_;
};

} // namespace detail

// Asks a parse for the places of its tags: parse(text, withPlaces).
struct WithPlaces {
    explicit WithPlaces() = default;
};
inline constexpr WithPlaces withPlaces{};

// Where a tag's start tag stands in the text it was parsed from: the line
// and the column (both from 1, the column in characters of the document's
// encoding, as expat counts them), the byte offset of its '<', and the file
// for a tree read from one.
struct Place {
    unsigned long long line = 0;
    unsigned long long column = 0;
    unsigned long long byteOffset = 0;
    std::string path;

    // "PATH:LINE:COLUMN", or "LINE:COLUMN" for a text.
    std::string str() const;
};

// The places of one parsed tree's tags, kept beside the tree (12 bytes a
// tag). They answer for the tags the parse made, wherever those are moved
// later, and for nothing else: a tag created, cloned or moved in from
// another tree has no place. They hold the memory of the tags they place
// until they go, and live on their own, before or after the tree.
class Places {
  public:
    // No places: every tag has none.
    Places() noexcept = default;
    // Takes ownership of places handed over by nkTakeKivoCheckPlaces, of a
    // tree read from `path` (empty for a text).
    Places(KivoPlacesHandle places, std::string path) noexcept
        : places_(places), path_(std::move(path)) {}

    // The place of `tag`; empty for a tag the parse did not make, for a
    // null Tag, and when there are no places.
    std::optional<Place> of(Tag tag) const;

    // "PATH:LINE:COLUMN" of `tag` (see Place::str), or "(no place)".
    std::string where(Tag tag) const;

    // "PATH:LINE:COLUMN: what()" of a typed read's error, the place being
    // that of the tag read; what() alone when it has none.
    std::string where(const ConversionError& error) const;

    // True when places were gathered.
    explicit operator bool() const noexcept { return static_cast<bool>(places_); }
    // How many tags were placed, and the bytes the places take.
    unsigned long long size() const noexcept { return nkGetKivoPlacesCount(places_.get()); }
    unsigned long long bytes() const noexcept { return nkGetKivoPlacesBytes(places_.get()); }
    // The file the tree was read from; empty for a text.
    const std::string& path() const noexcept { return path_; }
    // Hands the places over to the caller, who frees them with
    // nkDeleteKivoPlaces, and leaves no places.
    KivoPlacesHandle release() noexcept { return places_.release(); }

  private:
    struct Deleter {
        void operator()(KivoPlacesHandle places) const noexcept { nkDeleteKivoPlaces(places); }
    };
    detail::Owned<KivoPlacesHandle, Deleter> places_;
    std::string path_;
};

// A tree parsed with its places: auto [tree, places] = parse(text, withPlaces).
struct PlacedTree {
    Tree tree;
    Places places;
};

} // namespace nkKivo

#endif // NKKIVO_PLACES_HPP
