/*
 * Keeps the places of parsed trees in one list for the whole process and makes Place objects from
 * them on demand. KeepPlaces adds an entry, PlaceOf asks the entries in turn about a tag, and
 * DropPlacesIn frees those of a subtree, which it must do while the tags still exist, since it
 * follows their handles. The list has no lock of its own and relies on the GIL.
 */
#include "Places.h"
#include "Errors.h"

#include <nkKivo.hpp>

#include <new>
#include <utility>
#include <vector>

namespace nkkivo_python {
namespace {

PackageClass placeClass("Place");

// One tree's places. A tree moved under another tag keeps them while its
// top lives; a handful of trees is the usual count, so a list searched in
// turn serves.
struct KeptPlaces {
    KivoTagHandle top;
    KivoPlacesHandle places;
    std::string path;
};

std::vector<KeptPlaces>& Kept() {
    static std::vector<KeptPlaces> kept;
    return kept;
}

} // namespace

bool KeepPlaces(KivoTagHandle top, KivoPlacesHandle places, std::string path) {
    try {
        Kept().push_back(KeptPlaces{top, places, std::move(path)});
        return true;
    } catch (const std::bad_alloc&) {
        nkDeleteKivoPlaces(places);
        PyErr_NoMemory();
        return false;
    }
}

void DropPlacesIn(KivoTagHandle top, bool includeTop) noexcept {
    std::vector<KeptPlaces>& kept = Kept();
    const auto doomed = [top, includeTop](const KeptPlaces& entry) {
        // With `includeTop` false, an entry for `top` itself stays, as only the tags below it are
        // going.
        return (includeTop || entry.top != top) &&
               nkKivo::Tag(top).contains(nkKivo::Tag(entry.top));
    };
    for (auto at = kept.begin(); at != kept.end();) {
        if (doomed(*at)) {
            nkDeleteKivoPlaces(at->places);
            // erase() gives the entry after the removed one, so the loop steps forward only when
            // it keeps one.
            at = kept.erase(at);
        } else {
            ++at;
        }
    }
}

PyObject* PlaceOf(KivoTagHandle tag) {
    for (const KeptPlaces& kept : Kept()) {
        unsigned long long place[3] = {0, 0, 0};
        if (nkGetKivoTagPlace(kept.places, tag, place) != 0) {
            PyObject* const placeType = placeClass.Get();
            PyObject* const path =
                kept.path.empty()
                    ? Py_NewRef(Py_None)
                    : PyUnicode_DecodeFSDefaultAndSize(kept.path.data(),
                                                       static_cast<Py_ssize_t>(kept.path.size()));
            // The class is borrowed, so only the path is released.
            if (placeType == nullptr || path == nullptr) {
                Py_XDECREF(path);
                return nullptr;
            }
            return PyObject_CallFunction(placeType, "KKKN", place[0], place[1], place[2], path);
        }
    }
    Py_RETURN_NONE;
}

PyObject* SetPlaceClass(PyObject* /*module*/, PyObject* givenClass) {
    return placeClass.Keep(givenClass);
}

} // namespace nkkivo_python
