// Reading an attribute, a value or a sub tag's value as a Python type: int,
// float and bool by the C++ layer's rules for long long, double and bool,
// str and bytes as they stand, any other callable given the str.
#ifndef NKKIVO_PYTHON_TYPED_READS_H
#define NKKIVO_PYTHON_TYPED_READS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace nkkivo_python {

// Tag.attr_as(name, kind, default=None).
PyObject* AttrAs(PyObject* self, PyObject* args, PyObject* keywords);

// Tag.value_as(kind, default=None).
PyObject* ValueAs(PyObject* self, PyObject* args, PyObject* keywords);

// Tag.sub_value(name, kind=None, default=None); no kind reads str.
PyObject* SubValue(PyObject* self, PyObject* args, PyObject* keywords);

// Sets the package's ConversionError class, whose instances the reads raise.
PyObject* SetConversionErrorClass(PyObject* module, PyObject* errorClass);

} // namespace nkkivo_python

#endif // NKKIVO_PYTHON_TYPED_READS_H
