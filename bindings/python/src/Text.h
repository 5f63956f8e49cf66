// Strings across the boundary: str (as UTF-8) or bytes in, bytes out, and
// str out with bytes that are not UTF-8 kept as surrogate escapes.
#ifndef NKKIVO_PYTHON_TEXT_H
#define NKKIVO_PYTHON_TEXT_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <string_view>

namespace nkkivo_python {

// The bytes of a str or bytes-like argument, valid while this lives.
class Text {
  public:
    Text() = default;
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() { Py_XDECREF(owner_); }

    // Reads `object`; false with TypeError (neither str nor bytes) or
    // ValueError (a NUL byte, which the C interface would cut at) set.
    // `what` names the argument in the message.
    bool Read(PyObject* object, const char* what);

    std::string_view view() const noexcept { return view_; }
    // NUL-terminated, as the C interface takes it.
    const char* c_str() const noexcept { return view_.data(); }

  private:
    PyObject* owner_ = nullptr;
    std::string_view view_;
};

// The file system's bytes for the path `path` (str, bytes or os.PathLike)
// into `name`; false with an exception set.
bool FileSystemName(PyObject* path, std::string& name);

// `text` as str (null: None), bytes that are not UTF-8 as surrogate escapes.
PyObject* ToStr(const char* text);
PyObject* ToStr(std::string_view text);

// `text` as bytes (null: None).
PyObject* ToBytes(const char* text);

} // namespace nkkivo_python

#endif // NKKIVO_PYTHON_TEXT_H
