// Writing a Tag and its subtree as XML, with the C++ layer's writer.
#include "TagWriting.h"
#include "Errors.h"
#include "Text.h"
#include "Wrappers.h"

#include <nkKivo.hpp>

#include <cstddef>
#include <string>

namespace nkkivo_python {
namespace {

// The tag written as XML by the C++ layer's writer, with the `indent` the
// call asks for; false with an exception set.
bool Written(PyObject* self, PyObject* args, PyObject* keywords, const char* format,
             std::string& written) {
    static const char* const kKeywords[] = {"indent", nullptr};
    Py_ssize_t indent = 0;
    if (PyArg_ParseTupleAndKeywords(args, keywords, format, const_cast<char**>(kKeywords),
                                    &indent) == 0) {
        return false;
    }
    if (indent < 0) {
        PyErr_SetString(PyExc_ValueError, "indent must not be negative");
        return false;
    }
    KivoTagHandle const handle = LiveHandle(self);
    if (handle == nullptr) {
        return false;
    }
    const nkKivo::WriteOptions options =
        nkKivo::WriteOptions::indentedBy(static_cast<std::size_t>(indent));
    const Outcome outcome = Caught([&] { written = nkKivo::toXml(nkKivo::Tag(handle), options); });
    if (!outcome) {
        Raise(outcome);
        return false;
    }
    return true;
}

} // namespace

PyObject* ToXmlBytes(PyObject* self, PyObject* args, PyObject* keywords) {
    std::string written;
    if (!Written(self, args, keywords, "|n:to_xml_bytes", written)) {
        return nullptr;
    }
    return PyBytes_FromStringAndSize(written.data(), static_cast<Py_ssize_t>(written.size()));
}

PyObject* ToXml(PyObject* self, PyObject* args, PyObject* keywords) {
    std::string written;
    return Written(self, args, keywords, "|n:to_xml", written) ? ToStr(written) : nullptr;
}

} // namespace nkkivo_python
