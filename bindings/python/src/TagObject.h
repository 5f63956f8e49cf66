// What the Tag type shares with the files of its methods: its indexing of
// sub tags.
#ifndef NKKIVO_PYTHON_TAG_OBJECT_H
#define NKKIVO_PYTHON_TAG_OBJECT_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace nkkivo_python {

// The position `index` (negative from the end) stands for among `count`
// sub tags, or -1 with IndexError set.
int SubTagPosition(PyObject* index, int count);

// self[index]: the wrapper of the sub tag at `index`, or for a slice the
// list of the wrappers of the sub tags it takes; null with an exception set.
PyObject* SubTagItem(PyObject* self, PyObject* index);

} // namespace nkkivo_python

#endif // NKKIVO_PYTHON_TAG_OBJECT_H
