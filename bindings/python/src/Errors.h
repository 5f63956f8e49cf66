// C++ failures carried out of code that runs without the GIL and raised as
// Python exceptions once it is held again.
#ifndef NKKIVO_PYTHON_ERRORS_H
#define NKKIVO_PYTHON_ERRORS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

namespace nkkivo_python {

// What a call into the C++ layer ended with.
struct Outcome {
    enum class Kind { Done, Refused, NoMemory, BadArgument, BadState, System, Unwritable };
    Kind kind = Kind::Done;
    std::string message;
    unsigned long long line = 0;
    unsigned long long column = 0;
    int error = 0;
    // For Refused: the kind's name on Python's ParseError, and the file.
    const char* refusal = "";
    std::string path;

    explicit operator bool() const noexcept { return kind == Kind::Done; }
};

// Runs `work` and catches what the C++ layer throws into an Outcome; it
// touches no Python object, so it may run without the GIL.
template <typename Work> Outcome Caught(Work work) noexcept;

// Raises the Python exception for a failed Outcome and returns null;
// `path` names the file for a System failure (may be null).
PyObject* Raise(const Outcome& outcome, PyObject* path = nullptr);

// The names of ParseError's kinds on the Python side.
extern const char* const kNotWellFormed;
extern const char* const kLimit;
extern const char* const kUnconfirmed;

// The ParseError of a refusal of `kind` at `line`, `column` for `reason`,
// of the file `path` when not empty (a new reference), or null with an
// exception set.
PyObject* NewParseError(const std::string& reason, unsigned long long line,
                        unsigned long long column, const char* kind, const std::string& path);

// _nkkivo.refusal_text(message, line, column, path): the text str() gives
// of a ParseError with these parts (path None for a text), as the C++
// layer's ParseError says it.
PyObject* RefusalText(PyObject* module, PyObject* const* args, Py_ssize_t count);

// Sets the package's ParseError class, whose instances Raise makes.
PyObject* SetParseErrorClass(PyObject* module, PyObject* errorClass);

// A class written in the package's Python code that the compiled module
// makes instances of; the package hands it over once, at import.
class PackageClass {
  public:
    explicit PackageClass(const char* name) noexcept : name_(name) {}

    // Keeps `given` in place of the class kept so far; returns None.
    PyObject* Keep(PyObject* given);
    // The class (borrowed), or null with RuntimeError set when the package
    // has not handed it over.
    PyObject* Get() const;

  private:
    const char* name_;
    PyObject* class_ = nullptr;
};

// Raises the exception instance `error` as itself and returns null.
// Consumes `error`; a null `error` leaves the exception already set.
PyObject* RaiseInstance(PyObject* error);

// Raises ValueError with `message`, whose bytes that are not UTF-8 (names
// it quotes may hold them) are shown escaped.
void RaiseValueError(const std::string& message);

} // namespace nkkivo_python

#include "Errors.inl"

#endif // NKKIVO_PYTHON_ERRORS_H
