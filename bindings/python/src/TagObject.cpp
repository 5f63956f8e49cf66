// The Tag type: a wrapper of one tag, its properties and its methods.
#include "TagObject.h"
#include "BlankType.h"
#include "Errors.h"
#include "ParserObject.h"
#include "Pickling.h"
#include "Places.h"
#include "Text.h"
#include "TypedReads.h"
#include "Walk.h"
#include "Wrappers.h"

#include <nkKivo.hpp>

#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace nkkivo_python {
namespace {

// Gives Python an editable view of the library's tag tree: a wrapper carries a raw handle, and the
// functions here turn Python operations into library calls on it. The usual path is LiveHandle for
// the handle, Text for the arguments, then a library call whose result is converted or wrapped.
// Wrappers that do not own their tree keep it alive through a chain of holders. So calls that
// destroy tags run ForgetSubtree before the library frees anything, and calls that move a tag run
// HoldersAbove before the move and HoldAfterMove after it. The tables near the end expose these
// functions through TagType.
PackageClass attributeMapClass("attribute map");

// The cast is unchecked. Slot and method functions may use it on self, but an argument from Python
// has to pass IsTag first.
TagObject* AsTag(PyObject* self) {
    return reinterpret_cast<TagObject*>(self);
}

bool IsTag(PyObject* object) {
    return PyObject_TypeCheck(object, &TagType) != 0;
}

// Weak references are cleared while the object is still whole, and the wrapper is forgotten before
// its tree is deleted, so no lookup can find a wrapper of a freed tag. A null handle means the tag
// is already gone and there is nothing left to forget or delete.
void TagDealloc(PyObject* self) {
    TagObject* const tag = AsTag(self);
    if (tag->weakrefs != nullptr) {
        PyObject_ClearWeakRefs(self);
    }
    if (tag->handle != nullptr) {
        ForgetWrapper(tag);
        // An owner is only freed once no wrapper of its tree is alive, since
        // each of them holds it through its chain of holders.
        if (tag->owned) {
            DeleteTree(tag->handle);
        }
    }
    // The holder is read out before FreeWrapper ends the life of the object that stores it. It is
    // released last because that may drop the final reference to the holder and start the same
    // teardown one level up.
    PyObject* const holder = tag->holder;
    FreeWrapper(tag);
    ReleaseHolder(holder);
}

// Reads the handle field directly instead of going through LiveHandle, so that a closed tag can
// still be printed in a debugger or an error message. %R prints the repr of the name, which gives
// for example <nkkivo.Tag 'item' held>.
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
    Py_DECREF(name);
    return text;
}

// ---- lifetime

PyObject* GetOwned(PyObject* self, void*) {
    return PyBool_FromLong(AsTag(self)->owned);
}

// Like owned and _handle, this must answer for a tag that is already gone, so it looks at the
// field and raises nothing.
PyObject* GetClosed(PyObject* self, void*) {
    return PyBool_FromLong(AsTag(self)->handle == nullptr);
}

PyObject* GetHandle(PyObject* self, void*) {
    KivoTagHandle const handle = AsTag(self)->handle;
    if (handle == nullptr) {
        Py_RETURN_NONE;
    }
    return PyLong_FromVoidPtr(handle);
}

// Has an effect only on an owner that is still open, so a second call, or a call on a held tag,
// returns None and changes nothing.
PyObject* Close(PyObject* self, PyObject*) {
    TagObject* const tag = AsTag(self);
    if (!tag->owned || tag->handle == nullptr) {
        Py_RETURN_NONE;
    }
    // The handle is copied first because forgetting the subtree with true includes this wrapper,
    // which reads as closed afterwards. If ForgetSubtree fails, the tree has not been deleted and
    // the exception goes to the caller.
    KivoTagHandle const handle = tag->handle;
    if (!ForgetSubtree(tag, true)) {
        return nullptr;
    }
    DeleteTree(handle);
    Py_RETURN_NONE;
}

PyObject* Enter(PyObject* self, PyObject*) {
    Py_INCREF(self);
    return self;
}

// The exception details Python passes are ignored. The None that Close returns counts as false, so
// an exception raised inside the with block carries on after the tree is closed.
PyObject* Exit(PyObject* self, PyObject*) {
    return Close(self, nullptr);
}

// ---- name and value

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

// Shared by the name and value setters, with `set` choosing the member function of the C++ layer
// and `what` naming the property in messages. Python calls a setter with null text for `del
// tag.name`, which is refused here. The C++ call runs inside Caught so that an exception from it
// becomes an Outcome, and then a Python error, instead of unwinding through the interpreter's C
// frames.
int Assign(PyObject* self, PyObject* text, const char* what,
           void (nkKivo::Tag::*set)(std::string_view) const) {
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
    const Outcome outcome = Caught([&] { (tag.*set)(bytes.view()); });
    // The comma expression sets the Python exception and then yields -1, the failure result of a
    // setter.
    return outcome ? 0 : (Raise(outcome), -1);
}

// The name is checked before Assign touches the tag, so a refused name such as "1a" leaves the old
// one in place. Null text skips the check and goes on to Assign, which has the error for deletion.
int SetName(PyObject* self, PyObject* text, void*) {
    Text name;
    if (text != nullptr && (!name.Read(text, "name") || !CheckName(name.view(), "tag"))) {
        return -1;
    }
    return Assign(self, text, "name", &nkKivo::Tag::setName);
}

int SetValue(PyObject* self, PyObject* text, void*) {
    return Assign(self, text, "value", &nkKivo::Tag::setValue);
}

// ---- attributes

PyObject* Attributes(PyObject* self, PyObject* (*convert)(const char*)) {
    KivoTagHandle const handle = LiveHandle(self);
    if (handle == nullptr) {
        return nullptr;
    }
    const int count = nkGetKivoTagAttrCount(handle);
    PyObject* const list = PyList_New(count);
    for (int i = 0; list != nullptr && i < count; ++i) {
        PyObject* const name = convert(nkGetKivoTagAttrName(handle, i));
        // Each step runs only when the one before it succeeded, so the first failure leaves `pair`
        // null with its exception still set. PyTuple_Pack takes references of its own, which is
        // why name and value are released on success and failure alike.
        PyObject* const value = name ? convert(nkGetKivoTagAttrValue(handle, i)) : nullptr;
        PyObject* const pair = value ? PyTuple_Pack(2, name, value) : nullptr;
        Py_XDECREF(name);
        Py_XDECREF(value);
        if (pair == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        // The list takes over the reference to `pair`, so it is not released here. On the failure
        // path above, the slots not yet filled are null, which list deallocation accepts.
        PyList_SET_ITEM(list, i, pair);
    }
    return list;
}

PyObject* GetAttrsBytes(PyObject* self, void*) {
    return Attributes(self, ToBytes);
}

PyObject* GetAttrs(PyObject* self, void*) {
    return Attributes(self, ToStr);
}

PyObject* GetPlace(PyObject* self, void*) {
    KivoTagHandle const handle = LiveHandle(self);
    return handle == nullptr ? nullptr : PlaceOf(handle);
}

// The mapping class is not defined here: it has to be registered through SetAttributeMapClass
// before this property can work. The mapping is built around the wrapper itself, so it works
// through the tag and is not given a list of attributes.
PyObject* GetAttrib(PyObject* self, void*) {
    PyObject* const mapClass = attributeMapClass.Get();
    if (mapClass == nullptr || LiveHandle(self) == nullptr) {
        return nullptr;
    }
    return PyObject_CallOneArg(mapClass, self);
}

// The library's answer goes straight to `convert`, with no test for a missing attribute: the null
// it gives then is what becomes None in Python. An attribute with an empty value gives empty text,
// so the two cases stay distinct.
PyObject* AttrValue(PyObject* self, PyObject* name, PyObject* (*convert)(const char*)) {
    KivoTagHandle const handle = LiveHandle(self);
    Text bytes;
    if (handle == nullptr || !bytes.Read(name, "name")) {
        return nullptr;
    }
    return convert(nkGetKivoTagAttr(handle, bytes.c_str()));
}

PyObject* AttrBytes(PyObject* self, PyObject* name) {
    return AttrValue(self, name, ToBytes);
}

PyObject* Attr(PyObject* self, PyObject* name) {
    return AttrValue(self, name, ToStr);
}

// METH_FASTCALL hands over a bare array and a count, so the number of arguments has to be checked
// before args[0] and args[1] are read.
PyObject* SetAttr(PyObject* self, PyObject* const* args, Py_ssize_t count) {
    if (count != 2) {
        PyErr_SetString(PyExc_TypeError, "set_attr() takes a name and a value");
        return nullptr;
    }
    KivoTagHandle const handle = LiveHandle(self);
    Text name;
    Text value;
    // Both texts are read and the name is checked before the tag is changed, so a bad value cannot
    // leave a half-made attribute. The tests stop at the first failure, which keeps its exception
    // from being replaced by a later one.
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
    // The library's result says whether there was an attribute to remove. A missing one is
    // reported as False and is not an error.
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

// ---- hierarchy

PyObject* GetParent(PyObject* self, void*) {
    return LiveHandle(self) == nullptr ? nullptr : WrapParent(AsTag(self));
}

// Serves both the sequence and the mapping table. -1 tells Python that an exception is set, so a
// closed tag raises on len() where an open one without sub tags gives 0.
Py_ssize_t Length(PyObject* self) {
    KivoTagHandle const handle = LiveHandle(self);
    return handle == nullptr ? -1 : nkGetKivoTagSubTagCount(handle);
}

// The position `index` (negative from the end) stands for among `count`,
// or -1 with IndexError set.
int Position(PyObject* index, int count) {
    const Py_ssize_t at = PyNumber_AsSsize_t(index, PyExc_IndexError);
    // -1 is both the error result and a valid index, so only a pending exception tells them apart.
    // An integer too large for Py_ssize_t raises IndexError here and is not clipped.
    if (at == -1 && PyErr_Occurred()) {
        return -1;
    }
    // With 5 sub tags, -2 becomes 3 and is accepted, while -6 becomes -1 and is refused, as is 5.
    // With none, every index is refused. The accepted range lies below an int count, so the cast
    // to int loses nothing.
    const Py_ssize_t position = at < 0 ? at + count : at;
    if (position < 0 || position >= count) {
        PyErr_SetString(PyExc_IndexError, "sub tag index out of range");
        return -1;
    }
    return static_cast<int>(position);
}

// The wrappers of the sub tags the slice `slice` takes, as a list.
PyObject* Sliced(PyObject* self, KivoTagHandle handle, PyObject* slice) {
    Py_ssize_t start = 0;
    Py_ssize_t stop = 0;
    Py_ssize_t step = 0;
    if (PySlice_Unpack(slice, &start, &stop, &step) < 0) {
        return nullptr;
    }
    // Clips start and stop to the real count and returns how many items the slice takes. For 5 sub
    // tags and [::-2], start is 4 and length 3, so the loop visits 4, 2 and 0. A step of zero was
    // already refused by PySlice_Unpack.
    const Py_ssize_t length =
        PySlice_AdjustIndices(nkGetKivoTagSubTagCount(handle), &start, &stop, step);
    if (!ReserveWrappers(static_cast<std::size_t>(length))) {
        return nullptr;
    }
    PyObject* const list = PyList_New(length);
    for (Py_ssize_t i = 0, at = start; list != nullptr && i < length; ++i, at += step) {
        // The last argument 0 leaves the sub tag where it stands, while Detach passes 1 to take it
        // out. The wrapper is given self as its holder, so the tree stays alive for as long as the
        // sub tag is referenced from Python.
        PyObject* const sub = Wrap(nkGetKivoTagSubTag(handle, static_cast<int>(at), 0), self);
        if (sub == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, i, sub);
    }
    return list;
}

// As a mapping slot this receives the subscript as written, with negative indexes not yet adjusted
// and slices still whole, and sorts out the two itself.
PyObject* GetItem(PyObject* self, PyObject* index) {
    KivoTagHandle const handle = LiveHandle(self);
    if (handle == nullptr) {
        return nullptr;
    }
    if (PySlice_Check(index)) {
        return Sliced(self, handle, index);
    }
    const int at = Position(index, nkGetKivoTagSubTagCount(handle));
    return at < 0 ? nullptr : Wrap(nkGetKivoTagSubTag(handle, at, 0), self);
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
        return sub != nullptr && nkGetKivoTagParentTag(sub) == handle ? 1 : 0;
    }
    Text name;
    if (!name.Read(item, "name")) {
        return -1;
    }
    return nkKivo::Tag(handle).find(name.view()) ? 1 : 0;
}

// Without this, Python would take the truth of a tag from its length, and a tag with no sub tags
// would count as false. Then `if tag.find("a"):` would miss a leaf that was found.
int AlwaysTrue(PyObject*) {
    return 1;
}

PyObject* Iterate(PyObject* self) {
    return LiveHandle(self) == nullptr ? nullptr : NewSubTagIterator(self);
}

PyObject* Detach(PyObject* self, PyObject* index) {
    KivoTagHandle const handle = LiveHandle(self);
    if (handle == nullptr) {
        return nullptr;
    }
    const int at = Position(index, nkGetKivoTagSubTagCount(handle));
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
    // The 1 takes the sub tag out of its parent and leaves it and its subtree alive. HoldAfterMove
    // then gets a null holder, since no tag stands above it any more: the returned wrapper becomes
    // the owner and frees the tree in its turn.
    nkGetKivoTagSubTag(handle, at, 1);
    HoldAfterMove(AsTag(detached), nullptr, strays);
    return detached;
}

// Also the engine behind Append and Replace. Everything that can be refused is tested before the
// library call, so a failed insert leaves both trees as they were.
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
    // The second handle is asked for only when the first is live, so one null test covers both and
    // the exception is that of the first tag found closed.
    KivoTagHandle const sub = handle ? LiveHandle(moved) : nullptr;
    if (sub == nullptr) {
        return nullptr;
    }
    // A top tag held by a parser still belongs to the parser. Moving it under another tag would
    // give its tree two owners, each of which would free it.
    if (IsParser(AsTag(moved)->holder)) {
        PyErr_SetString(PyExc_ValueError,
                        "take the tree from its parser before moving its top tag");
        return nullptr;
    }
    const Py_ssize_t at = PyNumber_AsSsize_t(args[0], PyExc_IndexError);
    if (at == -1 && PyErr_Occurred()) {
        return nullptr;
    }
    // Filled while the tag is still in its old tree, because the wrappers that need a new holder
    // after the move can no longer be told from the old structure once it has changed.
    std::vector<TagObject*> strays;
    if (!HoldersAbove(AsTag(moved), strays)) {
        return nullptr;
    }
    const int subTags = nkGetKivoTagSubTagCount(handle);
    // Out-of-range positions are clamped as list.insert clamps them. With 3 sub tags, -1 becomes 2
    // (before the last), -5 gives -2 and so 0, and 9 becomes 3, which is the end.
    const Py_ssize_t position = at < 0 ? (at + subTags < 0 ? 0 : at + subTags) : at;
    const int index = position > subTags ? subTags : static_cast<int>(position);
    if (nkAddKivoTagSubTag(handle, index, sub) == nullptr) {
        // Asked only once the library refused, so that an add that succeeds
        // costs no walk up a deep tree.
        if (nkKivo::detail::IsSelfOrAncestor(sub, handle)) {
            PyErr_SetString(PyExc_ValueError,
                            "refused: the tag is this tag or one of its ancestors");
            return nullptr;
        }
        return PyErr_NoMemory();
    }
    // The new parent's wrapper becomes the holder, so a tag that was an owner stops being one and
    // its wrapper will not free a subtree that now belongs to this tree. The reference added below
    // is for the caller: Append passes it on and Replace drops it.
    HoldAfterMove(AsTag(moved), self, strays);
    Py_INCREF(moved);
    return moved;
}

PyObject* Append(PyObject* self, PyObject* moved) {
    KivoTagHandle const handle = LiveHandle(self);
    if (handle == nullptr) {
        return nullptr;
    }
    // The count is boxed as a Python integer so that Insert can be called as Python would call it,
    // and its type, parser and ancestor checks apply here too.
    PyObject* const end = PyLong_FromLong(nkGetKivoTagSubTagCount(handle));
    if (end == nullptr) {
        return nullptr;
    }
    PyObject* const args[] = {end, moved};
    PyObject* const added = Insert(self, args, 2);
    Py_DECREF(end);
    return added;
}

// A closed tag raises, while a live tag with another parent returns False. That parent test comes
// before ForgetSubtree, so the wrappers of a tag that is not to be destroyed are left alone.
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
    // Wrappers in the doomed subtree, this one included, are cut off before the library frees the
    // tags. In the other order they would hold dangling handles. A failure here returns before
    // anything is destroyed.
    if (!ForgetSubtree(AsTag(removed), true)) {
        return nullptr;
    }
    return PyBool_FromLong(nkDelKivoTagSubTag(handle, sub));
}

// Passes false to ForgetSubtree because this tag survives: only the wrappers below it are closed,
// and self stays usable with a length of 0.
PyObject* Clear(PyObject* self, PyObject*) {
    KivoTagHandle const handle = LiveHandle(self);
    if (handle == nullptr || !ForgetSubtree(AsTag(self), false)) {
        return nullptr;
    }
    nkClearKivoTagSubTag(handle);
    Py_RETURN_NONE;
}

// The copy is a separate tree with no parent, so it goes through Take, which makes an owner, and
// not through Wrap, which needs a holder.
PyObject* Clone(PyObject* self, PyObject*) {
    KivoTagHandle const handle = LiveHandle(self);
    if (handle == nullptr) {
        return nullptr;
    }
    KivoTagHandle const copy = nkCloneKivoTag(handle);
    return copy == nullptr ? PyErr_NoMemory() : Take(copy);
}

// ---- the sequence of sub tags, edited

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
    // A tag already under this parent is taken out first, so that Insert adds it anew at the
    // wanted place.
    if (nkGetKivoTagParentTag(sub) == handle) {
        PyObject* const at = PyLong_FromLong(PositionOf(handle, sub));
        PyObject* const detached = at ? Detach(self, at) : nullptr;
        Py_XDECREF(at);
        if (detached == nullptr) {
            return -1;
        }
        // Wrappers are unique per tag, so `detached` is the same object as `tag`. The caller's
        // reference keeps it alive here. Were this the last one, the new owner would be freed
        // together with its tree.
        Py_DECREF(detached);
    }
    // Looked up only after the detach, which may have moved `old` down by one. For a, b, c and
    // self[2] = a, the detach leaves b, c, so c is at 1. Inserting there gives b, a, c, and
    // removing c leaves b, a.
    PyObject* const at = PyLong_FromLong(PositionOf(handle, AsTag(old)->handle));
    PyObject* const args[] = {at, tag};
    PyObject* const added = at ? Insert(self, args, 2) : nullptr;
    Py_XDECREF(at);
    if (added == nullptr) {
        return -1;
    }
    Py_DECREF(added);
    // The old tag is destroyed only after the insert succeeded, so a refused tag, such as an
    // ancestor of self, does not cost the tree the sub tag it was to replace.
    PyObject* const removed = Remove(self, old);
    Py_XDECREF(removed);
    return removed == nullptr ? -1 : 0;
}

// `del self[index]` (an index or a slice) destroys those sub tags;
// `self[index] = tag` puts `tag` in the place of the sub tag there, which is
// destroyed. Slices are not assigned to: insert() says where a tag goes.
int AssignItem(PyObject* self, PyObject* index, PyObject* value) {
    if (PySlice_Check(index) && value != nullptr) {
        PyErr_SetString(PyExc_TypeError,
                        "sub tags cannot be assigned to a slice: use insert() or append()");
        return -1;
    }
    PyObject* const found = GetItem(self, index);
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

// ---- walking and finding

// The first item of the list `found`, or None; consumes `found` (null
// passes through).
PyObject* FirstOrNone(PyObject* found) {
    if (found == nullptr) {
        return nullptr;
    }
    PyObject* const first = PyList_GET_SIZE(found) > 0 ? PyList_GET_ITEM(found, 0) : Py_None;
    // The list may hold the only reference to the wrapper, so one is taken for the caller before
    // the list is released.
    Py_INCREF(first);
    Py_DECREF(found);
    return first;
}

PyObject* WalkTags(PyObject* self, PyObject*) {
    return LiveHandle(self) == nullptr ? nullptr : NewWalk(self);
}

// find() and find_all()'s arguments: the name and whether to look deep.
bool FindArguments(PyObject* args, PyObject* keywords, const char* format, PyObject** name,
                   int* deep) {
    static const char* const kKeywords[] = {"name", "deep", nullptr};
    return PyArg_ParseTupleAndKeywords(args, keywords, format, const_cast<char**>(kKeywords), name,
                                       deep) != 0;
}

// Whether `tag` is named `name`: compared as C strings, since a search asks
// it of every tag and most differ at the first byte.
bool IsNamed(KivoTagHandle tag, const char* name) {
    const char* const own = nkGetKivoTagName(tag);
    return own != nullptr && std::strcmp(own, name) == 0;
}

// Adds to `found` the tags below `top` named `name`, in walk order.
void FindDeep(KivoTagHandle top, const char* name, std::vector<KivoTagHandle>& found) {
    for (const nkKivo::WalkStep step : nkKivo::Walk(nkKivo::Tag(top))) {
        KivoTagHandle const tag = step.tag.handle();
        // The walk starts with `top` itself, which is not below itself, so it is left out even
        // when its name matches.
        if (tag != top && IsNamed(tag, name)) {
            found.push_back(tag);
        }
    }
}

// The list of the wrappers of `tags`, each made with `wrap(tag)` where it
// has none; room for them all is made at once, since a table grown a step
// at a time would be rebuilt over and over.
template <typename Tag, typename WrapOne>
PyObject* WrapAll(const std::vector<Tag>& tags, WrapOne wrap) {
    if (!ReserveWrappers(tags.size())) {
        return nullptr;
    }
    PyObject* const list = PyList_New(static_cast<Py_ssize_t>(tags.size()));
    for (std::size_t i = 0; list != nullptr && i < tags.size(); ++i) {
        PyObject* const wrapped = wrap(tags[i]);
        if (wrapped == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), wrapped);
    }
    return list;
}

// Adds to `tags` the tags below `top` (its direct sub tags, or with `deep`
// every one) named `name`, only the first when `first`.
void Search(KivoTagHandle top, const char* name, bool deep, bool first,
            std::vector<KivoTagHandle>& tags) {
    if (!deep) {
        const int count = nkGetKivoTagSubTagCount(top);
        for (int i = 0; i < count; ++i) {
            KivoTagHandle const sub = nkGetKivoTagSubTag(top, i, 0);
            if (IsNamed(sub, name)) {
                tags.push_back(sub);
                if (first) {
                    return;
                }
            }
        }
    } else if (!first) {
        // An empty Tag from searchFirst tests false, so nothing is added. The predicate excludes
        // `top` for the same reason as the loop in FindDeep.
        FindDeep(top, name, tags);
    } else if (const nkKivo::Tag tag =
                   nkKivo::searchFirst(nkKivo::Tag(top), [top, name](nkKivo::Tag at) {
                       return at.handle() != top && IsNamed(at.handle(), name);
                   })) {
        tags.push_back(tag.handle());
    }
}

// The list of the wrappers of what Search finds below `top`, each held by
// `top`: a tag found deep need not have its parent wrapped.
PyObject* Named(PyObject* top, const char* name, bool deep, bool first) {
    // The vector is borrowed from a shared buffer and handed back after the try block. Since
    // bad_alloc is caught inside, the return happens on success and on failure alike.
    std::vector<KivoTagHandle> tags = TakeFoundBuffer();
    PyObject* found = nullptr;
    try {
        Search(AsTag(top)->handle, name, deep, first, tags);
        found = WrapAll(tags, [top](KivoTagHandle tag) { return WrapBelow(tag, top); });
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    }
    GiveBackFound(std::move(tags));
    return found;
}

PyObject* Found(PyObject* self, PyObject* args, PyObject* keywords, const char* format,
                bool first) {
    PyObject* name = nullptr;
    int deep = 0;
    Text wanted;
    // Arguments are parsed before the tag is tested, so a wrong call raises TypeError even on a
    // closed tag. `wanted` has to outlive the call to Named, which works with a pointer to its
    // text.
    if (!FindArguments(args, keywords, format, &name, &deep) || LiveHandle(self) == nullptr ||
        !wanted.Read(name, "name")) {
        return nullptr;
    }
    return Named(self, wanted.c_str(), deep != 0, first);
}

PyObject* FindAll(PyObject* self, PyObject* args, PyObject* keywords) {
    return Found(self, args, keywords, "O|$p:find_all", false);
}

PyObject* Find(PyObject* self, PyObject* args, PyObject* keywords) {
    return FirstOrNone(Found(self, args, keywords, "O|$p:find", true));
}

// ---- paths

// The tags `path` selects from this tag (only the first when `first`), as a
// list of their wrappers; a malformed path raises ValueError with the C++
// layer's message. A path may select any tag of the tree, so each is held
// by the wrapper of the tree's top.
PyObject* Selected(PyObject* self, PyObject* path, bool first) {
    KivoTagHandle const handle = LiveHandle(self);
    Text wanted;
    if (handle == nullptr || !wanted.Read(path, "path")) {
        return nullptr;
    }
    std::vector<nkKivo::Tag> tags;
    // The path is evaluated before any wrapper is made, so a malformed one fails without growing
    // the wrapper table. No match leaves `tags` empty, which gives an empty list from select() and
    // None from select_first().
    const Outcome outcome = Caught([&] {
        if (!first) {
            tags = nkKivo::select(nkKivo::Tag(handle), wanted.view());
        } else if (const nkKivo::Tag tag =
                       nkKivo::selectFirst(nkKivo::Tag(handle), wanted.view())) {
            tags.push_back(tag);
        }
    });
    if (!outcome) {
        return Raise(outcome);
    }
    // Steps such as .. or a leading / can leave the subtree of self, so self would be the wrong
    // holder for the results. The top's wrapper stands above whatever the path can reach.
    PyObject* const top = TopWrapper(self);
    if (top == nullptr) {
        return nullptr;
    }
    return WrapAll(tags, [top](nkKivo::Tag tag) { return WrapBelow(tag.handle(), top); });
}

PyObject* Select(PyObject* self, PyObject* path) {
    return Selected(self, path, false);
}

PyObject* SelectFirst(PyObject* self, PyObject* path) {
    return FirstOrNone(Selected(self, path, true));
}

// ---- writing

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
    // Tested while the number is still signed: the conversion to size_t below would turn -1 into
    // an enormous indent. The default of 0 gives compact output.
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
    // The writer refuses what XML cannot express by throwing, which Caught turns into an Outcome.
    // `written` is then of no use, and both callers return null without looking at it.
    const Outcome outcome = Caught([&] { written = nkKivo::toXml(nkKivo::Tag(handle), options); });
    if (!outcome) {
        Raise(outcome);
        return false;
    }
    return true;
}

PyObject* ToXmlBytes(PyObject* self, PyObject* args, PyObject* keywords) {
    std::string written;
    if (!Written(self, args, keywords, "|n:to_xml_bytes", written)) {
        return nullptr;
    }
    // Built from data and size, so the length comes from the string and not from a search for a
    // terminating zero.
    return PyBytes_FromStringAndSize(written.data(), static_cast<Py_ssize_t>(written.size()));
}

PyObject* ToXml(PyObject* self, PyObject* args, PyObject* keywords) {
    std::string written;
    return Written(self, args, keywords, "|n:to_xml", written) ? ToStr(written) : nullptr;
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

// The slots are filled by position, and Contains has to stay the eighth. The item slots are empty
// because subscripts are served by the mapping table, which can also take slices.
PySequenceMethods kSequence = {Length,  nullptr, nullptr,  nullptr, nullptr,
                               nullptr, nullptr, Contains, nullptr, nullptr};

PyMappingMethods kMapping = {Length, GetItem, AssignItem};

// Filled by member name inside a lambda, since nb_bool lies well into the structure and counting
// nulls up to it would be fragile. The braces zero the other slots, so a tag supports no
// arithmetic.
PyNumberMethods kNumber = [] {
    PyNumberMethods number{};
    number.nb_bool = AlwaysTrue;
    return number;
}();

} // namespace

// Returns false with ValueError set, so callers only have to return their own failure value.
// `what` goes into the message to say which kind of name was refused; here that is "tag" or
// "attribute".
bool CheckName(std::string_view name, const char* what) {
    if (nkKivo::detail::IsXmlName(name)) {
        return true;
    }
    RaiseValueError("the " + std::string(what) + " name " + nkKivo::detail::Quoted(name) +
                    " is not an XML name");
    return false;
}

// Called from Python with the class that attrib is to create. Keep stores it for GetAttrib and
// supplies the result of the call.
PyObject* SetAttributeMapClass(PyObject* /*module*/, PyObject* mapClass) {
    return attributeMapClass.Keep(mapClass);
}

// Starts from BlankType and sets only the slots a tag needs. Without Py_TPFLAGS_BASETYPE, Python
// code cannot subclass Tag, so what passes IsTag has exactly the TagObject layout that AsTag
// assumes.
PyTypeObject TagType = [] {
    PyTypeObject type = BlankType();
    type.tp_name = "nkkivo.Tag";
    type.tp_basicsize = sizeof(TagObject);
    type.tp_dealloc = TagDealloc;
    type.tp_repr = TagRepr;
    type.tp_as_sequence = &kSequence;
    type.tp_as_mapping = &kMapping;
    type.tp_as_number = &kNumber;
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_doc = "A tag of a tree: its name, value, attributes and sub tags.\n\n"
                  "Wrappers are unique per tag, so `a is b` tells whether two wrappers are the "
                  "same tag. Sub tags are indexed like a Python list.";
    // Tells Python where the list of weak references is kept, which is what allows
    // weakref.ref(tag). TagDealloc clears that same field, so the two have to change together.
    type.tp_weaklistoffset = offsetof(TagObject, weakrefs);
    type.tp_iter = Iterate;
    type.tp_methods = kMethods;
    type.tp_getset = kProperties;
    return type;
}();

} // namespace nkkivo_python
