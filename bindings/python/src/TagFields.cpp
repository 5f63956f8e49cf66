// A tag's name, value and attributes as the Tag type reads and sets them,
// and the check of the names it is given.
#include "TagFields.h"
#include "Errors.h"
#include "Text.h"
#include "Wrappers.h"

#include <nkKivo.hpp>

#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace nkkivo_python {
namespace {

// The words given here appear only in the RuntimeError for a class not handed over: "the package
// did not set its attribute map class".
PackageClass attributeMapClass("attribute map");

// The attributes in order as (name, value) pairs, each string made by
// `convert`.
PyObject* Attributes(PyObject* self, PyObject* (*convert)(const char*)) {
    KivoTagHandle const handle = LiveHandle(self);
    if (handle == nullptr) {
        return nullptr;
    }
    const int count = nkGetKivoTagAttrCount(handle);
    PyObject* const list = PyList_New(count);
    // A new list's slots are null until filled, so a list filled only in part can still be dropped
    // when a later pair fails.
    for (int i = 0; list != nullptr && i < count; ++i) {
        // Each step runs only if the one before it succeeded, so a single test of `pair` catches a
        // failure of the three. The tuple takes its own references, which is why both strings are
        // released either way.
        PyObject* const name = convert(nkGetKivoTagAttrName(handle, i));
        PyObject* const value = name ? convert(nkGetKivoTagAttrValue(handle, i)) : nullptr;
        PyObject* const pair = value ? PyTuple_Pack(2, name, value) : nullptr;
        Py_XDECREF(name);
        Py_XDECREF(value);
        if (pair == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        // The list takes over the reference to `pair`, so it is not released here.
        PyList_SET_ITEM(list, i, pair);
    }
    return list;
}

// The value of the attribute `name`, made by `convert` (None when absent).
PyObject* AttrValue(PyObject* self, PyObject* name, PyObject* (*convert)(const char*)) {
    KivoTagHandle const handle = LiveHandle(self);
    Text bytes;
    if (handle == nullptr || !bytes.Read(name, "name")) {
        return nullptr;
    }
    return convert(nkGetKivoTagAttr(handle, bytes.c_str()));
}

// Sets the tag's `what` (its name or value) to `text` with `set`; a
// deletion is refused.
int Assign(PyObject* self, PyObject* text, const char* what,
           void (nkKivo::Tag::*set)(std::string_view) const) {
    // Python calls a setter with null for a deletion such as `del tag.name`.
    if (text == nullptr) {
        PyErr_Format(PyExc_AttributeError, "a tag's %s cannot be deleted", what);
        return -1;
    }
    KivoTagHandle const handle = LiveHandle(self);
    Text bytes;
    if (handle == nullptr || !bytes.Read(text, what)) {
        return -1;
    }
    const nkKivo::Tag tag(handle);
    // The setters of the C++ layer report failure by throwing, which Caught turns into an Outcome.
    // The GIL stays held, unlike during a parse, so no other Python thread can change the tree
    // meanwhile.
    const Outcome outcome = Caught([&] { (tag.*set)(bytes.view()); });
    // Raise returns null, but a setter reports failure by -1, so the comma drops the one for the
    // other.
    return outcome ? 0 : (Raise(outcome), -1);
}

} // namespace

bool CheckName(std::string_view name, const char* what) {
    std::optional<std::string> refusal;
    // checkName gives the text of a refusal, or nothing for a good name. Making that text may run
    // out of memory, so false comes with either MemoryError or ValueError set.
    try {
        refusal = nkKivo::checkName(name, what);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return false;
    }
    if (refusal) {
        RaiseValueError(*refusal);
        return false;
    }
    return true;
}

PyObject* GetNameBytes(PyObject* self, void*) {
    KivoTagHandle const handle = LiveHandle(self);
    return handle == nullptr ? nullptr : ToBytes(nkGetKivoTagName(handle));
}

PyObject* GetName(PyObject* self, void*) {
    KivoTagHandle const handle = LiveHandle(self);
    return handle == nullptr ? nullptr : ToStr(nkGetKivoTagName(handle));
}

PyObject* GetValueBytes(PyObject* self, void*) {
    KivoTagHandle const handle = LiveHandle(self);
    return handle == nullptr ? nullptr : ToBytes(nkGetKivoTagValue(handle));
}

PyObject* GetValue(PyObject* self, void*) {
    KivoTagHandle const handle = LiveHandle(self);
    return handle == nullptr ? nullptr : ToStr(nkGetKivoTagValue(handle));
}

int SetName(PyObject* self, PyObject* text, void*) {
    Text name;
    // The name is checked before the tag is touched, so a refused one leaves the old name
    // standing. A null `text`, a deletion, skips the check and is refused by Assign, which reads
    // the text once more for itself.
    if (text != nullptr && (!name.Read(text, "name") || !CheckName(name.view(), "tag"))) {
        return -1;
    }
    return Assign(self, text, "name", &nkKivo::Tag::setName);
}

int SetValue(PyObject* self, PyObject* text, void*) {
    // No name rules apply to a value, so it goes to Assign unchecked.
    return Assign(self, text, "value", &nkKivo::Tag::setValue);
}

PyObject* GetAttrsBytes(PyObject* self, void*) {
    return Attributes(self, ToBytes);
}

PyObject* GetAttrs(PyObject* self, void*) {
    return Attributes(self, ToStr);
}

PyObject* GetAttrib(PyObject* self, void*) {
    PyObject* const mapClass = attributeMapClass.Get();
    // The handle is fetched only to fail early on a tag that is no longer live; the map is given
    // the wrapper, not the handle. Each access makes a new call of the class.
    if (mapClass == nullptr || LiveHandle(self) == nullptr) {
        return nullptr;
    }
    return PyObject_CallOneArg(mapClass, self);
}

PyObject* AttrBytes(PyObject* self, PyObject* name) {
    return AttrValue(self, name, ToBytes);
}

PyObject* Attr(PyObject* self, PyObject* name) {
    return AttrValue(self, name, ToStr);
}

PyObject* SetAttr(PyObject* self, PyObject* const* args, Py_ssize_t count) {
    if (count != 2) {
        PyErr_SetString(PyExc_TypeError, "set_attr() takes a name and a value");
        return nullptr;
    }
    KivoTagHandle const handle = LiveHandle(self);
    Text name;
    Text value;
    // Both strings are read before the name is checked, so a value that cannot be read is reported
    // ahead of a bad name. Nothing is set until the whole chain has passed.
    if (handle == nullptr || !name.Read(args[0], "name") || !value.Read(args[1], "value") ||
        !CheckName(name.view(), "attribute")) {
        return nullptr;
    }
    const Outcome outcome = Caught([&] { nkKivo::Tag(handle).setAttr(name.view(), value.view()); });
    if (!outcome) {
        return Raise(outcome);
    }
    Py_RETURN_NONE;
}

PyObject* DelAttr(PyObject* self, PyObject* name) {
    KivoTagHandle const handle = LiveHandle(self);
    Text bytes;
    if (handle == nullptr || !bytes.Read(name, "name")) {
        return nullptr;
    }
    // The library's answer is returned as a bool, so the caller learns from it, not from an
    // exception, whether an attribute was deleted.
    return PyBool_FromLong(nkDelKivoTagAttr(handle, bytes.c_str()));
}

PyObject* ClearAttrs(PyObject* self, PyObject*) {
    KivoTagHandle const handle = LiveHandle(self);
    if (handle == nullptr) {
        return nullptr;
    }
    nkClearKivoTagAttr(handle);
    Py_RETURN_NONE;
}

PyObject* SetAttributeMapClass(PyObject* /*module*/, PyObject* mapClass) {
    return attributeMapClass.Keep(mapClass);
}

} // namespace nkkivo_python
