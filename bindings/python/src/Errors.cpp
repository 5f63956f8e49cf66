/*
 * Turns a failed Outcome into a Python exception and keeps the Python class that refusals are
 * raised as. Raise chooses the exception by the outcome's kind; a refusal passes through
 * NewParseError, which makes an instance of the class given to SetParseErrorClass, and then
 * RaiseInstance, which sets it and gives up the reference. These functions touch Python objects,
 * so they need the GIL, and the class has to be handed over before the first refusal.
 */
#include "Errors.h"

#include <cstddef>
#include <new>
#include <string>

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

// The UTF-8 of the str `text` into `bytes`, with any surrogate as its own
// three bytes, so that every str, surrogate escapes of a file's name
// included, comes back unchanged; false with an exception set.
bool Utf8Of(PyObject* text, std::string& bytes) {
    // A strict "utf-8" would refuse surrogates. The byte 0xFF of a file's name may stand in the
    // str as U+DCFF, which becomes ED B3 BF here.
    PyObject* const encoded = PyUnicode_AsEncodedString(text, "utf-8", "surrogatepass");
    if (encoded == nullptr) {
        return false;
    }
    bool copied = true;
    try {
        bytes.assign(PyBytes_AS_STRING(encoded),
                     static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)));
    } catch (const std::bad_alloc&) {
        // A C++ exception must not pass through Python's C frames, so it becomes MemoryError here,
        // and `encoded` is still released below.
        PyErr_NoMemory();
        copied = false;
    }
    Py_DECREF(encoded);
    return copied;
}

// A line or column: an int from 0; false with an exception set.
bool PlaceNumber(PyObject* number, unsigned long long& value) {
    value = PyLong_AsUnsignedLongLong(number);
    // The largest value, 2^64 - 1, is also what the conversion returns on failure, so only a
    // pending exception tells the two apart. A negative int fails with OverflowError.
    return value != static_cast<unsigned long long>(-1) || PyErr_Occurred() == nullptr;
}

} // namespace

const char* const kNotWellFormed = "not_well_formed";
const char* const kLimit = "limit";
const char* const kUnconfirmed = "unconfirmed";

PyObject* NewParseError(const std::string& reason, unsigned long long line,
                        unsigned long long column, const char* kind, const std::string& path) {
    PyObject* const errorClass = parseErrorClass.Get();
    // Without the class no path is made, so the one null test below covers both failures.
    PyObject* const file = errorClass == nullptr ? nullptr : PathObject(path);
    if (file == nullptr) {
        return nullptr;
    }
    // The format's N hands the reference to `file` over to the call, so it is not released here.
    return PyObject_CallFunction(errorClass, "s#KKsN", reason.data(),
                                 static_cast<Py_ssize_t>(reason.size()), line, column, kind, file);
}

PyObject* Raise(const Outcome& outcome, PyObject* path) {
    switch (outcome.kind) {
    case Outcome::Kind::Done:
        // A null return needs an exception set, even when the caller had no failure to raise.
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
        // Python reads errno to fill the OSError and choose its subclass, ENOENT giving
        // FileNotFoundError. Other calls may have changed errno since the failure, so the saved
        // number is put back first.
        errno = outcome.error;
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path);
        break;
    }
    return nullptr;
}

PyObject* RefusalText(PyObject* /*module*/, PyObject* const* args, Py_ssize_t count) {
    // The count is tested first, so that args[3] is read only when it exists.
    if (count != 4 || !PyUnicode_Check(args[0]) ||
        (args[3] != Py_None && !PyUnicode_Check(args[3]))) {
        PyErr_SetString(PyExc_TypeError,
                        "refusal_text() takes a message, a line, a column and a path or None");
        return nullptr;
    }
    unsigned long long line = 0;
    unsigned long long column = 0;
    std::string reason;
    std::string path;
    std::string text;
    if (!PlaceNumber(args[1], line) || !PlaceNumber(args[2], column) || !Utf8Of(args[0], reason) ||
        (args[3] != Py_None && !Utf8Of(args[3], path))) {
        return nullptr;
    }
    // The kind changes the text for Unreadable alone, a kind Python's
    // ParseError never has.
    const Outcome outcome = Caught([&] {
        text = nkKivo::ParseError::Message(line, column, reason,
                                           nkKivo::ParseError::Kind::NotWellFormed, path);
    });
    if (!outcome) {
        return Raise(outcome);
    }
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogatepass");
}

PyObject* SetParseErrorClass(PyObject* /*module*/, PyObject* errorClass) {
    return parseErrorClass.Keep(errorClass);
}

PyObject* PackageClass::Keep(PyObject* given) {
    // The new reference is taken before the old one is dropped, so keeping the same class again
    // cannot destroy it.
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
        // The error indicator takes its own reference, so the one passed in is released
        // afterwards.
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error)), error);
        Py_DECREF(error);
    }
    return nullptr;
}

void RaiseValueError(const std::string& message) {
    // A byte 0xFF in the message shows as \xff. If even this decoding fails, its own exception
    // stays set instead of the ValueError.
    if (PyObject* const text = PyUnicode_DecodeUTF8(
            message.data(), static_cast<Py_ssize_t>(message.size()), "backslashreplace")) {
        PyErr_SetObject(PyExc_ValueError, text);
        Py_DECREF(text);
    }
}

} // namespace nkkivo_python
