// Hooks the package's tests reach the compiled module through. They exist
// only in a build that defines NKKIVO_PYTHON_TEST_HOOKS, so that the
// installed package offers none of them.
#ifndef NKKIVO_PYTHON_TESTHOOKS_H
#define NKKIVO_PYTHON_TESTHOOKS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace nkkivo_python {

// Adds the hooks to the module; false with an exception set.
bool AddTestHooks(PyObject* module);

} // namespace nkkivo_python

#endif // NKKIVO_PYTHON_TESTHOOKS_H
