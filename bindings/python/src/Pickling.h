// Copying and pickling a tag: copy.copy and copy.deepcopy clone it, and a
// pickle holds its subtree as a flat list, so that any depth pickles
// without recursing.
#ifndef NKKIVO_PYTHON_PICKLING_H
#define NKKIVO_PYTHON_PICKLING_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace nkkivo_python {

// Tag.__copy__() and Tag.__deepcopy__(memo): an owned clone.
PyObject* CopyTag(PyObject* self, PyObject* unused);

// Tag.__reduce__(): (_rebuild, (records,)), one record per tag in walk
// order: (depth, name, value, attributes), the strings as bytes and the
// attributes as a tuple of name, value, name, value...
PyObject* ReduceTag(PyObject* self, PyObject* unused);

// _rebuild(records): the owned tree the records describe; ValueError for
// records no tree gives.
PyObject* RebuildTag(PyObject* module, PyObject* records);

} // namespace nkkivo_python

#endif // NKKIVO_PYTHON_PICKLING_H
