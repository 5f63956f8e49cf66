// Writing a tag and its subtree as XML with the C++ layer's writer.
#ifndef NKKIVO_PYTHON_TAG_WRITING_H
#define NKKIVO_PYTHON_TAG_WRITING_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace nkkivo_python {

// Tag.to_xml(indent=0) (str) and Tag.to_xml_bytes(indent=0) (UTF-8 bytes).
PyObject* ToXml(PyObject* self, PyObject* args, PyObject* keywords);
PyObject* ToXmlBytes(PyObject* self, PyObject* args, PyObject* keywords);

} // namespace nkkivo_python

#endif // NKKIVO_PYTHON_TAG_WRITING_H
