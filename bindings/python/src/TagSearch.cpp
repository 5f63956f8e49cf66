// Looking for tags from a Tag: the walk, by name (deep or not) and by the
// C++ layer's paths. Every search gathers the tags first and wraps them at
// once.
#include "TagSearch.h"
#include "Errors.h"
#include "Text.h"
#include "Walk.h"
#include "Wrappers.h"

#include <nkKivo.hpp>

#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace nkkivo_python {
namespace {

// The first item of the list `found`, or None; consumes `found` (null
// passes through).
PyObject* FirstOrNone(PyObject* found) {
    if (found == nullptr) {
        return nullptr;
    }
    PyObject* const first = PyList_GET_SIZE(found) > 0 ? PyList_GET_ITEM(found, 0) : Py_None;
    Py_INCREF(first);
    Py_DECREF(found);
    return first;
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
    if (!FindArguments(args, keywords, format, &name, &deep) || LiveHandle(self) == nullptr ||
        !wanted.Read(name, "name")) {
        return nullptr;
    }
    return Named(self, wanted.c_str(), deep != 0, first);
}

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
    PyObject* const top = TopWrapper(self);
    if (top == nullptr) {
        return nullptr;
    }
    return WrapAll(tags, [top](nkKivo::Tag tag) { return WrapBelow(tag.handle(), top); });
}

} // namespace

PyObject* WalkTags(PyObject* self, PyObject*) {
    return LiveHandle(self) == nullptr ? nullptr : NewWalk(self);
}

PyObject* FindAll(PyObject* self, PyObject* args, PyObject* keywords) {
    return Found(self, args, keywords, "O|$p:find_all", false);
}

PyObject* Find(PyObject* self, PyObject* args, PyObject* keywords) {
    return FirstOrNone(Found(self, args, keywords, "O|$p:find", true));
}

PyObject* Select(PyObject* self, PyObject* path) {
    return Selected(self, path, false);
}

PyObject* SelectFirst(PyObject* self, PyObject* path) {
    return FirstOrNone(Selected(self, path, true));
}

} // namespace nkkivo_python
