// The Tag wrappers of live tags and the bookkeeping that keeps them honest:
// one wrapper per tag, each holding the wrapper of its parent (or the parser
// lending its tree), and every wrapper of a destroyed tree marked closed.
#ifndef NKKIVO_PYTHON_WRAPPERS_H
#define NKKIVO_PYTHON_WRAPPERS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <nkKivo.h>

#include <cstddef>

namespace nkkivo_python {

struct TagObject {
    PyObject_HEAD
        // Null once the tag was destroyed or this owner closed.
        KivoTagHandle handle;
    // The parent's wrapper, the parser lending the tree, or null for a top
    // tag the host owns; a strong reference.
    PyObject* holder;
    bool owned;
    // Whether places are kept for this wrapper's tree until it goes.
    bool keepsPlaces;
    PyObject* weakrefs;
};

extern PyTypeObject TagType;

// The wrapper of `handle` (a new reference), made with `holder` when there
// is none yet; null with MemoryError set when memory is short.
PyObject* Wrap(KivoTagHandle handle, PyObject* holder);

// Wraps a tag whose ancestors may not be wrapped yet, top down.
PyObject* WrapWithAncestors(KivoTagHandle handle);

// The wrapper of a top tag the host has just come to own.
PyObject* Take(KivoTagHandle handle);

// Makes room to wrap `count` more tags at once; false with MemoryError set.
bool ReserveWrappers(std::size_t count);

// The handle of the Tag `tag`, or null with ValueError set once it was
// destroyed or closed.
KivoTagHandle LiveHandle(PyObject* tag);

// The live wrapper of `handle`, borrowed, or null.
TagObject* Wrapper(KivoTagHandle handle);

// Takes `tag` out of the list of live wrappers, if it is there.
void ForgetWrapper(TagObject* tag);

// Closes every wrapper of a tag under `top` (and `top` itself when
// `includeTop`), before that subtree is destroyed; false with MemoryError
// set when memory is short.
bool ForgetSubtree(TagObject* top, bool includeTop);

// Destroys a tree the host owns, telling the observer (in a build with the
// test hooks) first, and gives back the wrapper memory no wrapper uses any
// more.
void DeleteTree(KivoTagHandle top);

// Gives back the memory of a wrapper being deallocated.
void FreeWrapper(TagObject* tag);

#if defined(NKKIVO_PYTHON_TEST_HOOKS)
// Sets the observer DeleteTree calls with each tree's handle (None: none).
PyObject* SetFreeObserver(PyObject* module, PyObject* observer);
#endif

// Drops a holder reference without recursing once per level of a deep chain.
void ReleaseHolder(PyObject* holder);

} // namespace nkkivo_python

#endif // NKKIVO_PYTHON_WRAPPERS_H
