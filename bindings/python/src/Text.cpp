#include "Text.h"

#include <cstring>

namespace nkkivo_python {

namespace {

// The last short str or bytes read, with its bytes: a loop asks attr("id")
// of every tag, and the name's checks are then made once. The reference
// keeps the object, whose bytes cannot change, from being freed and its
// address reused. Only touched with the GIL held.
constexpr std::size_t kLongestRemembered = 64;
PyObject* remembered = nullptr;
std::string_view rememberedView;

void Remember(PyObject* object, std::string_view view) {
    if (view.size() > kLongestRemembered) {
        return;
    }
    Py_INCREF(object);
    Py_XSETREF(remembered, object);
    rememberedView = view;
}

} // namespace

bool Text::Read(PyObject* object, const char* what) {
    Py_CLEAR(owner_);
    if (object == remembered) {
        view_ = rememberedView;
        return true;
    }
    const char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyUnicode_CheckExact(object) && PyUnicode_IS_COMPACT_ASCII(object)) {
        // The usual name: its characters are its UTF-8, with nothing to ask.
        data = static_cast<const char*>(PyUnicode_DATA(object));
        size = PyUnicode_GET_LENGTH(object);
    } else if (PyUnicode_Check(object)) {
        data = PyUnicode_AsUTF8AndSize(object, &size);
        if (data == nullptr) {
            // Surrogate escapes of bytes that were not UTF-8 go back as those bytes.
            PyErr_Clear();
            owner_ = PyUnicode_AsEncodedString(object, "utf-8", "surrogateescape");
            if (owner_ == nullptr) {
                return false;
            }
        }
    } else if (PyBytes_Check(object)) {
        Py_INCREF(object);
        owner_ = object;
    } else if (PyObject_CheckBuffer(object)) {
        owner_ = PyBytes_FromObject(object);
        if (owner_ == nullptr) {
            return false;
        }
    } else {
        PyErr_Format(PyExc_TypeError, "%s must be str or bytes, not %.100s", what,
                     Py_TYPE(object)->tp_name);
        return false;
    }
    if (owner_ != nullptr) {
        data = PyBytes_AS_STRING(owner_);
        size = PyBytes_GET_SIZE(owner_);
    }
    view_ = std::string_view(data, static_cast<std::size_t>(size));
    if (view_.find('\0') != std::string_view::npos) {
        PyErr_Format(PyExc_ValueError, "%s must not contain a NUL byte", what);
        return false;
    }
    // Bytes of the object itself, not of a copy: they last as long as it.
    if (owner_ == nullptr || (owner_ == object && PyBytes_CheckExact(object))) {
        Remember(object, view_);
    }
    return true;
}

PyObject* ToStr(const char* text) {
    if (text == nullptr) {
        Py_RETURN_NONE;
    }
    return PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)),
                                "surrogateescape");
}

PyObject* ToStr(std::string_view text) {
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()),
                                "surrogateescape");
}

PyObject* ToBytes(const char* text) {
    if (text == nullptr) {
        Py_RETURN_NONE;
    }
    return PyBytes_FromString(text);
}

bool FileSystemName(PyObject* path, std::string& name) {
    PyObject* encoded = nullptr;
    if (PyUnicode_FSConverter(path, &encoded) == 0) {
        return false;
    }
    name.assign(PyBytes_AS_STRING(encoded), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)));
    Py_DECREF(encoded);
    return true;
}

} // namespace nkkivo_python
