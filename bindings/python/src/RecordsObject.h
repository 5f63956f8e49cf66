// The _Records type behind nkkivo.iterparse: one document fed in pieces to
// the C++ layer's Records, each record handed out as an owned tree.
#ifndef NKKIVO_PYTHON_RECORDS_OBJECT_H
#define NKKIVO_PYTHON_RECORDS_OBJECT_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace nkkivo_python {

extern PyTypeObject RecordsType;

} // namespace nkkivo_python

#endif // NKKIVO_PYTHON_RECORDS_OBJECT_H
