// Editing the Tag type's sub tags: each move finds, before the tree
// changes, everything that may fail, so a refused edit leaves it as it was.
#include "TagEditing.h"
#include "ParserObject.h"
#include "TagObject.h"
#include "Wrappers.h"

#include <nkKivo.hpp>

#include <vector>

namespace nkkivo_python {

PyObject* Detach(PyObject* self, PyObject* index) {
    KivoTagHandle const handle = LiveHandle(self);
    if (handle == nullptr) {
        return nullptr;
    }
    const int at = SubTagPosition(index, nkGetKivoTagSubTagCount(handle));
    if (at < 0) {
        return nullptr;
    }
    // Everything that may fail comes before the tag leaves its parent.
    PyObject* const detached = Wrap(nkGetKivoTagSubTag(handle, at, 0), self);
    std::vector<TagObject*> strays;
    if (detached == nullptr || !HoldersAbove(AsTag(detached), strays)) {
        Py_XDECREF(detached);
        return nullptr;
    }
    nkGetKivoTagSubTag(handle, at, 1);
    HoldAfterMove(AsTag(detached), nullptr, strays);
    return detached;
}

PyObject* Insert(PyObject* self, PyObject* const* args, Py_ssize_t count) {
    if (count != 2) {
        PyErr_SetString(PyExc_TypeError, "insert() takes an index and a tag");
        return nullptr;
    }
    PyObject* const moved = args[1];
    if (!IsTag(moved)) {
        PyErr_SetString(PyExc_TypeError, "insert() needs a Tag");
        return nullptr;
    }
    KivoTagHandle const handle = LiveHandle(self);
    KivoTagHandle const sub = handle ? LiveHandle(moved) : nullptr;
    if (sub == nullptr) {
        return nullptr;
    }
    if (IsParser(AsTag(moved)->holder)) {
        PyErr_SetString(PyExc_ValueError,
                        "take the tree from its parser before moving its top tag");
        return nullptr;
    }
    const Py_ssize_t at = PyNumber_AsSsize_t(args[0], PyExc_IndexError);
    if (at == -1 && PyErr_Occurred()) {
        return nullptr;
    }
    std::vector<TagObject*> strays;
    if (!HoldersAbove(AsTag(moved), strays)) {
        return nullptr;
    }
    const int subTags = nkGetKivoTagSubTagCount(handle);
    const Py_ssize_t position = at < 0 ? (at + subTags < 0 ? 0 : at + subTags) : at;
    const int index = position > subTags ? subTags : static_cast<int>(position);
    if (nkAddKivoTagSubTag(handle, index, sub) == nullptr) {
        // Both tags are live, so the refusal is a cycle or memory.
        const nkKivo::AddRefusal refusal =
            nkKivo::whyAddRefused(nkKivo::Tag(handle), nkKivo::Tag(sub));
        if (refusal == nkKivo::AddRefusal::UnderItself) {
            PyErr_SetString(PyExc_ValueError, nkKivo::describe(refusal));
            return nullptr;
        }
        return PyErr_NoMemory();
    }
    HoldAfterMove(AsTag(moved), self, strays);
    Py_INCREF(moved);
    return moved;
}

PyObject* Append(PyObject* self, PyObject* moved) {
    KivoTagHandle const handle = LiveHandle(self);
    if (handle == nullptr) {
        return nullptr;
    }
    PyObject* const end = PyLong_FromLong(nkGetKivoTagSubTagCount(handle));
    if (end == nullptr) {
        return nullptr;
    }
    PyObject* const args[] = {end, moved};
    PyObject* const added = Insert(self, args, 2);
    Py_DECREF(end);
    return added;
}

PyObject* Remove(PyObject* self, PyObject* removed) {
    if (!IsTag(removed)) {
        PyErr_SetString(PyExc_TypeError, "remove() needs a Tag");
        return nullptr;
    }
    KivoTagHandle const sub = LiveHandle(removed);
    KivoTagHandle const handle = sub ? LiveHandle(self) : nullptr;
    if (handle == nullptr) {
        return nullptr;
    }
    if (nkGetKivoTagParentTag(sub) != handle) {
        Py_RETURN_FALSE;
    }
    if (!ForgetSubtree(AsTag(removed), true)) {
        return nullptr;
    }
    return PyBool_FromLong(nkDelKivoTagSubTag(handle, sub));
}

PyObject* Clear(PyObject* self, PyObject*) {
    KivoTagHandle const handle = LiveHandle(self);
    if (handle == nullptr || !ForgetSubtree(AsTag(self), false)) {
        return nullptr;
    }
    nkClearKivoTagSubTag(handle);
    Py_RETURN_NONE;
}

PyObject* Clone(PyObject* self, PyObject*) {
    KivoTagHandle const handle = LiveHandle(self);
    if (handle == nullptr) {
        return nullptr;
    }
    KivoTagHandle const copy = nkCloneKivoTag(handle);
    return copy == nullptr ? PyErr_NoMemory() : Take(copy);
}

namespace {

// Destroys every tag of the list `doomed`, each a direct sub tag.
int RemoveAll(PyObject* self, PyObject* doomed) {
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(doomed); ++i) {
        PyObject* const removed = Remove(self, PyList_GET_ITEM(doomed, i));
        if (removed == nullptr) {
            return -1;
        }
        Py_DECREF(removed);
    }
    return 0;
}

// The position of the direct sub tag `sub` under `handle`, or -1.
int PositionOf(KivoTagHandle handle, KivoTagHandle sub) {
    const int count = nkGetKivoTagSubTagCount(handle);
    for (int i = 0; i < count; ++i) {
        if (nkGetKivoTagSubTag(handle, i, 0) == sub) {
            return i;
        }
    }
    return -1;
}

// Puts `tag` where the sub tag `old` stands and destroys `old`. A tag that
// is a sub tag already moves there, rather than staying where it is.
int Replace(PyObject* self, PyObject* old, PyObject* tag) {
    if (!IsTag(tag)) {
        PyErr_SetString(PyExc_TypeError, "only a Tag can stand among sub tags");
        return -1;
    }
    KivoTagHandle const handle = AsTag(self)->handle;
    KivoTagHandle const sub = LiveHandle(tag);
    if (sub == nullptr) {
        return -1;
    }
    if (nkGetKivoTagParentTag(sub) == handle) {
        PyObject* const at = PyLong_FromLong(PositionOf(handle, sub));
        PyObject* const detached = at ? Detach(self, at) : nullptr;
        Py_XDECREF(at);
        if (detached == nullptr) {
            return -1;
        }
        Py_DECREF(detached);
    }
    PyObject* const at = PyLong_FromLong(PositionOf(handle, AsTag(old)->handle));
    PyObject* const args[] = {at, tag};
    PyObject* const added = at ? Insert(self, args, 2) : nullptr;
    Py_XDECREF(at);
    if (added == nullptr) {
        return -1;
    }
    Py_DECREF(added);
    PyObject* const removed = Remove(self, old);
    Py_XDECREF(removed);
    return removed == nullptr ? -1 : 0;
}

} // namespace

// `del self[index]` (an index or a slice) destroys those sub tags;
// `self[index] = tag` puts `tag` in the place of the sub tag there, which is
// destroyed. Slices are not assigned to: insert() says where a tag goes.
int AssignItem(PyObject* self, PyObject* index, PyObject* value) {
    if (PySlice_Check(index) && value != nullptr) {
        PyErr_SetString(PyExc_TypeError,
                        "sub tags cannot be assigned to a slice: use insert() or append()");
        return -1;
    }
    PyObject* const found = SubTagItem(self, index);
    if (found == nullptr) {
        return -1;
    }
    int result = 0;
    if (PySlice_Check(index)) {
        result = RemoveAll(self, found);
    } else if (value == nullptr) {
        PyObject* const removed = Remove(self, found);
        result = removed == nullptr ? -1 : 0;
        Py_XDECREF(removed);
    } else if (value != found) {
        result = Replace(self, found, value);
    }
    Py_DECREF(found);
    return result;
}

} // namespace nkkivo_python
