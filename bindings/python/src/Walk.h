// Iterators over tags that make each wrapper in C: a tag's sub tags, and a
// depth-first walk of a subtree on a stack of its own.
#ifndef NKKIVO_PYTHON_WALK_H
#define NKKIVO_PYTHON_WALK_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace nkkivo_python {

extern PyTypeObject SubTagIteratorType;
extern PyTypeObject WalkType;

// An iterator over the sub tags of the Tag `parent`, read live by index.
PyObject* NewSubTagIterator(PyObject* parent);

// An iterator over `top` and every tag below it, each before its sub tags.
PyObject* NewWalk(PyObject* top);

// Makes the iterator types ready; false with an exception set.
bool ReadyWalkTypes();

} // namespace nkkivo_python

#endif // NKKIVO_PYTHON_WALK_H
