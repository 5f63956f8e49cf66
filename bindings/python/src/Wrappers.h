// The Tag wrappers of live tags and the bookkeeping that keeps them honest:
// one wrapper per tag, each holding the wrapper of one of its ancestors (or
// the parser lending its tree), and every wrapper of a destroyed tree marked
// closed.
#ifndef NKKIVO_PYTHON_WRAPPERS_H
#define NKKIVO_PYTHON_WRAPPERS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <nkKivo.h>

#include <cstddef>
#include <vector>

namespace nkkivo_python {

struct TagObject {
    PyObject_HEAD
        // Null once the tag was destroyed or this owner closed.
        KivoTagHandle handle;
    // A strong reference to the wrapper of one of the tag's ancestors (its
    // parent's, or that of the tag a search started from), to the parser
    // lending the tree, or null for a top tag the host owns. Every chain of
    // holders ends at its tree's owner, so a live wrapper keeps its tag alive;
    // a move of the tag or of an ancestor keeps that true.
    PyObject* holder;
    bool owned;
    // Whether the holder is an ancestor's wrapper other than the parent's:
    // only such a wrapper can be left holding the wrong tree by a move above it.
    bool skipsParent;
    PyObject* weakrefs;
};

extern PyTypeObject TagType;

// `tag`, known to be a Tag, as its wrapper.
inline TagObject* AsTag(PyObject* tag) {
    return reinterpret_cast<TagObject*>(tag);
}

// Whether `object` is a Tag (or of a subclass).
inline bool IsTag(PyObject* object) {
    return PyObject_TypeCheck(object, &TagType) != 0;
}

// The wrapper of `handle` (a new reference), made with `holder` when there
// is none yet: the parent's wrapper, the parser lending a top tag, or none;
// null with MemoryError set when memory is short.
PyObject* Wrap(KivoTagHandle handle, PyObject* holder);

// Whether `tag`, which only the caller holds, was closed so that it can wrap
// another tag: out of the table, its holder released. A walk passes its
// wrappers on this way rather than freeing one and making the next.
bool Retire(TagObject* tag);

// As Wrap, but a new wrapper is `*spare` (a wrapper Retire closed, taken)
// when there is one.
PyObject* WrapReusing(KivoTagHandle handle, PyObject* holder, TagObject** spare);

// As Wrap, for a tag somewhere below the tag `ancestor` wraps.
PyObject* WrapBelow(KivoTagHandle handle, PyObject* ancestor);

// The wrapper of the top of the tree the live wrapper `near` is in,
// borrowed: every other tag of that tree can be wrapped below it.
PyObject* TopWrapper(PyObject* near);

// The wrapper of the parent of the live wrapper `tag` (None for a top tag).
PyObject* WrapParent(TagObject* tag);

// The wrapper of a top tag the host has just come to own.
PyObject* Take(KivoTagHandle handle);

// Makes room to wrap `count` more tags at once; false with MemoryError set.
bool ReserveWrappers(std::size_t count);

// An empty vector for the tags a search finds before it wraps them, with the
// room the last search left in it: a search of a million tags would
// otherwise grow one afresh each time. Given back with GiveBackFound; a
// search that runs meanwhile gets a vector of its own.
std::vector<KivoTagHandle> TakeFoundBuffer();
void GiveBackFound(std::vector<KivoTagHandle> found);

// The handle of the Tag `tag`, or null with ValueError set once it was
// destroyed or closed.
KivoTagHandle LiveHandle(PyObject* tag);

// The live wrapper of `handle`, borrowed, or null.
TagObject* Wrapper(KivoTagHandle handle);

// Takes the live `tag`, being deallocated, out of the bookkeeping.
void ForgetWrapper(TagObject* tag);

// Closes every wrapper of a tag under `top` (and `top` itself when
// `includeTop`), and drops the places kept for trees among them, before
// that subtree is destroyed; false with MemoryError set when memory is short.
bool ForgetSubtree(TagObject* top, bool includeTop);

// The wrappers a move of `moving`'s tag would leave holding the tree it
// leaves: those below it that hold a wrapper above it. Found before the
// move, since finding them may fail; false with MemoryError set.
bool HoldersAbove(TagObject* moving, std::vector<TagObject*>& strays);

// Gives the wrapper of a tag that just moved its new holder: `parent`, the
// wrapper of the tag it went under, or none when it is now the top of a
// tree of its own, which the wrapper then owns. Each of `strays`, as
// HoldersAbove found them, is made to hold it instead; `strays` is emptied.
void HoldAfterMove(TagObject* moved, PyObject* parent, std::vector<TagObject*>& strays);

// Destroys a tree the host owns, telling the observer (in a build with the
// test hooks) first, drops the places kept for it, and gives back the wrapper
// memory no wrapper uses any more.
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
