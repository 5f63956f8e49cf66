/*
 * Looks up where a tag stood in its document and formats it for messages, as "a.xml:3:5", or "3:5"
 * when no path is known.
 */
#include <nkKivo/places.hpp>

#include <nkKivo/convert.hpp>

namespace nkKivo {

std::string Place::str() const {
    const std::string lineColumn = std::to_string(line) + ":" + std::to_string(column);
    return path.empty() ? lineColumn : path + ":" + lineColumn;
}

std::optional<Place> Places::of(Tag tag) const {
    // Filled by the library when it knows the tag; a zero return means it has no place.
    unsigned long long found[3] = {0, 0, 0};
    if (nkGetKivoTagPlace(places_.get(), tag.handle(), found) == 0) {
        return std::nullopt;
    }
    return Place{found[0], found[1], found[2], path_};
}

std::string Places::where(Tag tag) const {
    const std::optional<Place> place = of(tag);
    return place ? place->str() : std::string("(no place)");
}

std::string Places::where(const ConversionError& error) const {
    const std::optional<Place> place = of(error.tag());
    // Without a place the error's own text stands alone, with no "(no place)" before it.
    return place ? place->str() + ": " + error.what() : std::string(error.what());
}

} // namespace nkKivo
