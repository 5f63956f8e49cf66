// Editing a tag's sub tags: moving tags in and out, destroying them, and
// assigning to and deleting from the sequence of sub tags.
#ifndef NKKIVO_PYTHON_TAG_EDITING_H
#define NKKIVO_PYTHON_TAG_EDITING_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace nkkivo_python {

// Tag.detach(index): the sub tag there, taken out and now owned by the host.
PyObject* Detach(PyObject* self, PyObject* index);

// Tag.insert(index, tag) and Tag.append(tag): `tag`, moved under this one.
PyObject* Insert(PyObject* self, PyObject* const* args, Py_ssize_t count);
PyObject* Append(PyObject* self, PyObject* moved);

// Tag.remove(tag) and Tag.clear(): direct sub tags destroyed.
PyObject* Remove(PyObject* self, PyObject* removed);
PyObject* Clear(PyObject* self, PyObject* unused);

// Tag.clone(): an owned deep copy.
PyObject* Clone(PyObject* self, PyObject* unused);

// `self[index] = tag` and `del self[index]` (the mapping slot; `value` is
// null for a deletion); -1 with an exception set.
int AssignItem(PyObject* self, PyObject* index, PyObject* value);

} // namespace nkkivo_python

#endif // NKKIVO_PYTHON_TAG_EDITING_H
