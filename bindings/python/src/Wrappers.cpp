#include "Wrappers.h"

#include "Places.h"
#include "WrapperPool.h"
#include "WrapperTable.h"

#include <nkKivo.hpp>

#include <algorithm>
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

// Room for the tags of the next search, freed with the other spare memory
// when a tree is freed. Only touched with the GIL held.
std::vector<KivoTagHandle>& FoundBuffer() {
    static auto* const found = new std::vector<KivoTagHandle>();
    return *found;
}

// Live wrappers whose holder is an ancestor's wrapper other than the
// parent's. While there are none, a move needs no look below the moved tag.
std::size_t skippers = 0;

// A wrapper of `handle` held by `holder`, not yet in the table of live
// wrappers; null when memory is short.
TagObject* MakeWrapper(KivoTagHandle handle, PyObject* holder, bool skipsParent) {
    void* const memory = Pool().Allocate();
    if (memory == nullptr) {
        return nullptr;
    }
    auto* const tag =
        reinterpret_cast<TagObject*>(PyObject_Init(static_cast<PyObject*>(memory), &TagType));
    tag->handle = handle;
    Py_XINCREF(holder);
    tag->holder = holder;
    tag->owned = false;
    tag->skipsParent = skipsParent;
    tag->weakrefs = nullptr;
    skippers += skipsParent ? 1 : 0;
    return tag;
}

// The wrapper of `handle` (a new reference), or else the one `make()`
// returns, in the table from then on; null with MemoryError set.
template <typename Make> PyObject* FindOrMake(KivoTagHandle handle, Make make) {
    bool made = false;
    TagObject* const tag = Live().FindOrAdd(handle, make, &made);
    if (tag == nullptr) {
        return PyErr_NoMemory();
    }
    if (!made) {
        Py_INCREF(tag);
    }
    return reinterpret_cast<PyObject*>(tag);
}

// Gives `tag` the holder `holder` (a new reference it takes over) and
// returns the one it had, for the caller to release.
PyObject* SwapHolder(TagObject* tag, PyObject* holder, bool skipsParent) {
    PyObject* const before = tag->holder;
    tag->holder = holder;
    skippers -= tag->skipsParent ? 1 : 0;
    tag->skipsParent = skipsParent;
    skippers += skipsParent ? 1 : 0;
    return before;
}

void Forget(TagObject* tag) {
    Live().Erase(tag->handle, tag);
    tag->handle = nullptr;
    tag->owned = false;
    ReleaseHolder(SwapHolder(tag, nullptr, false));
}

// Adds to `below` the live wrappers of the tags below `top` found by
// looking each tag up, unless the subtree has more tags than `budget`;
// false when it has.
bool WrappersBelowByWalk(KivoTagHandle top, std::size_t budget, std::vector<TagObject*>& below) {
    for (const nkKivo::WalkStep step : nkKivo::Walk(nkKivo::Tag(top))) {
        KivoTagHandle const tag = step.tag.handle();
        if (tag == top) {
            continue;
        }
        if (budget-- == 0) {
            return false;
        }
        if (TagObject* const wrapper = Wrapper(tag)) {
            below.push_back(wrapper);
        }
    }
    return true;
}

// Adds to `below` the live wrappers of the tags below `top` found by asking
// each live wrapper where its tag is; each ancestor's answer is remembered.
void WrappersBelowByTable(KivoTagHandle top, std::vector<TagObject*>& below) {
    std::unordered_map<KivoTagHandle, bool> inside{{top, true}};
    std::vector<KivoTagHandle> path;
    Live().ForEach([&](TagObject* wrapper) {
        path.clear();
        bool verdict = false;
        for (KivoTagHandle at = nkGetKivoTagParentTag(wrapper->handle); at != nullptr;
             at = nkGetKivoTagParentTag(at)) {
            const auto known = inside.find(at);
            if (known != inside.end()) {
                verdict = known->second;
                break;
            }
            path.push_back(at);
        }
        for (KivoTagHandle const passed : path) {
            inside.emplace(passed, verdict);
        }
        if (verdict) {
            below.push_back(wrapper);
        }
    });
}

// The live wrappers of the tags below `top`, found at a cost of the fewer of
// the subtree's tags and the live wrappers; false with MemoryError set.
bool WrappersBelow(KivoTagHandle top, std::vector<TagObject*>& below) {
    below.clear();
    try {
        const std::size_t live = Live().size();
        if (live > 1 && !WrappersBelowByWalk(top, 4 * live, below)) {
            below.clear();
            WrappersBelowByTable(top, below);
        }
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return false;
    }
    return true;
}

// After `moved`'s tag moved, makes each of `strays` hold `moved` instead.
void HoldMoved(TagObject* moved, std::vector<TagObject*>& strays) {
    // Every stray is given its new holder before any old one is released,
    // since a release may free a tree and run a weakref callback; the old
    // holders, wrappers of tags, wait in the strays' places.
    for (TagObject*& stray : strays) {
        Py_INCREF(moved);
        const bool skipsParent = nkGetKivoTagParentTag(stray->handle) != moved->handle;
        stray = reinterpret_cast<TagObject*>(
            SwapHolder(stray, reinterpret_cast<PyObject*>(moved), skipsParent));
    }
    for (TagObject* const holder : strays) {
        ReleaseHolder(reinterpret_cast<PyObject*>(holder));
    }
    strays.clear();
}

} // namespace

bool Retire(TagObject* tag) {
    if (Py_REFCNT(tag) != 1 || tag->weakrefs != nullptr || tag->handle == nullptr || tag->owned) {
        return false;
    }
    Forget(tag);
    return true;
}

PyObject* WrapReusing(KivoTagHandle handle, PyObject* holder, TagObject** spare) {
    if (*spare == nullptr) {
        return Wrap(handle, holder);
    }
    // A retired wrapper is closed and holds nothing, as a new one would be.
    return FindOrMake(handle, [&] {
        TagObject* const reused = *spare;
        *spare = nullptr;
        reused->handle = handle;
        Py_XINCREF(holder);
        reused->holder = holder;
        return reused;
    });
}

PyObject* Wrap(KivoTagHandle handle, PyObject* holder) {
    return FindOrMake(handle, [&] { return MakeWrapper(handle, holder, false); });
}

PyObject* WrapBelow(KivoTagHandle handle, PyObject* ancestor) {
    return FindOrMake(handle, [&] {
        const bool skipsParent =
            nkGetKivoTagParentTag(handle) != reinterpret_cast<TagObject*>(ancestor)->handle;
        return MakeWrapper(handle, ancestor, skipsParent);
    });
}

PyObject* TopWrapper(PyObject* near) {
    KivoTagHandle top = reinterpret_cast<TagObject*>(near)->handle;
    for (KivoTagHandle at = top; at != nullptr; at = nkGetKivoTagParentTag(at)) {
        top = at;
    }
    // A tree with a live wrapper has one for its top too, at the end of
    // that wrapper's chain of holders.
    TagObject* const wrapper = Wrapper(top);
    if (wrapper == nullptr) {
        PyErr_SetString(PyExc_SystemError, "a tree with live wrappers has none for its top");
    }
    return reinterpret_cast<PyObject*>(wrapper);
}

PyObject* WrapParent(TagObject* tag) {
    KivoTagHandle const parent = nkGetKivoTagParentTag(tag->handle);
    if (parent == nullptr) {
        Py_RETURN_NONE;
    }
    // The holder of a tag that has a parent is the wrapper of an ancestor:
    // the parent's, found first, or one above it.
    return WrapBelow(parent, tag->holder);
}

bool ReserveWrappers(std::size_t count) {
    if (!Live().Reserve(count)) {
        PyErr_NoMemory();
        return false;
    }
    return true;
}

std::vector<KivoTagHandle> TakeFoundBuffer() {
    std::vector<KivoTagHandle> found;
    found.swap(FoundBuffer());
    found.clear();
    return found;
}

void GiveBackFound(std::vector<KivoTagHandle> found) {
    if (found.capacity() > FoundBuffer().capacity()) {
        found.swap(FoundBuffer());
    }
}

void ForgetWrapper(TagObject* tag) {
    Live().Erase(tag->handle, tag);
    skippers -= tag->skipsParent ? 1 : 0;
    tag->skipsParent = false;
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

PyObject* Take(KivoTagHandle handle) {
    PyObject* const wrapped = Wrap(handle, nullptr);
    if (wrapped == nullptr) {
        return nullptr;
    }
    std::vector<TagObject*> none;
    HoldAfterMove(reinterpret_cast<TagObject*>(wrapped), nullptr, none);
    return wrapped;
}

bool ForgetSubtree(TagObject* top, bool includeTop) {
    KivoTagHandle const handle = top->handle;
    std::vector<TagObject*> doomed;
    if (!WrappersBelow(handle, doomed)) {
        return false;
    }
    if (includeTop) {
        try {
            doomed.push_back(top);
        } catch (const std::bad_alloc&) {
            PyErr_NoMemory();
            return false;
        }
    }
    DropPlacesIn(handle, includeTop);
    // Held while the holders go, so that none is freed halfway through.
    for (TagObject* const tag : doomed) {
        Py_INCREF(tag);
    }
    for (TagObject* const tag : doomed) {
        Forget(tag);
    }
    for (TagObject* const tag : doomed) {
        Py_DECREF(tag);
    }
    return true;
}

bool HoldersAbove(TagObject* moving, std::vector<TagObject*>& strays) {
    strays.clear();
    // A tree's top has nothing above it for a wrapper below to hold.
    if (skippers == 0 || moving->owned) {
        return true;
    }
    if (!WrappersBelow(moving->handle, strays)) {
        return false;
    }
    // A wrapper that holds its parent's holds one below the moving tag.
    KivoTagHandle const top = moving->handle;
    const auto staysInside = [top](const TagObject* below) {
        if (!below->skipsParent) {
            return true;
        }
        KivoTagHandle const held = reinterpret_cast<const TagObject*>(below->holder)->handle;
        return nkKivo::Tag(top).contains(nkKivo::Tag(held));
    };
    strays.erase(std::remove_if(strays.begin(), strays.end(), staysInside), strays.end());
    return true;
}

void HoldAfterMove(TagObject* moved, PyObject* parent, std::vector<TagObject*>& strays) {
    moved->owned = parent == nullptr;
    Py_XINCREF(parent);
    PyObject* const before = SwapHolder(moved, parent, false);
    HoldMoved(moved, strays);
    ReleaseHolder(before);
}

void DeleteTree(KivoTagHandle top) {
    DropPlacesIn(top, true);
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
    std::vector<KivoTagHandle>().swap(FoundBuffer());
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
