#include "Errors.h"

#include <expat.h>

namespace nkkivo_python {
namespace {

PyObject* parseErrorClass = nullptr;

} // namespace

PyObject* NewParseError(const std::string& reason, unsigned long long line,
                        unsigned long long column) {
    if (parseErrorClass == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "the package did not set its ParseError class");
        return nullptr;
    }
    return PyObject_CallFunction(parseErrorClass, "s#KK", reason.data(),
                                 static_cast<Py_ssize_t>(reason.size()), line, column);
}

PyObject* Raise(const Outcome& outcome, PyObject* path) {
    switch (outcome.kind) {
    case Outcome::Kind::Done:
        PyErr_SetString(PyExc_SystemError, "raising for a call that succeeded");
        break;
    case Outcome::Kind::Refused:
        if (PyObject* const error = NewParseError(outcome.message, outcome.line, outcome.column)) {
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

PyObject* LimitMessages() {
    return Py_BuildValue("(ss)", NKKIVO_DEFAULTED_LIMIT_MESSAGE,
                         XML_ErrorString(XML_ERROR_AMPLIFICATION_LIMIT_BREACH));
}

} // namespace nkkivo_python
