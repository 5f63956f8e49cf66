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

struct WalkObject {
    PyObject_HEAD PyObject* top; // until the walk gives it
    std::vector<Level>* path;
};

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
    Py_XDECREF(walk->top);
    PyObject_Free(self);
}

PyObject* WalkNext(PyObject* self) {
    auto* const walk = reinterpret_cast<WalkObject*>(self);
    std::vector<Level>& path = *walk->path;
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
            ReleaseHolder(done);
            continue;
        }
        ++innermost.next;
        PyObject* const wrapped = Wrap(sub, innermost.tag);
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
