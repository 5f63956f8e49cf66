// A tag's name, value and attributes as the Tag type shows them: its
// properties, the attrib mapping, the methods that read and edit attributes
// one by one, and the check of the names it is given.
#ifndef NKKIVO_PYTHON_TAG_FIELDS_H
#define NKKIVO_PYTHON_TAG_FIELDS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string_view>

namespace nkkivo_python {

// True when `name` is an XML name, as the writer requires of the `what`
// ("tag" or "attribute") names it writes; else false with ValueError set.
bool CheckName(std::string_view name, const char* what);

// Tag.name, Tag.name_bytes, Tag.value and Tag.value_bytes: read as str or
// bytes, set from either (`text` null for a deletion, which is refused).
PyObject* GetName(PyObject* self, void* unused);
PyObject* GetNameBytes(PyObject* self, void* unused);
PyObject* GetValue(PyObject* self, void* unused);
PyObject* GetValueBytes(PyObject* self, void* unused);
int SetName(PyObject* self, PyObject* text, void* unused);
int SetValue(PyObject* self, PyObject* text, void* unused);

// Tag.attrs and Tag.attrs_bytes: the (name, value) pairs in order.
PyObject* GetAttrs(PyObject* self, void* unused);
PyObject* GetAttrsBytes(PyObject* self, void* unused);

// Tag.attrib: an instance of the package's attribute map class.
PyObject* GetAttrib(PyObject* self, void* unused);

// Tag.attr(name) and Tag.attr_bytes(name): the value, or None.
PyObject* Attr(PyObject* self, PyObject* name);
PyObject* AttrBytes(PyObject* self, PyObject* name);

// Tag.set_attr(name, value), Tag.del_attr(name), Tag.clear_attrs().
PyObject* SetAttr(PyObject* self, PyObject* const* args, Py_ssize_t count);
PyObject* DelAttr(PyObject* self, PyObject* name);
PyObject* ClearAttrs(PyObject* self, PyObject* unused);

// Sets the class whose instance, made with a Tag, Tag.attrib gives.
PyObject* SetAttributeMapClass(PyObject* module, PyObject* mapClass);

} // namespace nkkivo_python

#endif // NKKIVO_PYTHON_TAG_FIELDS_H
