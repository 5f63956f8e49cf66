#include "Errors.h"

namespace nkkivo_python {
namespace {

PyObject* parseErrorClass = nullptr;

// The file's name as Python spells it (str, surrogate escapes for bytes
// the file system's encoding does not decode), or None for a text.
PyObject* PathObject(const std::string& path) {
    if (path.empty()) {
        Py_RETURN_NONE;
    }
    return PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size()));
}

} // namespace

const char* const kNotWellFormed = "not_well_formed";
const char* const kLimit = "limit";
const char* const kUnconfirmed = "unconfirmed";

PyObject* NewParseError(const std::string& reason, unsigned long long line,
                        unsigned long long column, const char* kind, const std::string& path) {
    if (parseErrorClass == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "the package did not set its ParseError class");
        return nullptr;
    }
    PyObject* const file = PathObject(path);
    if (file == nullptr) {
        return nullptr;
    }
    return PyObject_CallFunction(parseErrorClass, "s#KKsN", reason.data(),
                                 static_cast<Py_ssize_t>(reason.size()), line, column, kind, file);
}

PyObject* Raise(const Outcome& outcome, PyObject* path) {
    switch (outcome.kind) {
    case Outcome::Kind::Done:
        PyErr_SetString(PyExc_SystemError, "raising for a call that succeeded");
        break;
    case Outcome::Kind::Refused:
        if (PyObject* const error = NewParseError(outcome.message, outcome.line, outcome.column,
                                                  outcome.refusal, outcome.path)) {
            PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error)), error);
            Py_DECREF(error);
        }
        break;
    case Outcome::Kind::NoMemory:
        PyErr_SetString(PyExc_MemoryError, "the library ran out of memory");
        break;
    case Outcome::Kind::BadArgument:
    case Outcome::Kind::BadState:
    case Outcome::Kind::Unwritable:
        // A message quotes names, which may hold bytes that are not UTF-8.
        if (PyObject* const message = PyUnicode_DecodeUTF8(
                outcome.message.data(), static_cast<Py_ssize_t>(outcome.message.size()),
                "backslashreplace")) {
            PyErr_SetObject(PyExc_ValueError, message);
            Py_DECREF(message);
        }
        break;
    case Outcome::Kind::System:
        errno = outcome.error;
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path);
        break;
    }
    return nullptr;
}

PyObject* SetParseErrorClass(PyObject* /*module*/, PyObject* errorClass) {
    Py_INCREF(errorClass);
    Py_XSETREF(parseErrorClass, errorClass);
    Py_RETURN_NONE;
}

} // namespace nkkivo_python
