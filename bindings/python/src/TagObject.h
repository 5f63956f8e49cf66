// What the Tag type shares with the module: the check of the names it is
// given, and the Python class of its attribute mapping.
#ifndef NKKIVO_PYTHON_TAG_OBJECT_H
#define NKKIVO_PYTHON_TAG_OBJECT_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string_view>

namespace nkkivo_python {

// True when `name` is an XML name, as the writer requires of the `what`
// ("tag" or "attribute") names it writes; else false with ValueError set.
bool CheckName(std::string_view name, const char* what);

// Sets the class whose instance, made with a Tag, Tag.attrib gives.
PyObject* SetAttributeMapClass(PyObject* module, PyObject* mapClass);

} // namespace nkkivo_python

#endif // NKKIVO_PYTHON_TAG_OBJECT_H
