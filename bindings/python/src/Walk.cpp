#include "Walk.h"
#include "BlankType.h"

#include "Wrappers.h"

#include <new>
#include <vector>

namespace nkkivo_python {
namespace {

struct SubTagIterator {
    PyObject_HEAD PyObject* parent;
    int next;
};

// The path from the walk's top down to the last tag it gave, each level
// holding its wrapper and the position of its next sub tag.
struct Level {
    PyObject* tag;
    int next;
};

// A walk makes and drops a wrapper a tag. The wrappers it has left behind
// wait one step, until the caller's loop has let go of the last one; those
// nobody kept are then closed and wrap the next tags, which saves freeing
// and making an object a tag.
constexpr int kPassedKept = 8;

struct WalkObject {
    PyObject_HEAD PyObject* top; // until the walk gives it
    std::vector<Level>* path;
    // Wrappers left behind since the last step, deepest first.
    PyObject* passed[kPassedKept];
    int passedCount;
    // Closed wrappers ready for the next tags.
    TagObject* spares[kPassedKept];
    int spareCount;
};

// Closes the wrappers left behind that nobody kept, for reuse, and releases
// the others; deepest first, so that a parent is free once its sub tag is.
void SortPassed(WalkObject* walk) {
    for (int i = 0; i < walk->passedCount; ++i) {
        auto* const tag = reinterpret_cast<TagObject*>(walk->passed[i]);
        if (walk->spareCount < kPassedKept && Retire(tag)) {
            walk->spares[walk->spareCount++] = tag;
        } else {
            ReleaseHolder(walk->passed[i]);
        }
    }
    walk->passedCount = 0;
}

// The wrapper of `sub`, held by `parent`, reusing a spare when it is new.
PyObject* WrapNext(WalkObject* walk, KivoTagHandle sub, PyObject* parent) {
    TagObject* spare = walk->spareCount > 0 ? walk->spares[--walk->spareCount] : nullptr;
    PyObject* const wrapped = WrapReusing(sub, parent, &spare);
    if (spare != nullptr) {
        walk->spares[walk->spareCount++] = spare;
    }
    return wrapped;
}

void SubTagIteratorDealloc(PyObject* self) {
    Py_XDECREF(reinterpret_cast<SubTagIterator*>(self)->parent);
    PyObject_Free(self);
}

PyObject* SubTagIteratorNext(PyObject* self) {
    auto* const iterator = reinterpret_cast<SubTagIterator*>(self);
    if (iterator->parent == nullptr) {
        return nullptr;
    }
    KivoTagHandle const parent = LiveHandle(iterator->parent);
    if (parent == nullptr) {
        return nullptr;
    }
    KivoTagHandle const sub = nkGetKivoTagSubTag(parent, iterator->next, 0);
    if (sub == nullptr) {
        Py_CLEAR(iterator->parent);
        return nullptr;
    }
    ++iterator->next;
    return Wrap(sub, iterator->parent);
}

// Drops the path deepest first, so that no wrapper's holder chain is
// released a level a call.
void ReleasePath(std::vector<Level>& path) {
    while (!path.empty()) {
        PyObject* const tag = path.back().tag;
        path.pop_back();
        ReleaseHolder(tag);
    }
}

void WalkDealloc(PyObject* self) {
    auto* const walk = reinterpret_cast<WalkObject*>(self);
    if (walk->path != nullptr) {
        ReleasePath(*walk->path);
        delete walk->path;
    }
    for (int i = 0; i < walk->passedCount; ++i) {
        ReleaseHolder(walk->passed[i]);
    }
    for (int i = 0; i < walk->spareCount; ++i) {
        Py_DECREF(walk->spares[i]);
    }
    Py_XDECREF(walk->top);
    PyObject_Free(self);
}

PyObject* WalkNext(PyObject* self) {
    auto* const walk = reinterpret_cast<WalkObject*>(self);
    std::vector<Level>& path = *walk->path;
    SortPassed(walk);
    if (walk->top != nullptr) {
        PyObject* const top = walk->top;
        walk->top = nullptr;
        try {
            path.push_back({top, 0});
        } catch (const std::bad_alloc&) {
            Py_DECREF(top);
            return PyErr_NoMemory();
        }
        Py_INCREF(top);
        return top;
    }
    while (!path.empty()) {
        Level& innermost = path.back();
        KivoTagHandle const handle = reinterpret_cast<TagObject*>(innermost.tag)->handle;
        if (handle == nullptr) {
            // The walk stands on a tag that is gone: where it was, and which
            // of its siblings come next, can no longer be told.
            PyErr_SetString(PyExc_RuntimeError,
                            "the tree changed during walk(): a tag the walk had reached was "
                            "destroyed; collect the tags first (list(tag.walk())), then remove "
                            "them");
            return nullptr;
        }
        KivoTagHandle const sub = nkGetKivoTagSubTag(handle, innermost.next, 0);
        if (sub == nullptr) {
            PyObject* const done = innermost.tag;
            path.pop_back();
            // Never the walk's top, which was the caller's before the walk.
            if (walk->passedCount < kPassedKept && !path.empty()) {
                walk->passed[walk->passedCount++] = done;
            } else {
                ReleaseHolder(done);
            }
            continue;
        }
        ++innermost.next;
        PyObject* const wrapped = WrapNext(walk, sub, innermost.tag);
        if (wrapped == nullptr) {
            return nullptr;
        }
        try {
            path.push_back({wrapped, 0});
        } catch (const std::bad_alloc&) {
            Py_DECREF(wrapped);
            return PyErr_NoMemory();
        }
        Py_INCREF(wrapped);
        return wrapped;
    }
    return nullptr;
}

PyObject* Self(PyObject* self) {
    Py_INCREF(self);
    return self;
}

PyTypeObject IteratorType(const char* name, Py_ssize_t size, destructor dealloc,
                          iternextfunc next) {
    PyTypeObject type = BlankType();
    type.tp_name = name;
    type.tp_basicsize = size;
    type.tp_dealloc = dealloc;
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_iter = Self;
    type.tp_iternext = next;
    return type;
}

} // namespace

PyTypeObject SubTagIteratorType = IteratorType("nkkivo.SubTagIterator", sizeof(SubTagIterator),
                                               SubTagIteratorDealloc, SubTagIteratorNext);

PyTypeObject WalkType = IteratorType("nkkivo.Walk", sizeof(WalkObject), WalkDealloc, WalkNext);

PyObject* NewSubTagIterator(PyObject* parent) {
    SubTagIterator* const iterator = PyObject_New(SubTagIterator, &SubTagIteratorType);
    if (iterator == nullptr) {
        return nullptr;
    }
    Py_INCREF(parent);
    iterator->parent = parent;
    iterator->next = 0;
    return reinterpret_cast<PyObject*>(iterator);
}

PyObject* NewWalk(PyObject* top) {
    WalkObject* const walk = PyObject_New(WalkObject, &WalkType);
    if (walk == nullptr) {
        return nullptr;
    }
    walk->top = nullptr;
    walk->passedCount = 0;
    walk->spareCount = 0;
    walk->path = new (std::nothrow) std::vector<Level>();
    if (walk->path == nullptr) {
        Py_DECREF(walk);
        return PyErr_NoMemory();
    }
    Py_INCREF(top);
    walk->top = top;
    return reinterpret_cast<PyObject*>(walk);
}

bool ReadyWalkTypes() {
    return PyType_Ready(&SubTagIteratorType) == 0 && PyType_Ready(&WalkType) == 0;
}

} // namespace nkkivo_python
