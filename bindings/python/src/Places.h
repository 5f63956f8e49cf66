// The places of the tags of trees parsed with places=True, kept while each
// tree's top tag lives, wherever it moves, and the Place objects that say
// them.
#ifndef NKKIVO_PYTHON_PLACES_H
#define NKKIVO_PYTHON_PLACES_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <nkKivo.h>
#include <nkKivoCheck.h>

#include <string>

namespace nkkivo_python {

// Keeps `places` (taking them over) for the tree whose top is `top`, of the
// file `path` (empty for a text), until that tag is destroyed; false with
// MemoryError set, the places then freed.
bool KeepPlaces(KivoTagHandle top, KivoPlacesHandle places, std::string path);

// Frees the places kept for trees whose top is below `top`, or is `top`
// when `includeTop`: called before those tags are destroyed.
void DropPlacesIn(KivoTagHandle top, bool includeTop) noexcept;

// The Place of `tag` (a new reference), or None when no kept places hold
// it; null with an exception set.
PyObject* PlaceOf(KivoTagHandle tag);

// Sets the package's Place class, whose instances PlaceOf makes.
PyObject* SetPlaceClass(PyObject* module, PyObject* placeClass);

} // namespace nkkivo_python

#endif // NKKIVO_PYTHON_PLACES_H
