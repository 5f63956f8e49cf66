/*
 * Reads the text of a tag's attribute, of its value or of a sub tag's value as the Python type or
 * callable that the caller names. AttrAs, ValueAs and SubValue parse the arguments, fetch the text
 * and return the caller's default when there is none to read. Otherwise they pack the text and its
 * origin into a Source for ReadAs, which picks the conversion by kind. A refused text comes back
 * through NewConversionError and RaiseWithCause, so the exception can say where the text stood.
 * SetConversionErrorClass supplies the class this raises.
 */
#include "TypedReads.h"
#include "Errors.h"
#include "Places.h"
#include "Text.h"
#include "Wrappers.h"

#include <nkKivo.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace nkkivo_python {
namespace {

PackageClass conversionErrorClass("ConversionError");

// What was read: the tag, its name, the attribute's (empty for the value)
// and the text.
struct Source {
    KivoTagHandle tag;
    std::string_view tagName;
    // Unset for a value read, which makes the error's attr argument None.
    std::optional<std::string_view> attrName;
    std::string_view text;
};

// A new ConversionError(message, tag, attr, text, place), or null with an
// exception set.
PyObject* NewConversionError(const std::string& message, const Source& source) {
    PyObject* const errorClass = conversionErrorClass.Get();
    if (errorClass == nullptr) {
        return nullptr;
    }
    // Owned from the start, because the call below takes over a reference to attr whether it is
    // None or a name.
    PyObject* attr = Py_None;
    Py_INCREF(attr);
    if (source.attrName) {
        Py_SETREF(attr, ToStr(*source.attrName));
    }
    if (attr == nullptr) {
        return nullptr;
    }
    // Each "N" hands its reference to the call, so nothing is released here. A null among them
    // makes the call fail with the exception already set.
    return PyObject_CallFunction(errorClass, "NNNNN", ToStr(message), ToStr(source.tagName), attr,
                                 ToStr(source.text), PlaceOf(source.tag));
}

// Raises `error` (consumed; null passes the exception already set) with
// `cause` (consumed, may be null) as its __cause__, and returns null.
PyObject* RaiseWithCause(PyObject* error, PyObject* cause) {
    if (error == nullptr) {
        Py_XDECREF(cause);
        return nullptr;
    }
    if (cause != nullptr) {
        // Steals the reference to cause, so no release follows on this path.
        PyException_SetCause(error, cause);
    }
    return RaiseInstance(error);
}

// The str() of `object`, or `otherwise` when it has none.
std::string StrOf(PyObject* object, const char* otherwise) {
    PyObject* const text = object ? PyObject_Str(object) : nullptr;
    const char* const utf8 = text ? PyUnicode_AsUTF8(text) : nullptr;
    // Copied before text is released, since utf8 points into that object.
    std::string result = utf8 ? utf8 : otherwise;
    Py_XDECREF(text);
    // Drops what str() or the caller's failed lookup raised, so that building a message leaves no
    // exception pending.
    PyErr_Clear();
    return result;
}

// `source.text` read as a T by the C++ layer's rules, made a Python object
// by `make`.
template <typename T, typename Make> PyObject* ReadNumber(const Source& source, Make make) {
    const nkKivo::Reading<T> reading =
        nkKivo::readText<T>(source.tagName, source.attrName, source.text);
    if (reading.error) {
        return RaiseWithCause(NewConversionError(reading.error->what(), source), nullptr);
    }
    return make(*reading.value);
}

// `source.text` given to the callable `kind`; an Exception it raises (not
// an interrupt or an exit) becomes a ConversionError naming the source,
// with it as the cause.
PyObject* ReadByCallable(const Source& source, PyObject* kind) {
    PyObject* const text = ToStr(source.text);
    // A failed ToStr leaves read null with its exception set, and so takes the same path below as
    // a refusal by kind.
    PyObject* const read = text == nullptr ? nullptr : PyObject_CallOneArg(kind, text);
    Py_XDECREF(text);
    if (read != nullptr || PyErr_ExceptionMatches(PyExc_Exception) == 0) {
        return read;
    }
    PyObject* type = nullptr;
    PyObject* cause = nullptr;
    PyObject* traceback = nullptr;
    // Takes the exception out of the thread state, so that the calls below run with none pending.
    // Normalizing then makes cause an instance, which both str() and __cause__ need.
    PyErr_Fetch(&type, &cause, &traceback);
    PyErr_NormalizeException(&type, &cause, &traceback);
    if (traceback != nullptr) {
        // The fetched traceback is separate from the instance; unless attached, the chained report
        // would not show where kind failed.
        PyException_SetTraceback(cause, traceback);
    }
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    // Not every callable has a __name__: a functools.partial object has none, and the message then
    // says "the reader". For a function parse raising ValueError("bad") it ends in ", refused by
    // parse: bad".
    PyObject* const kindName = PyObject_GetAttrString(kind, "__name__");
    const std::string message = nkKivo::describeText(source.tagName, source.attrName, source.text) +
                                ", refused by " + StrOf(kindName, "the reader") + ": " +
                                StrOf(cause, "");
    Py_XDECREF(kindName);
    return RaiseWithCause(NewConversionError(message, source), cause);
}

// `source.text` read as `kind`.
PyObject* ReadAs(const Source& source, PyObject* kind) {
    // The built-in types are matched by identity, so a subclass of int, such as an IntEnum, is not
    // read by the number rules but called with the str.
    if (kind == reinterpret_cast<PyObject*>(&PyUnicode_Type)) {
        return ToStr(source.text);
    }
    if (kind == reinterpret_cast<PyObject*>(&PyBytes_Type)) {
        return PyBytes_FromStringAndSize(source.text.data(),
                                         static_cast<Py_ssize_t>(source.text.size()));
    }
    if (kind == reinterpret_cast<PyObject*>(&PyBool_Type)) {
        return ReadNumber<bool>(source, [](bool value) { return PyBool_FromLong(value); });
    }
    if (kind == reinterpret_cast<PyObject*>(&PyLong_Type)) {
        return ReadNumber<long long>(source,
                                     [](long long value) { return PyLong_FromLongLong(value); });
    }
    if (kind == reinterpret_cast<PyObject*>(&PyFloat_Type)) {
        return ReadNumber<double>(source, [](double value) { return PyFloat_FromDouble(value); });
    }
    if (PyCallable_Check(kind) == 0) {
        PyErr_Format(PyExc_TypeError, "kind must be a type or a callable, not %.100s",
                     Py_TYPE(kind)->tp_name);
        return nullptr;
    }
    return ReadByCallable(source, kind);
}

// The parsed default is a borrowed reference, while a method must return one of its own.
PyObject* Default(PyObject* fallback) {
    Py_INCREF(fallback);
    return fallback;
}

} // namespace

PyObject* AttrAs(PyObject* self, PyObject* args, PyObject* keywords) {
    static const char* const kKeywords[] = {"name", "kind", "default", nullptr};
    PyObject* name = nullptr;
    PyObject* kind = nullptr;
    PyObject* fallback = Py_None;
    if (PyArg_ParseTupleAndKeywords(args, keywords, "OO|O:attr_as", const_cast<char**>(kKeywords),
                                    &name, &kind, &fallback) == 0) {
        return nullptr;
    }
    KivoTagHandle const handle = LiveHandle(self);
    Text wanted;
    if (handle == nullptr || !wanted.Read(name, "name")) {
        return nullptr;
    }
    const char* const text = nkGetKivoTagAttr(handle, wanted.c_str());
    // Only null selects the default here: an empty text goes on to ReadAs, whereas ValueAs and
    // SubValue give the default for an empty one.
    if (text == nullptr) {
        return Default(fallback);
    }
    // The attribute name is a view into wanted, which therefore has to live until ReadAs returns.
    return ReadAs({handle, nkGetKivoTagName(handle), wanted.view(), text}, kind);
}

PyObject* ValueAs(PyObject* self, PyObject* args, PyObject* keywords) {
    static const char* const kKeywords[] = {"kind", "default", nullptr};
    PyObject* kind = nullptr;
    PyObject* fallback = Py_None;
    if (PyArg_ParseTupleAndKeywords(args, keywords, "O|O:value_as", const_cast<char**>(kKeywords),
                                    &kind, &fallback) == 0) {
        return nullptr;
    }
    KivoTagHandle const handle = LiveHandle(self);
    if (handle == nullptr) {
        return nullptr;
    }
    const std::string_view text = nkGetKivoTagValue(handle);
    if (text.empty()) {
        return Default(fallback);
    }
    return ReadAs({handle, nkGetKivoTagName(handle), std::nullopt, text}, kind);
}

PyObject* SubValue(PyObject* self, PyObject* args, PyObject* keywords) {
    static const char* const kKeywords[] = {"name", "kind", "default", nullptr};
    PyObject* name = nullptr;
    PyObject* kind = Py_None;
    PyObject* fallback = Py_None;
    if (PyArg_ParseTupleAndKeywords(args, keywords, "O|OO:sub_value", const_cast<char**>(kKeywords),
                                    &name, &kind, &fallback) == 0) {
        return nullptr;
    }
    // An explicit None counts as no kind, so a caller can pass a default by position and still
    // read str.
    if (kind == Py_None) {
        kind = reinterpret_cast<PyObject*>(&PyUnicode_Type);
    }
    KivoTagHandle const handle = LiveHandle(self);
    Text wanted;
    if (handle == nullptr || !wanted.Read(name, "name")) {
        return nullptr;
    }
    const nkKivo::Tag sub = nkKivo::Tag(handle).find(wanted.view());
    if (!sub || sub.value().empty()) {
        return Default(fallback);
    }
    // The source is the sub tag, not self, so an error carries the sub tag's name and place.
    return ReadAs({sub.handle(), sub.name(), std::nullopt, sub.value()}, kind);
}

PyObject* SetConversionErrorClass(PyObject* /*module*/, PyObject* errorClass) {
    return conversionErrorClass.Keep(errorClass);
}

} // namespace nkkivo_python
