/*
 * Reads one document in pieces and hands out its records as trees. RecordsNew sets the rule that
 * picks the records, _feed passes bytes to the C++ Records with the GIL released, and next() and
 * rest() both go through TakeTree, which gives a tree to Python as an owned tag. _feed returns a
 * refusal as a value and does not raise it. `busy` turns other calls away while a feed runs.
 */
#include "RecordsObject.h"
#include "BlankType.h"

#include "Errors.h"
#include "Wrappers.h"

#include <nkKivo.hpp>

#include <optional>
#include <string>

namespace nkkivo_python {
namespace {

struct RecordsObject {
    PyObject_HEAD
        // Null when it could not be made.
        nkKivo::Records* records;
    // True while a feed runs without the GIL.
    bool busy;
};

RecordsObject* AsRecords(PyObject* self) {
    return reinterpret_cast<RecordsObject*>(self);
}

// The records, or null with an exception set.
nkKivo::Records* Usable(RecordsObject* self) {
    if (self->busy) {
        PyErr_SetString(PyExc_RuntimeError, "another thread is feeding these records");
        return nullptr;
    }
    return self->records;
}

// _Records(depth, name): `depth` an int (0: none by depth), `name` str,
// bytes or None.
PyObject* RecordsNew(PyTypeObject* type, PyObject* args, PyObject*) {
    Py_ssize_t depth = 0;
    const char* name = nullptr;
    if (PyArg_ParseTuple(args, "nz:_Records", &depth, &name) == 0) {
        return nullptr;
    }
    // Tested before the cast to std::size_t below, where -1 would turn into a huge depth.
    if (depth < 0) {
        PyErr_SetString(PyExc_ValueError, "depth must not be negative");
        return nullptr;
    }
    PyObject* const self = type->tp_alloc(type, 0);
    if (self == nullptr) {
        return nullptr;
    }
    RecordsObject* const records = AsRecords(self);
    records->busy = false;
    nkKivo::RecordRule rule;
    rule.depth = static_cast<std::size_t>(depth);
    // None arrives as a null pointer and becomes the empty name.
    rule.name = name != nullptr ? name : "";
    const Outcome outcome = Caught([&] { records->records = new nkKivo::Records(rule); });
    if (!outcome) {
        // Py_DECREF runs RecordsDealloc, which deletes this pointer; null makes that do nothing.
        records->records = nullptr;
        Py_DECREF(self);
        return Raise(outcome);
    }
    return self;
}

// Trees already handed out were released from their C++ owner by TakeTree, so they outlive this
// object.
void RecordsDealloc(PyObject* self) {
    delete AsRecords(self)->records;
    Py_TYPE(self)->tp_free(self);
}

// _feed(piece, final): None, or the ParseError of a refusal (records that
// ended before it can still be taken).
PyObject* Feed(PyObject* self, PyObject* const* args, Py_ssize_t count) {
    if (count != 2) {
        PyErr_SetString(PyExc_TypeError, "_feed() takes the bytes and whether they are final");
        return nullptr;
    }
    nkKivo::Records* const records = Usable(AsRecords(self));
    const int isFinal = records != nullptr ? PyObject_IsTrue(args[1]) : -1;
    if (isFinal < 0) {
        return nullptr;
    }
    Py_buffer piece;
    if (PyObject_GetBuffer(args[0], &piece, PyBUF_SIMPLE) < 0) {
        return nullptr;
    }
    const std::string_view bytes(static_cast<const char*>(piece.buf),
                                 static_cast<std::size_t>(piece.len));
    std::optional<nkKivo::ParseError> error;
    // Set and cleared with the GIL held. In between, a second feed, a next() or a rest() from
    // another thread gets Usable's RuntimeError.
    AsRecords(self)->busy = true;
    Outcome outcome;
    Py_BEGIN_ALLOW_THREADS outcome = Caught([&] { error = records->feed(bytes, isFinal != 0); });
    Py_END_ALLOW_THREADS AsRecords(self)->busy = false;
    PyBuffer_Release(&piece);
    // Two failures are told apart here: one that was thrown is raised, while a refusal sits in
    // `error` and is returned as a ParseError object, which the caller has to tell from None.
    if (!outcome) {
        return Raise(outcome);
    }
    if (!error) {
        Py_RETURN_NONE;
    }
    // A kind other than Limit is reported as not well formed. The path is left empty, as the bytes
    // come without a file name.
    return NewParseError(error->reason(), error->line(), error->column(),
                         error->kind() == nkKivo::ParseError::Kind::Limit ? kLimit : kNotWellFormed,
                         std::string());
}

// `take` points to the member to call, next or rest, so that both share the busy check. An empty
// tree becomes None; otherwise release() gives up the handle for Take to wrap.
PyObject* TakeTree(PyObject* self, nkKivo::Tree (nkKivo::Records::*take)()) {
    nkKivo::Records* const records = Usable(AsRecords(self));
    if (records == nullptr) {
        return nullptr;
    }
    nkKivo::Tree tree = (records->*take)();
    if (!tree) {
        Py_RETURN_NONE;
    }
    return Take(tree.release());
}

PyObject* Next(PyObject* self, PyObject*) {
    return TakeTree(self, &nkKivo::Records::next);
}

PyObject* Rest(PyObject* self, PyObject*) {
    return TakeTree(self, &nkKivo::Records::rest);
}

PyMethodDef kMethods[] = {
    {"_feed", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Feed)), METH_FASTCALL,
     "_feed($self, piece, final, /)\n--\n\n"
     "Reads the next piece; None, or the ParseError of a refusal."},
    {"next", Next, METH_NOARGS,
     "next($self, /)\n--\n\nThe next record that has ended, an owned top tag, or None."},
    {"rest", Rest, METH_NOARGS,
     "rest($self, /)\n--\n\n"
     "Once the document has ended: the document element without its records, or None."},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

// Without Py_TPFLAGS_BASETYPE Python code cannot derive from this type. The part of tp_doc before
// the dashes is what Python shows as the signature.
PyTypeObject RecordsType = [] {
    PyTypeObject type = BlankType();
    type.tp_name = "nkkivo._nkkivo._Records";
    type.tp_basicsize = sizeof(RecordsObject);
    type.tp_dealloc = RecordsDealloc;
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_doc = "_Records(depth, name, /)\n--\n\n"
                  "One document read record by record (see nkkivo.iterparse).";
    type.tp_methods = kMethods;
    type.tp_new = RecordsNew;
    return type;
}();

} // namespace nkkivo_python
