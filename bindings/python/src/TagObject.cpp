// The Tag type: a wrapper of one tag, its slots, its lifetime, and the
// tables that gather the methods the other Tag*.cpp files hold.
#include "TagObject.h"
#include "BlankType.h"
#include "Errors.h"
#include "Pickling.h"
#include "Places.h"
#include "TagEditing.h"
#include "TagFields.h"
#include "TagSearch.h"
#include "TagWriting.h"
#include "Text.h"
#include "TypedReads.h"
#include "Walk.h"
#include "Wrappers.h"

#include <nkKivo.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace nkkivo_python {
namespace {

// Tears a wrapper down in a fixed order: weak references, its entry among the known wrappers, the
// tree when it owns one, its own memory, and last the holder. A wrapper whose tag was already
// closed or destroyed has a null handle and skips the middle steps, so a tree freed by Close() is
// not freed again here.
void TagDealloc(PyObject* self) {
    TagObject* const tag = AsTag(self);
    // Weak references are cleared while the object is still whole, because their callbacks may run
    // Python code at this point.
    if (tag->weakrefs != nullptr) {
        PyObject_ClearWeakRefs(self);
    }
    if (tag->handle != nullptr) {
        // The wrapper is forgotten before its tree goes, so no lookup by address can find a
        // wrapper that is being freed. tag->handle must still be set afterwards, as DeleteTree()
        // reads it next.
        ForgetWrapper(tag);
        // An owner is only freed once no wrapper of its tree is alive, since
        // each of them holds it through its chain of holders.
        if (tag->owned) {
            DeleteTree(tag->handle);
        }
    }
    // Read out now because FreeWrapper() ends the life of `tag`. The holder is let go last: it
    // keeps the tree of a held tag alive, and dropping it may free the owner and the tree with it,
    // which must not happen while this wrapper still refers to a tag there.
    PyObject* const holder = tag->holder;
    FreeWrapper(tag);
    ReleaseHolder(holder);
}

// Reads the handle directly instead of through LiveHandle(), so that the repr of a closed tag is a
// fixed text and not an exception. For a live one, %R quotes and escapes the name: an owned tag
// named item shows as <nkkivo.Tag 'item' owned>.
PyObject* TagRepr(PyObject* self) {
    const TagObject* const tag = AsTag(self);
    if (tag->handle == nullptr) {
        return PyUnicode_FromString("<nkkivo.Tag closed>");
    }
    PyObject* const name = ToStr(nkGetKivoTagName(tag->handle));
    if (name == nullptr) {
        return nullptr;
    }
    PyObject* const text =
        PyUnicode_FromFormat("<nkkivo.Tag %R %s>", name, tag->owned ? "owned" : "held");
    // The formatted text holds its own copy of the name, so this reference is dropped whether or
    // not the formatting succeeded; `text` is null with the exception set if it failed.
    Py_DECREF(name);
    return text;
}

PyObject* GetOwned(PyObject* self, void*) {
    return PyBool_FromLong(AsTag(self)->owned);
}

// A null handle is the one mark of a closed tag; every method that needs the tag tests for it,
// mostly through LiveHandle().
PyObject* GetClosed(PyObject* self, void*) {
    return PyBool_FromLong(AsTag(self)->handle == nullptr);
}

// Like owned and closed, this answers for a closed tag too, with None, where name or parent would
// raise.
PyObject* GetHandle(PyObject* self, void*) {
    KivoTagHandle const handle = AsTag(self)->handle;
    if (handle == nullptr) {
        Py_RETURN_NONE;
    }
    return PyLong_FromVoidPtr(handle);
}

// Acts only for an owner with a live handle. On a held tag, or when called a second time, it
// returns None and changes nothing, which lets Exit() call it without any check.
PyObject* Close(PyObject* self, PyObject*) {
    TagObject* const tag = AsTag(self);
    if (!tag->owned || tag->handle == nullptr) {
        Py_RETURN_NONE;
    }
    // Copied first because the address is needed after ForgetSubtree(), which cuts the wrappers
    // off from their tags.
    KivoTagHandle const handle = tag->handle;
    // The wrappers of the whole subtree are dealt with before the memory goes, or those still held
    // by Python code would point at freed tags. If this fails, the exception is passed on and the
    // tree is not deleted.
    if (!ForgetSubtree(tag, true)) {
        return nullptr;
    }
    DeleteTree(handle);
    Py_RETURN_NONE;
}

// Hands back the same wrapper as a new reference, so `with tag as t` binds t to tag itself. A
// closed tag is not refused here.
PyObject* Enter(PyObject* self, PyObject*) {
    Py_INCREF(self);
    return self;
}

// Ignores the exception details that the with statement passes. Close() gives None, which is
// false, so an exception raised in the body goes on to the caller. On a held tag, leaving the
// block frees nothing.
PyObject* Exit(PyObject* self, PyObject*) {
    return Close(self, nullptr);
}

// A null from LiveHandle() means the tag is closed and the exception is already set, so it is just
// passed on; a live tag without a known place is not an error and gives None.
PyObject* GetPlace(PyObject* self, void*) {
    KivoTagHandle const handle = LiveHandle(self);
    return handle == nullptr ? nullptr : PlaceOf(handle);
}

PyObject* GetParent(PyObject* self, void*) {
    return LiveHandle(self) == nullptr ? nullptr : WrapParent(AsTag(self));
}

// Fills the length slot of both kSequence and kMapping. There -1 tells CPython that an exception
// is set, so it cannot be mistaken for a count.
Py_ssize_t Length(PyObject* self) {
    KivoTagHandle const handle = LiveHandle(self);
    return handle == nullptr ? -1 : nkGetKivoTagSubTagCount(handle);
}

// The wrappers of the sub tags the slice `slice` takes, as a list.
PyObject* Sliced(PyObject* self, KivoTagHandle handle, PyObject* slice) {
    Py_ssize_t start = 0;
    Py_ssize_t stop = 0;
    Py_ssize_t step = 0;
    // Fills in the defaults for omitted parts, and fails with an exception set for a zero step or
    // a bound that is not an integer.
    if (PySlice_Unpack(slice, &start, &stop, &step) < 0) {
        return nullptr;
    }
    // Clips the bounds to the sub tags there are and returns how many are taken. With 5 sub tags,
    // [::-2] becomes start 4, stop -1 and length 3, so the loop visits 4, 2 and 0; [3:100] is cut
    // to 3 and 4. An empty result gives an empty list, not an error.
    const Py_ssize_t length =
        PySlice_AdjustIndices(nkGetKivoTagSubTagCount(handle), &start, &stop, step);
    // Room for all the wrappers is made at once, before the list exists, so a failure here has
    // nothing to release.
    if (!ReserveWrappers(static_cast<std::size_t>(length))) {
        return nullptr;
    }
    PyObject* const list = PyList_New(length);
    // A failed PyList_New() skips the loop and null is returned with its exception set.
    for (Py_ssize_t i = 0, at = start; list != nullptr && i < length; ++i, at += step) {
        // Each `at` the loop uses lies between 0 and the count less one after the clipping, and
        // the count is an int, so the cast loses nothing.
        PyObject* const sub = Wrap(nkGetKivoTagSubTag(handle, static_cast<int>(at), 0), self);
        if (sub == nullptr) {
            // Slots not yet filled are null, which the list's deallocation accepts; the wrappers
            // already stored are released with it.
            Py_DECREF(list);
            return nullptr;
        }
        // The list takes over the reference to `sub`, so it is not released here.
        PyList_SET_ITEM(list, i, sub);
    }
    return list;
}

// `tag in self`: a Tag is in when it is a direct sub tag; a name (str or
// bytes) when a direct sub tag has it.
int Contains(PyObject* self, PyObject* item) {
    KivoTagHandle const handle = LiveHandle(self);
    if (handle == nullptr) {
        return -1;
    }
    if (IsTag(item)) {
        KivoTagHandle const sub = AsTag(item)->handle;
        // Comparing the parent avoids a scan of the sub tags and leaves out tags further down. A
        // closed tag has no handle and is simply not in, while a closed `self` raises above.
        return sub != nullptr && nkGetKivoTagParentTag(sub) == handle ? 1 : 0;
    }
    Text name;
    // Anything that is neither a Tag nor readable as a name raises instead of answering False.
    if (!name.Read(item, "name")) {
        return -1;
    }
    return nkKivo::Tag(handle).find(name.view()) ? 1 : 0;
}

// Without this slot Python would take the truth of a tag from Length(), and a tag with no sub tags
// would count as false. `if tag.find("a"):` would then treat a leaf that was found like None.
int AlwaysTrue(PyObject*) {
    return 1;
}

// Goes over the direct sub tags only; walk() is the way to those further down.
PyObject* Iterate(PyObject* self) {
    return LiveHandle(self) == nullptr ? nullptr : NewSubTagIterator(self);
}

// The C++ layer's functions on one tag, each exposed in a few lines: read
// the handle with LiveHandle(), call the layer inside Caught(), wrap what comes
// back (Wrap() for a tag of this tree, Take() for a new tree), and add a
// line to kMethods.

PyMethodDef kMethods[] = {
    {"close", Close, METH_NOARGS,
     "close($self, /)\n--\n\n"
     "Frees the tree when this wrapper owns it; otherwise does nothing (the tag belongs to its "
     "parent or its parser)."},
    {"__enter__", Enter, METH_NOARGS, nullptr},
    {"__exit__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Exit)), METH_VARARGS,
     nullptr},
    {"attr_bytes", AttrBytes, METH_O,
     "attr_bytes($self, name, /)\n--\n\n"
     "Returns the value of attribute `name` as bytes, or None."},
    {"attr", Attr, METH_O,
     "attr($self, name, /)\n--\n\n"
     "Returns the value of attribute `name` as str, or None."},
    {"set_attr", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(SetAttr)),
     METH_FASTCALL,
     "set_attr($self, name, value, /)\n--\n\n"
     "Sets attribute `name`: an existing one keeps its place, a new one goes last."},
    {"del_attr", DelAttr, METH_O,
     "del_attr($self, name, /)\n--\n\n"
     "Removes attribute `name`; returns False when there was none."},
    {"clear_attrs", ClearAttrs, METH_NOARGS,
     "clear_attrs($self, /)\n--\n\n"
     "Removes every attribute."},
    {"detach", Detach, METH_O,
     "detach($self, index, /)\n--\n\n"
     "Removes the sub tag at `index` and returns it, now owned by the host."},
    {"insert", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Insert)), METH_FASTCALL,
     "insert($self, index, tag, /)\n--\n\n"
     "Puts `tag` (with its subtree) under this tag before position `index`, as list.insert "
     "does. A tag under another parent moves; a tag the host owned now belongs to this tree. "
     "Returns `tag`.\n\nRaises ValueError when `tag` is this tag or one of its ancestors, or the "
     "top of a tree still held by a parser."},
    {"append", Append, METH_O,
     "append($self, tag, /)\n--\n\n"
     "Puts `tag` last under this tag; see insert()."},
    {"remove", Remove, METH_O,
     "remove($self, tag, /)\n--\n\n"
     "Destroys the direct sub tag `tag` with its subtree; returns False (nothing destroyed) when "
     "`tag` is not a direct sub tag."},
    {"clear", Clear, METH_NOARGS,
     "clear($self, /)\n--\n\n"
     "Destroys every sub tag."},
    {"clone", Clone, METH_NOARGS,
     "clone($self, /)\n--\n\n"
     "Returns an owned deep copy of this tag and its subtree."},
    {"__copy__", CopyTag, METH_NOARGS,
     "__copy__($self, /)\n--\n\n"
     "An owned clone: a tag's copy is always deep."},
    {"__deepcopy__", CopyTag, METH_O,
     "__deepcopy__($self, memo, /)\n--\n\n"
     "An owned clone."},
    {"__reduce__", ReduceTag, METH_NOARGS,
     "__reduce__($self, /)\n--\n\n"
     "Pickles the tag and its subtree; it unpickles as an owned tree."},
    {"attr_as", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(AttrAs)),
     METH_VARARGS | METH_KEYWORDS,
     "attr_as($self, name, kind, default=None)\n--\n\n"
     "Returns attribute `name` read as `kind`, or `default` when there is no such attribute. "
     "int, float and bool read as the C++ layer does (the whole text, no white space; int "
     "within a 64-bit integer; bool: true, false, 1 or 0); str and bytes give the text; any "
     "other callable is called with the text. Raises ConversionError naming the tag, the "
     "attribute and the text when it does not convert."},
    {"value_as", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(ValueAs)),
     METH_VARARGS | METH_KEYWORDS,
     "value_as($self, kind, default=None)\n--\n\n"
     "Returns the value read as `kind` (see attr_as()), or `default` when it is empty."},
    {"sub_value", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(SubValue)),
     METH_VARARGS | METH_KEYWORDS,
     "sub_value($self, name, kind=None, default=None)\n--\n\n"
     "Returns the value of the first sub tag named `name` read as `kind` (see attr_as(); "
     "None reads str), or "
     "`default` when there is no such sub tag or its value is empty."},
    {"walk", WalkTags, METH_NOARGS,
     "walk($self, /)\n--\n\n"
     "Yields this tag, then every tag below it, depth first: each tag before its sub tags, sub "
     "tags in order. The walk keeps its own stack, so any depth works. Names, values and "
     "attributes may be edited during the walk; adding, moving or removing tags may not."},
    {"find", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Find)),
     METH_VARARGS | METH_KEYWORDS,
     "find($self, name, *, deep=False)\n--\n\n"
     "Returns the first sub tag named `name` (str or bytes, compared byte for byte), or None. "
     "With `deep`, looks at every tag below this one in walk() order."},
    {"find_all", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(FindAll)),
     METH_VARARGS | METH_KEYWORDS,
     "find_all($self, name, *, deep=False)\n--\n\n"
     "Returns the list of sub tags named `name`, in order; `deep` as for find()."},
    {"select", Select, METH_O,
     "select($self, path, /)\n--\n\n"
     "Returns the list of tags `path` (str or bytes) selects from this tag, in document order, "
     "each once: a/b, *, . and .., //name at any depth, [@k] and [@k='v'], and a leading / or "
     "// for the whole tree (docs/cxx-guide.md gives the grammar). A malformed path raises "
     "ValueError saying at which offset and what was expected there."},
    {"select_first", SelectFirst, METH_O,
     "select_first($self, path, /)\n--\n\n"
     "Returns the first tag select(path) gives, or None; a malformed path as for select()."},
    {"to_xml_bytes", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(ToXmlBytes)),
     METH_VARARGS | METH_KEYWORDS,
     "to_xml_bytes($self, indent=0)\n--\n\n"
     "Returns this tag and its subtree as XML, as UTF-8 bytes: the C++ layer's writer. Compact "
     "unless `indent` asks for that many spaces per level: a tag whose content is sub tags alone "
     "then puts each on a line of its own, and a tag with a value is written compact with all "
     "below it, so no value changes. Raises ValueError, naming the tag or attribute, for what "
     "XML cannot express, and for a negative indent."},
    {"to_xml", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(ToXml)),
     METH_VARARGS | METH_KEYWORDS,
     "to_xml($self, indent=0)\n--\n\n"
     "Returns to_xml_bytes(indent) as str (bytes that are not UTF-8 kept as surrogate "
     "escapes)."},
    {nullptr, nullptr, 0, nullptr},
};

// An entry with a null setter is read-only, and assigning to it raises AttributeError. The str and
// bytes forms of name and of value share one setter, since it takes either type. CPython reads the
// table up to the entry of nulls, so new properties go before it.
PyGetSetDef kProperties[] = {
    {"place", GetPlace, nullptr,
     "Where the tag's start tag stands in the text it was parsed from, as a Place (line, "
     "column, byte_offset, path), when its tree was parsed with places=True; None for a tag "
     "created, cloned or moved in later, or once the tree's top tag is gone.",
     nullptr},
    {"owned", GetOwned, nullptr, "True when this wrapper owns the tag's tree and will free it.",
     nullptr},
    {"closed", GetClosed, nullptr, "True once the tag was destroyed (or this owner closed).",
     nullptr},
    {"_handle", GetHandle, nullptr, "The tag's address, for tests; None once closed.", nullptr},
    {"name_bytes", GetNameBytes, SetName, "The name as bytes (set: str or bytes).", nullptr},
    {"name", GetName, SetName, "The name as str (set: str or bytes).", nullptr},
    {"value_bytes", GetValueBytes, SetValue, "The value as bytes (set: str or bytes).", nullptr},
    {"value", GetValue, SetValue, "The value as str (set: str or bytes).", nullptr},
    {"attrs_bytes", GetAttrsBytes, nullptr,
     "The attributes in order, as a list of (name, value) bytes pairs.", nullptr},
    {"attrs", GetAttrs, nullptr, "The attributes in order, as a list of (name, value) str pairs.",
     nullptr},
    {"attrib", GetAttrib, nullptr,
     "The attributes as a mapping of str names to str values, in document order, through which "
     "they may be read and edited.",
     nullptr},
    {"parent", GetParent, nullptr, "The parent tag, or None for a top tag.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Filled by position: Length is the first slot and Contains the eighth. The item slots stay null
// on purpose of indexing: tag[i] then goes through kMapping, which receives the index object
// itself and so can serve slices as well as integers.
PySequenceMethods kSequence = {Length,  nullptr, nullptr,  nullptr, nullptr,
                               nullptr, nullptr, Contains, nullptr, nullptr};

// The third slot serves both `tag[i] = x` and `del tag[i]`; CPython calls it with a null value for
// a deletion.
PyMappingMethods kMapping = {Length, SubTagItem, AssignItem};

// Starts from all null slots and sets just the truth test, so tags support no arithmetic.
PyNumberMethods kNumber = [] {
    PyNumberMethods number{};
    number.nb_bool = AlwaysTrue;
    return number;
}();

} // namespace

// With 5 sub tags, -1 gives 4 and -5 gives 0, while -6 and 5 raise IndexError; with none, every
// index is refused. An integer too large for Py_ssize_t also raises IndexError, because that is
// the exception named in the conversion, but an object that is no integer raises TypeError.
int SubTagPosition(PyObject* index, int count) {
    const Py_ssize_t at = PyNumber_AsSsize_t(index, PyExc_IndexError);
    // -1 is also a valid index, the last sub tag, so only a pending exception tells a failed
    // conversion from it.
    if (at == -1 && PyErr_Occurred()) {
        return -1;
    }
    const Py_ssize_t position = at < 0 ? at + count : at;
    if (position < 0 || position >= count) {
        PyErr_SetString(PyExc_IndexError, "sub tag index out of range");
        return -1;
    }
    // The position is below `count`, itself an int, so the cast cannot cut it.
    return static_cast<int>(position);
}

// Slices are told apart first, since SubTagPosition() takes integers only. `self` goes along to
// Wrap() as the wrapper through which the sub tag's wrapper keeps the tree alive.
PyObject* SubTagItem(PyObject* self, PyObject* index) {
    KivoTagHandle const handle = LiveHandle(self);
    if (handle == nullptr) {
        return nullptr;
    }
    if (PySlice_Check(index)) {
        return Sliced(self, handle, index);
    }
    const int at = SubTagPosition(index, nkGetKivoTagSubTagCount(handle));
    return at < 0 ? nullptr : Wrap(nkGetKivoTagSubTag(handle, at, 0), self);
}

// Ties the tables above to the type that CPython sees. The slots have to agree with each other:
// the size and the weak reference offset describe TagObject, and TagDealloc clears the references
// kept at that offset.
PyTypeObject TagType = [] {
    PyTypeObject type = BlankType();
    type.tp_name = "nkkivo.Tag";
    type.tp_basicsize = sizeof(TagObject);
    type.tp_dealloc = TagDealloc;
    type.tp_repr = TagRepr;
    type.tp_as_sequence = &kSequence;
    type.tp_as_mapping = &kMapping;
    type.tp_as_number = &kNumber;
    // The default flags alone mean that Python code cannot subclass Tag and that its wrappers take
    // no part in the cyclic garbage collector; their lifetime rests on reference counts and the
    // chain of holders.
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_doc = "A tag of a tree: its name, value, attributes and sub tags.\n\n"
                  "Wrappers are unique per tag, so `a is b` tells whether two wrappers are the "
                  "same tag. Sub tags are indexed like a Python list.";
    type.tp_weaklistoffset = offsetof(TagObject, weakrefs);
    type.tp_iter = Iterate;
    type.tp_methods = kMethods;
    type.tp_getset = kProperties;
    return type;
}();

} // namespace nkkivo_python
