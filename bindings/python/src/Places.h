// The places of the tags of trees parsed with places=True, kept while the
// wrapper of each tree's top lives, and the Place objects that say them.
#ifndef NKKIVO_PYTHON_PLACES_H
#define NKKIVO_PYTHON_PLACES_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <nkKivo.h>
#include <nkKivoCheck.h>

#include <string>

namespace nkkivo_python {

// Keeps `places` (taking them over) for the tree whose top is wrapped by
// `top`, of the file `path` (empty for a text), until that wrapper goes;
// false with MemoryError set, the places then freed.
bool KeepPlaces(PyObject* top, KivoPlacesHandle places, std::string path);

// Frees the places kept for the tree `wrapper` is the top of; called only
// for a wrapper marked keepsPlaces.
void DropPlacesOf(const PyObject* wrapper) noexcept;

// The Place of `tag` (a new reference), or None when no kept places hold
// it; null with an exception set.
PyObject* PlaceOf(KivoTagHandle tag);

// Sets the package's Place class, whose instances PlaceOf makes.
PyObject* SetPlaceClass(PyObject* module, PyObject* placeClass);

} // namespace nkkivo_python

#endif // NKKIVO_PYTHON_PLACES_H
