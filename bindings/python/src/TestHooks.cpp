#include "TestHooks.h"

#include "Errors.h"
#include "Wrappers.h"

#include <nkKivo.hpp>
#include <nkKivoCheck.h>

#include <array>
#include <string>

namespace nkkivo_python {
namespace {

using Stamp = std::array<unsigned long long, 3>;

// Only the companion's public function reads a stamp: the module keeps out
// of the C++ layer's internals, which may change under it.
bool ReadStamp(const std::string& path, Stamp& stamp) {
    return nkGetKivoFileStamp(path.c_str(), stamp.data()) != 0;
}

// Raises the ParseError parse_file gives for the refused file at `path`
// when `change(path)` runs between the library's read and the reading
// again that places the refusal. The C++ layer compares the file's stamp
// after that reading with the one taken before its first: a stamp that
// moved makes the refusal unconfirmed whatever the text now reads, and an
// unmoved one is placed by parse_file itself.
PyObject* PlaceRefusalAfter(PyObject* /*module*/, PyObject* args) {
    PyObject* encoded = nullptr;
    PyObject* change = nullptr;
    if (PyArg_ParseTuple(args, "O&O:_place_refusal_after", PyUnicode_FSConverter, &encoded,
                         &change) == 0) {
        return nullptr;
    }
    const std::string name(PyBytes_AS_STRING(encoded),
                           static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)));
    PyObject* const path = PyTuple_GET_ITEM(args, 0);
    Py_DECREF(encoded);
    Stamp before{};
    if (!ReadStamp(name, before)) {
        PyErr_SetString(PyExc_ValueError, "not a regular file");
        return nullptr;
    }
    PyObject* const changed = PyObject_CallOneArg(change, path);
    if (changed == nullptr) {
        return nullptr;
    }
    Py_DECREF(changed);
    Stamp after{};
    const bool unmoved = ReadStamp(name, after) && after == before;
    const Outcome placed = Caught([&] {
        if (!unmoved) {
            // Worded as the C++ layer words it, which keeps that internal.
            throw nkKivo::ParseError(0, 0,
                                     "the file changed while it was read, so it cannot be trusted",
                                     nkKivo::ParseError::Kind::Unconfirmed, name);
        }
        nkKivo::parseFile(name);
    });
    if (placed) {
        PyErr_SetString(PyExc_ValueError, "the file was not refused");
        return nullptr;
    }
    return Raise(placed, path);
}

PyMethodDef kHooks[] = {
    {"_place_refusal_after", PlaceRefusalAfter, METH_VARARGS,
     "For tests: places a refused file's refusal after change(path) ran; raises ParseError."},
    {"_set_free_observer", SetFreeObserver, METH_O,
     "For tests: sets a callable told each tree's address as the host frees it, or None."},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

bool AddTestHooks(PyObject* module) {
    return PyModule_AddFunctions(module, kHooks) == 0;
}

} // namespace nkkivo_python
