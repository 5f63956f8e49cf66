#include "Wrappers.h"

#include "WrapperPool.h"
#include "WrapperTable.h"

#include <cstddef>
#include <new>
#include <unordered_map>
#include <vector>

namespace nkkivo_python {
namespace {

// Every live wrapper by its tag; entries leave when wrappers are collected
// or closed. Only touched with the GIL held.
WrapperTable& Live() {
    static auto* const live = new WrapperTable();
    return *live;
}

// The memory of every wrapper. Only touched with the GIL held.
WrapperPool& Pool() {
    static auto* const pool = new WrapperPool(sizeof(TagObject));
    return *pool;
}

#if defined(NKKIVO_PYTHON_TEST_HOOKS)
PyObject* freeObserver = nullptr;
#endif

// A chain of wrappers a million deep would free itself a level a call:
// past this depth holders wait on a list of their own instead.
constexpr int kDeepestRelease = 256;
int releaseDepth = 0;
std::vector<PyObject*>* pendingRelease = nullptr;

TagObject* NewWrapper(KivoTagHandle handle, PyObject* holder) {
    void* const memory = Pool().Allocate();
    if (memory == nullptr) {
        PyErr_NoMemory();
        return nullptr;
    }
    auto* const tag =
        reinterpret_cast<TagObject*>(PyObject_Init(static_cast<PyObject*>(memory), &TagType));
    tag->handle = handle;
    Py_XINCREF(holder);
    tag->holder = holder;
    tag->owned = false;
    tag->keepsPlaces = false;
    tag->weakrefs = nullptr;
    if (!Live().Insert(handle, tag)) {
        tag->handle = nullptr;
        Py_DECREF(tag);
        PyErr_NoMemory();
        return nullptr;
    }
    return tag;
}

void Forget(TagObject* tag) {
    Live().Erase(tag->handle, tag);
    tag->handle = nullptr;
    tag->owned = false;
    PyObject* const holder = tag->holder;
    tag->holder = nullptr;
    ReleaseHolder(holder);
}

} // namespace

PyObject* Wrap(KivoTagHandle handle, PyObject* holder) {
    if (TagObject* const known = Wrapper(handle)) {
        Py_INCREF(known);
        return reinterpret_cast<PyObject*>(known);
    }
    return reinterpret_cast<PyObject*>(NewWrapper(handle, holder));
}

bool ReserveWrappers(std::size_t count) {
    if (!Live().Reserve(count)) {
        PyErr_NoMemory();
        return false;
    }
    return true;
}

void ForgetWrapper(TagObject* tag) {
    Live().Erase(tag->handle, tag);
}

KivoTagHandle LiveHandle(PyObject* tag) {
    KivoTagHandle const handle = reinterpret_cast<TagObject*>(tag)->handle;
    if (handle == nullptr) {
        PyErr_SetString(PyExc_ValueError, "the tag was destroyed or closed");
    }
    return handle;
}

TagObject* Wrapper(KivoTagHandle handle) {
    return Live().Find(handle);
}

PyObject* WrapWithAncestors(KivoTagHandle handle) {
    // Kept from call to call (the GIL is held): a search wrapping a million
    // tags would otherwise allocate it a million times.
    static std::vector<KivoTagHandle> chain;
    chain.clear();
    TagObject* wrapped = nullptr;
    try {
        while (handle != nullptr && (wrapped = Wrapper(handle)) == nullptr) {
            chain.push_back(handle);
            handle = nkGetKivoTagParentTag(handle);
        }
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
    PyObject* holder = reinterpret_cast<PyObject*>(wrapped);
    Py_XINCREF(holder);
    // The tags of the chain are known to have no wrapper: none is looked up again.
    for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
        PyObject* const made = reinterpret_cast<PyObject*>(NewWrapper(*at, holder));
        Py_XDECREF(holder);
        if (made == nullptr) {
            return nullptr;
        }
        holder = made;
    }
    return holder;
}

PyObject* Take(KivoTagHandle handle) {
    PyObject* const wrapped = Wrap(handle, nullptr);
    if (wrapped == nullptr) {
        return nullptr;
    }
    auto* const tag = reinterpret_cast<TagObject*>(wrapped);
    PyObject* const holder = tag->holder;
    tag->holder = nullptr;
    tag->owned = true;
    ReleaseHolder(holder);
    return wrapped;
}

bool ForgetSubtree(TagObject* top, bool includeTop) {
    if (Live().size() == 1 && includeTop) {
        Forget(top);
        return true;
    }
    try {
        // Each wrapper's holder chain is followed once: a verdict once known
        // is remembered for everything below it.
        std::unordered_map<PyObject*, bool> inside{{reinterpret_cast<PyObject*>(top), true}};
        std::vector<TagObject*> doomed;
        std::vector<PyObject*> path;
        Live().ForEach([&](TagObject* wrapper) {
            path.clear();
            PyObject* node = reinterpret_cast<PyObject*>(wrapper);
            bool verdict = false;
            for (;;) {
                const auto known = inside.find(node);
                if (known != inside.end()) {
                    verdict = known->second;
                    break;
                }
                if (Py_TYPE(node) != &TagType) {
                    break;
                }
                path.push_back(node);
                PyObject* const holder = reinterpret_cast<TagObject*>(node)->holder;
                if (holder == nullptr) {
                    break;
                }
                node = holder;
            }
            for (PyObject* const passed : path) {
                inside[passed] = verdict;
            }
            if (verdict && (includeTop || wrapper != top)) {
                doomed.push_back(wrapper);
            }
        });
        for (TagObject* const tag : doomed) {
            Py_INCREF(tag);
        }
        for (TagObject* const tag : doomed) {
            Forget(tag);
        }
        for (TagObject* const tag : doomed) {
            Py_DECREF(tag);
        }
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return false;
    }
    return true;
}

void DeleteTree(KivoTagHandle top) {
#if defined(NKKIVO_PYTHON_TEST_HOOKS)
    if (freeObserver != nullptr) {
        PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
        PyErr_Fetch(&type, &value, &traceback);
        PyObject* const answer = PyObject_CallFunction(freeObserver, "N", PyLong_FromVoidPtr(top));
        Py_XDECREF(answer);
        PyErr_Clear();
        PyErr_Restore(type, value, traceback);
    }
#endif
    nkDeleteKivoTag(top);
    // Wrappers outlive no tree, so this is when their memory is least used.
    Pool().ReleaseEmptySlabs();
    Live().ReleaseSpare();
}

void FreeWrapper(TagObject* tag) {
    Pool().Free(tag);
}

#if defined(NKKIVO_PYTHON_TEST_HOOKS)
PyObject* SetFreeObserver(PyObject* /*module*/, PyObject* observer) {
    Py_CLEAR(freeObserver);
    if (observer != Py_None) {
        Py_INCREF(observer);
        freeObserver = observer;
    }
    Py_RETURN_NONE;
}
#endif

void ReleaseHolder(PyObject* holder) {
    if (holder == nullptr) {
        return;
    }
    if (releaseDepth >= kDeepestRelease) {
        try {
            if (pendingRelease == nullptr) {
                pendingRelease = new std::vector<PyObject*>();
            }
            pendingRelease->push_back(holder);
            return;
        } catch (const std::bad_alloc&) {
            // Too short of memory to defer: recursing is all that is left.
        }
    }
    ++releaseDepth;
    Py_DECREF(holder);
    if (releaseDepth == 1) {
        while (pendingRelease != nullptr && !pendingRelease->empty()) {
            PyObject* const next = pendingRelease->back();
            pendingRelease->pop_back();
            Py_DECREF(next);
        }
    }
    --releaseDepth;
}

} // namespace nkkivo_python
