// The Parser type: one document fed in pieces to the C++ layer's Parser,
// with the GIL released while the library works.
#ifndef NKKIVO_PYTHON_PARSER_OBJECT_H
#define NKKIVO_PYTHON_PARSER_OBJECT_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace nkkivo_python {

extern PyTypeObject ParserType;

// True for a Parser (or a subclass's instance); false for null.
bool IsParser(PyObject* object);

} // namespace nkkivo_python

#endif // NKKIVO_PYTHON_PARSER_OBJECT_H
