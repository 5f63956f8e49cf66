// A type object with every slot empty but its header, to fill slot by slot.
#ifndef NKKIVO_PYTHON_BLANK_TYPE_H
#define NKKIVO_PYTHON_BLANK_TYPE_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace nkkivo_python {

inline PyTypeObject BlankType() {
    // The macro ends in a comma, as an element of a list.
    static const PyVarObject kHeads[] = {PyVarObject_HEAD_INIT(nullptr, 0)};
    PyTypeObject type{};
    type.ob_base = kHeads[0];
    return type;
}

} // namespace nkkivo_python

#endif // NKKIVO_PYTHON_BLANK_TYPE_H
