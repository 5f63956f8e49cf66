// Looking for tags from a tag: the walk below it, by name, and by path.
#ifndef NKKIVO_PYTHON_TAG_SEARCH_H
#define NKKIVO_PYTHON_TAG_SEARCH_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace nkkivo_python {

// Tag.walk(): this tag and every tag below it, depth first.
PyObject* WalkTags(PyObject* self, PyObject* unused);

// Tag.find(name, *, deep=False) and Tag.find_all(name, *, deep=False).
PyObject* Find(PyObject* self, PyObject* args, PyObject* keywords);
PyObject* FindAll(PyObject* self, PyObject* args, PyObject* keywords);

// Tag.select(path) and Tag.select_first(path).
PyObject* Select(PyObject* self, PyObject* path);
PyObject* SelectFirst(PyObject* self, PyObject* path);

} // namespace nkkivo_python

#endif // NKKIVO_PYTHON_TAG_SEARCH_H
