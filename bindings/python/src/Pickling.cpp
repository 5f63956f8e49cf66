/*
 * Clones a tag, and turns a tag's subtree into a flat list of records and back. ReduceTag walks
 * the subtree and notes the depth with each tag; RebuildTag reads the records in the same order
 * and finds the parents from those depths, with a vector of open tags in place of recursion. Until
 * it is finished the new tree belongs to a PendingTree, so a bad record halfway frees what was
 * built.
 */
#include "Pickling.h"
#include "Text.h"
#include "Wrappers.h"

#include <nkKivo.hpp>

#include <new>
#include <vector>

namespace nkkivo_python {
namespace {

PyObject* BytesOf(std::string_view text) {
    return PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// One tag's record; null with an exception set.
PyObject* Record(const nkKivo::Tag& tag, std::size_t depth) {
    const int count = nkGetKivoTagAttrCount(tag.handle());
    PyObject* const attrs = PyTuple_New(static_cast<Py_ssize_t>(count) * 2);
    // A failed PyTuple_New skips the loop through its condition and is reported after it. With a
    // count of 2 the tuple has 4 slots: names in 0 and 2, values in 1 and 3.
    for (int i = 0; attrs != nullptr && i < count; ++i) {
        PyObject* const name = BytesOf(nkGetKivoTagAttrName(tag.handle(), i));
        PyObject* const value = BytesOf(nkGetKivoTagAttrValue(tag.handle(), i));
        // Stored before the null check: the tuple takes over both references, so one Py_DECREF
        // releases them, and a null slot does it no harm.
        PyTuple_SET_ITEM(attrs, Py_ssize_t{i} * 2, name);
        PyTuple_SET_ITEM(attrs, Py_ssize_t{i} * 2 + 1, value);
        if (name == nullptr || value == nullptr) {
            Py_DECREF(attrs);
            return nullptr;
        }
    }
    if (attrs == nullptr) {
        return nullptr;
    }
    // N hands the references over, so nothing is released here. A null from BytesOf makes the
    // build fail with its exception still set.
    return Py_BuildValue("(nNNN)", static_cast<Py_ssize_t>(depth), BytesOf(tag.name()),
                         BytesOf(tag.value()), attrs);
}

// Deletes the tree it holds unless released.
class PendingTree {
  public:
    PendingTree() = default;
    PendingTree(const PendingTree&) = delete;
    PendingTree& operator=(const PendingTree&) = delete;
    ~PendingTree() {
        if (top_ != nullptr) {
            nkDeleteKivoTag(top_);
        }
    }
    void Hold(KivoTagHandle top) noexcept { top_ = top; }
    KivoTagHandle Release() noexcept {
        KivoTagHandle const top = top_;
        top_ = nullptr;
        return top;
    }

  private:
    KivoTagHandle top_ = nullptr;
};

// A tag made from `record` (depth, name, value, attributes) into `stack`,
// the open tags from the top down; false with an exception set.
bool AddRecord(PyObject* record, std::vector<KivoTagHandle>& stack, PendingTree& tree) {
    Py_ssize_t depth = 0;
    const char* name = nullptr;
    const char* value = nullptr;
    PyObject* attrs = nullptr;
    if (!PyArg_ParseTuple(record, "nyyO!:a tag's record", &depth, &name, &value, &PyTuple_Type,
                          &attrs)) {
        return false;
    }
    const bool first = stack.empty();
    // With a and b open (size 2), depth 3 puts the tag under b, depth 2 puts it under a, and depth
    // 4 is refused because it would skip a level. Depth 1 is for the first record alone, as a tree
    // has one top. The even count lets the loop below read a value after each name.
    if ((first && depth != 1) ||
        (!first && (depth < 2 || static_cast<std::size_t>(depth) > stack.size() + 1)) ||
        PyTuple_GET_SIZE(attrs) % 2 != 0 || name[0] == '\0') {
        PyErr_SetString(PyExc_ValueError, "the records describe no tree of tags");
        return false;
    }
    KivoTagHandle const tag = nkCreateKivoTag(name);
    if (tag == nullptr) {
        PyErr_NoMemory();
        return false;
    }
    if (first) {
        tree.Hold(tag);
    } else {
        // Closes the tags deeper than the new one's parent: depth 2 leaves one entry, the top. The
        // check above keeps this from growing the vector.
        stack.resize(static_cast<std::size_t>(depth) - 1);
        KivoTagHandle const parent = stack.back();
        // Passing the present count adds the tag after its siblings, in the order of the records.
        // Until this succeeds the tag belongs to no tree and must be deleted by hand; from then on
        // the PendingTree covers it.
        if (nkAddKivoTagSubTag(parent, nkGetKivoTagSubTagCount(parent), tag) == nullptr) {
            nkDeleteKivoTag(tag);
            PyErr_NoMemory();
            return false;
        }
    }
    stack.push_back(tag);
    bool done = nkSetKivoTagValue(tag, value) != 0;
    for (Py_ssize_t i = 0; done && i < PyTuple_GET_SIZE(attrs); i += 2) {
        const char* const attrName = PyBytes_AsString(PyTuple_GET_ITEM(attrs, i));
        const char* const attrValue =
            attrName ? PyBytes_AsString(PyTuple_GET_ITEM(attrs, i + 1)) : nullptr;
        // PyBytes_AsString has set a TypeError for an object that is not bytes; returning at once
        // keeps PyErr_NoMemory from replacing it.
        if (attrValue == nullptr) {
            return false;
        }
        done = nkSetKivoTagAttr(tag, attrName, attrValue) != 0;
    }
    if (!done) {
        PyErr_NoMemory();
    }
    return done;
}

} // namespace

PyObject* CopyTag(PyObject* self, PyObject* /*unused*/) {
    KivoTagHandle const handle = LiveHandle(self);
    if (handle == nullptr) {
        return nullptr;
    }
    KivoTagHandle const copy = nkCloneKivoTag(handle);
    return copy == nullptr ? PyErr_NoMemory() : Take(copy);
}

PyObject* ReduceTag(PyObject* self, PyObject* /*unused*/) {
    KivoTagHandle const handle = LiveHandle(self);
    if (handle == nullptr) {
        return nullptr;
    }
    PyObject* records = PyList_New(0);
    try {
        for (const nkKivo::WalkStep step : nkKivo::Walk(nkKivo::Tag(handle))) {
            PyObject* const record = records ? Record(step.tag, step.depth) : nullptr;
            // The list takes a reference of its own, so the one held here is dropped either way. A
            // cleared list is the sign of failure for the code after the loop.
            if (record == nullptr || PyList_Append(records, record) < 0) {
                Py_XDECREF(record);
                Py_CLEAR(records);
                break;
            }
            Py_DECREF(record);
        }
    } catch (const std::bad_alloc&) {
        Py_CLEAR(records);
        PyErr_NoMemory();
    }
    if (records == nullptr) {
        return nullptr;
    }
    PyObject* const module = PyImport_ImportModule("nkkivo._nkkivo");
    PyObject* const rebuild = module ? PyObject_GetAttrString(module, "_rebuild") : nullptr;
    Py_XDECREF(module);
    if (rebuild == nullptr) {
        Py_DECREF(records);
        return nullptr;
    }
    return Py_BuildValue("(N(N))", rebuild, records);
}

PyObject* RebuildTag(PyObject* /*module*/, PyObject* records) {
    // AddRecord gets its records as borrowed references from this list, which is why it is
    // released after the loop.
    PyObject* const list = PySequence_Fast(records, "_rebuild() takes a list of records");
    if (list == nullptr) {
        return nullptr;
    }
    PendingTree tree;
    bool done = PySequence_Fast_GET_SIZE(list) > 0;
    if (!done) {
        PyErr_SetString(PyExc_ValueError, "the records describe no tree of tags");
    }
    try {
        std::vector<KivoTagHandle> stack;
        for (Py_ssize_t i = 0; done && i < PySequence_Fast_GET_SIZE(list); ++i) {
            done = AddRecord(PySequence_Fast_GET_ITEM(list, i), stack, tree);
        }
    } catch (const std::bad_alloc&) {
        done = false;
        PyErr_NoMemory();
    }
    Py_DECREF(list);
    // Release empties the PendingTree before Take gets the handle; when `done` is false its
    // destructor deletes the part already built.
    return done ? Take(tree.Release()) : nullptr;
}

} // namespace nkkivo_python
