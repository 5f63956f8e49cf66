/*
 * Turns failed outcomes into Python exceptions, so its functions need the GIL. A refusal becomes
 * an instance of the ParseError class that the package registers beforehand; the other kinds map
 * to built-in exceptions. Most helpers report failure by a null result with an exception set,
 * which callers pass on.
 */
#include "Errors.h"

namespace nkkivo_python {
namespace {

PackageClass parseErrorClass("ParseError");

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
    PyObject* const errorClass = parseErrorClass.Get();
    // Without a registered class, Get has already set RuntimeError, so the path is not converted
    // and that error stays in place.
    PyObject* const file = errorClass == nullptr ? nullptr : PathObject(path);
    if (file == nullptr) {
        return nullptr;
    }
    // The N format hands over the reference to file, so it is not released here; each K takes an
    // unsigned long long.
    return PyObject_CallFunction(errorClass, "s#KKsN", reason.data(),
                                 static_cast<Py_ssize_t>(reason.size()), line, column, kind, file);
}

PyObject* Raise(const Outcome& outcome, PyObject* path) {
    switch (outcome.kind) {
    case Outcome::Kind::Done:
        PyErr_SetString(PyExc_SystemError, "raising for a call that succeeded");
        break;
    case Outcome::Kind::Refused:
        RaiseInstance(NewParseError(outcome.message, outcome.line, outcome.column, outcome.refusal,
                                    outcome.path));
        break;
    case Outcome::Kind::NoMemory:
        PyErr_SetString(PyExc_MemoryError, "the library ran out of memory");
        break;
    case Outcome::Kind::BadArgument:
    case Outcome::Kind::BadState:
    case Outcome::Kind::Unwritable:
        RaiseValueError(outcome.message);
        break;
    case Outcome::Kind::System:
        // The Python call below builds its OSError from errno, so the saved code is put back right
        // before it.
        errno = outcome.error;
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path);
        break;
    }
    return nullptr;
}

PyObject* SetParseErrorClass(PyObject* /*module*/, PyObject* errorClass) {
    return parseErrorClass.Keep(errorClass);
}

PyObject* PackageClass::Keep(PyObject* given) {
    // The new reference is taken before the old one is dropped, so passing the class already kept
    // is harmless.
    Py_INCREF(given);
    Py_XSETREF(class_, given);
    Py_RETURN_NONE;
}

PyObject* PackageClass::Get() const {
    if (class_ == nullptr) {
        PyErr_Format(PyExc_RuntimeError, "the package did not set its %s class", name_);
    }
    return class_;
}

PyObject* RaiseInstance(PyObject* error) {
    if (error != nullptr) {
        // PyErr_SetObject takes its own references, so the one this function was given is released
        // afterwards.
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error)), error);
        Py_DECREF(error);
    }
    return nullptr;
}

void RaiseValueError(const std::string& message) {
    // If the text cannot be created, the exception from that failure stays set instead of
    // ValueError.
    if (PyObject* const text = PyUnicode_DecodeUTF8(
            message.data(), static_cast<Py_ssize_t>(message.size()), "backslashreplace")) {
        PyErr_SetObject(PyExc_ValueError, text);
        Py_DECREF(text);
    }
}

} // namespace nkkivo_python
