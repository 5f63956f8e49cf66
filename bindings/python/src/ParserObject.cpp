/*
 * Feeds one document in pieces to a C++ Parser, and lends or hands over the finished tree. _feed
 * moves the state on; root() takes the tree into `held` and lends it, while take_root() and
 * close() take it from there or straight from the C++ Parser. These methods go through Usable
 * before they touch the C++ Parser, which turns away a closed parser and one that another thread
 * is feeding. `busy` changes with the GIL held, so it needs no lock.
 */
#include "ParserObject.h"
#include "BlankType.h"

#include "Errors.h"
#include "Places.h"
#include "Text.h"
#include "Wrappers.h"

#include <nkKivo.hpp>

#include <new>
#include <string>

namespace nkkivo_python {
namespace {

// A final piece that parses leads from Open to Ended, and a failed feed to Refused, whether the
// text or something like memory was at fault. Nothing leads back, so one Parser reads one
// document.
enum class State { Open, Ended, Refused };

struct ParserObject {
    PyObject_HEAD
        // Null once closed.
        nkKivo::Parser* parser;
    // The finished tree, taken from the C++ Parser to lend to root() until
    // take_root() or close() hands it on, or a refusal destroys it.
    KivoTagHandle held;
    // An owned reference, null until a feed fails.
    PyObject* error;
    State state;
    // True while a feed runs without the GIL: nothing else may touch the
    // C++ Parser then.
    bool busy;
    // Made with places=True: take_root() keeps the tree's places.
    bool places;
    // The head of the weak reference list, found by Python through tp_weaklistoffset.
    PyObject* weakrefs;
};

ParserObject* AsParser(PyObject* self) {
    return reinterpret_cast<ParserObject*>(self);
}

// The open parser, or null with an exception set.
nkKivo::Parser* Usable(ParserObject* parser) {
    if (parser->parser == nullptr) {
        PyErr_SetString(PyExc_ValueError, "the parser is closed");
        return nullptr;
    }
    if (parser->busy) {
        PyErr_SetString(PyExc_RuntimeError, "another thread is feeding this parser");
        return nullptr;
    }
    return parser->parser;
}

// Destroys the tree a refusal leaves no use for, closing its wrappers; the
// parser's own, not the host's.
bool DropHeld(ParserObject* parser) {
    KivoTagHandle const held = parser->held;
    if (held == nullptr) {
        return true;
    }
    // Cleared before the wrappers are closed, so that nothing reached from there finds a handle
    // about to be destroyed. The tree is deleted even if ForgetSubtree fails, and the failure is
    // returned afterwards.
    parser->held = nullptr;
    TagObject* const shown = Wrapper(held);
    const bool forgotten = shown == nullptr || ForgetSubtree(shown, true);
    nkDeleteKivoTag(held);
    return forgotten;
}

// The finished tree, taken from the parser: the one root() lent, or else
// the C++ Parser's; null when there is none.
KivoTagHandle TakeFinished(ParserObject* parser) {
    // Needs an open parser, as parser->parser is used without a test: Close and TakeRootOf call
    // Usable first. The caller owns the result.
    KivoTagHandle const finished =
        parser->held != nullptr ? parser->held : parser->parser->take().release();
    parser->held = nullptr;
    return finished;
}

// Parser(..., places=False): the other arguments are the Python class's.
PyObject* ParserNew(PyTypeObject* type, PyObject*, PyObject* keywords) {
    // A borrowed reference; other keywords are left alone. The value counts by its truth:
    // places=[] gives 0, places="no" gives 1, and a __bool__ that raises gives -1.
    PyObject* const placesGiven =
        keywords != nullptr ? PyDict_GetItemString(keywords, "places") : nullptr;
    const int places = placesGiven != nullptr ? PyObject_IsTrue(placesGiven) : 0;
    if (places < 0) {
        return nullptr;
    }
    PyObject* const self = type->tp_alloc(type, 0);
    if (self == nullptr) {
        return nullptr;
    }
    ParserObject* const parser = AsParser(self);
    parser->held = nullptr;
    parser->error = nullptr;
    parser->state = State::Open;
    parser->busy = false;
    parser->weakrefs = nullptr;
    parser->places = places != 0;
    const Outcome outcome = Caught([parser] {
        parser->parser =
            parser->places ? new nkKivo::Parser(nkKivo::withPlaces) : new nkKivo::Parser();
    });
    // The pointer has to be null before Py_DECREF, because that runs ParserDealloc, whose Close
    // takes null to mean already closed.
    if (!outcome) {
        parser->parser = nullptr;
        Py_DECREF(self);
        return Raise(outcome);
    }
    return self;
}

// A second close finds the null pointer and answers None. While another thread feeds, Usable
// raises RuntimeError and nothing is destroyed.
PyObject* Close(PyObject* self, PyObject*) {
    ParserObject* const parser = AsParser(self);
    if (parser->parser == nullptr) {
        Py_RETURN_NONE;
    }
    if (Usable(parser) == nullptr) {
        return nullptr;
    }
    // Taken out before the delete, as the tree may still be inside the C++ Parser.
    KivoTagHandle const finished = TakeFinished(parser);
    delete parser->parser;
    parser->parser = nullptr;
    if (finished != nullptr) {
        if (Wrapper(finished) != nullptr) {
            // Handed to the wrapper root() gave.
            Py_XDECREF(Take(finished));
        } else {
            DeleteTree(finished);
        }
    }
    // Py_XDECREF above accepts a null from Take in silence, so the pending exception is what tells
    // of that failure. A caller must come in with none pending.
    if (PyErr_Occurred()) {
        return nullptr;
    }
    Py_RETURN_NONE;
}

void ParserDealloc(PyObject* self) {
    ParserObject* const parser = AsParser(self);
    if (parser->weakrefs != nullptr) {
        PyObject_ClearWeakRefs(self);
    }
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    // An object can be deallocated while an exception is on its way up. That one is set aside,
    // since Close would mistake it for its own and PyErr_Clear would erase it. What Close raises
    // here has no caller to reach and is dropped.
    PyErr_Fetch(&type, &value, &traceback);
    Py_XDECREF(Close(self, nullptr));
    PyErr_Clear();
    PyErr_Restore(type, value, traceback);
    Py_CLEAR(parser->error);
    Py_TYPE(self)->tp_free(self);
}

PyObject* Enter(PyObject* self, PyObject*) {
    Py_INCREF(self);
    return self;
}

// Answers None, as Close does, which Python reads as false, so an exception raised in the with
// block goes on.
PyObject* Exit(PyObject* self, PyObject*) {
    return Close(self, nullptr);
}

// Takes over the reference to `error` and answers False, so that a refusal reaches Python as a
// result and not as an exception. Null means that making the error failed, and is passed on.
PyObject* Refuse(ParserObject* parser, PyObject* error) {
    if (error == nullptr) {
        return nullptr;
    }
    Py_XSETREF(parser->error, error);
    Py_RETURN_FALSE;
}

PyObject* Feed(PyObject* self, PyObject* const* args, Py_ssize_t count) {
    if (count != 2) {
        PyErr_SetString(PyExc_TypeError, "_feed() takes the bytes and whether they are final");
        return nullptr;
    }
    ParserObject* const parser = AsParser(self);
    nkKivo::Parser* const cxx = Usable(parser);
    // -1 stands both for an unusable parser and for a failed truth test; either one has set its
    // exception.
    const int isFinal = cxx ? PyObject_IsTrue(args[1]) : -1;
    if (isFinal < 0) {
        return nullptr;
    }
    // Later pieces are not read, and the error already kept stays as it is.
    if (parser->state == State::Refused) {
        Py_RETURN_FALSE;
    }
    if (parser->state == State::Ended) {
        // The text has no place for a piece after its end.
        parser->state = State::Refused;
        return Refuse(parser,
                      NewParseError("parsing finished", 0, 0, kNotWellFormed, std::string()));
    }
    Py_buffer piece;
    if (PyObject_GetBuffer(args[0], &piece, PyBUF_SIMPLE) < 0) {
        return nullptr;
    }
    // Set before the GIL is released and cleared once it is back, so that a close() or root() from
    // another thread meets Usable's RuntimeError and not a C++ Parser at work.
    parser->busy = true;
    const std::string_view bytes(static_cast<const char*>(piece.buf),
                                 static_cast<std::size_t>(piece.len));
    Outcome outcome;
    Py_BEGIN_ALLOW_THREADS outcome = Caught([&] { cxx->feed(bytes, isFinal != 0); });
    Py_END_ALLOW_THREADS parser->busy = false;
    PyBuffer_Release(&piece);
    if (outcome) {
        if (isFinal != 0) {
            parser->state = State::Ended;
        }
        Py_RETURN_TRUE;
    }
    parser->state = State::Refused;
    if (!DropHeld(parser)) {
        return nullptr;
    }
    if (outcome.kind == Outcome::Kind::Refused) {
        return Refuse(parser, NewParseError(outcome.message, outcome.line, outcome.column,
                                            outcome.refusal, outcome.path));
    }
    // A failure that is no refusal is both raised and kept. Normalizing makes the fetched value an
    // exception instance that `error` can hold; the extra reference is needed because
    // PyErr_Restore takes over the fetched ones.
    Raise(outcome);
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    Py_XINCREF(value);
    Py_XSETREF(parser->error, value);
    PyErr_Restore(type, value, traceback);
    return nullptr;
}

PyObject* Root(PyObject* self, PyObject*) {
    ParserObject* const parser = AsParser(self);
    nkKivo::Parser* const cxx = Usable(parser);
    if (cxx == nullptr) {
        return nullptr;
    }
    // The first call that gets the tree moves it into `held`, and later ones find it there, so
    // repeated calls lend the same tree. After a refusal the C++ Parser is not asked.
    if (parser->held == nullptr && parser->state != State::Refused) {
        parser->held = cxx->take().release();
    }
    if (parser->held == nullptr) {
        Py_RETURN_NONE;
    }
    return Wrap(parser->held, self);
}

// take_root(), with the places of a Parser made with places=True kept as
// of the file `path` (empty for a text).
PyObject* TakeRootOf(PyObject* self, const std::string& path) {
    ParserObject* const parser = AsParser(self);
    nkKivo::Parser* const cxx = Usable(parser);
    if (cxx == nullptr) {
        return nullptr;
    }
    KivoTagHandle const finished = TakeFinished(parser);
    if (finished == nullptr) {
        Py_RETURN_NONE;
    }
    PyObject* const top = Take(finished);
    if (top == nullptr || !parser->places) {
        return top;
    }
    nkKivo::Places places;
    const Outcome outcome = Caught([&] { places = cxx->takePlaces(); });
    if (!outcome) {
        Py_DECREF(top);
        return Raise(outcome);
    }
    if (places && !KeepPlaces(reinterpret_cast<TagObject*>(top)->handle, places.release(), path)) {
        Py_DECREF(top);
        return nullptr;
    }
    return top;
}

PyObject* TakeRoot(PyObject* self, PyObject*) {
    return TakeRootOf(self, std::string());
}

PyObject* TakeRootFrom(PyObject* self, PyObject* path) {
    std::string name;
    if (!FileSystemName(path, name)) {
        return nullptr;
    }
    return TakeRootOf(self, name);
}

PyObject* GetError(PyObject* self, void*) {
    PyObject* const error = AsParser(self)->error;
    PyObject* const answer = error != nullptr ? error : Py_None;
    Py_INCREF(answer);
    return answer;
}

// Reads the pointer without Usable, so it answers for a closed parser, and during a feed, without
// raising.
PyObject* GetClosed(PyObject* self, void*) {
    return PyBool_FromLong(AsParser(self)->parser == nullptr);
}

PyMethodDef kMethods[] = {
    {"_feed", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Feed)), METH_FASTCALL,
     "_feed($self, piece, final=False, /)\n--\n\n"
     "Parses the next piece, bytes; returns False when the library refuses the text."},
    {"root", Root, METH_NOARGS,
     "root($self, /)\n--\n\n"
     "The finished tree's top tag, still held by the parser, or None.\n\nThe parser destroys it "
     "on a later failed parse; take_root() hands it to the host instead."},
    {"take_root", TakeRoot, METH_NOARGS,
     "take_root($self, /)\n--\n\n"
     "Takes the finished tree: returns its owned top tag, or None when the document has not "
     "ended or did not parse. For a Parser made with places=True, the tags' places come with "
     "it."},
    {"_take_root_from", TakeRootFrom, METH_O,
     "_take_root_from($self, path, /)\n--\n\nAs take_root(), the places of the file `path`."},
    {"close", Close, METH_NOARGS,
     "close($self, /)\n--\n\n"
     "Destroys the parser. A finished tree it still holds is handed to the wrapper root() gave, "
     "or destroyed when there is none."},
    {"__enter__", Enter, METH_NOARGS, nullptr},
    {"__exit__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Exit)), METH_VARARGS,
     nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kProperties[] = {
    {"error", GetError, nullptr,
     "The ParseError of the refused document (MemoryError when the library ran out of memory), "
     "or None.",
     nullptr},
    {"closed", GetClosed, nullptr, "True once the parser was closed.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

} // namespace

// Filled in while the library is loaded, before PyInit__nkkivo readies the type.
// Py_TPFLAGS_BASETYPE is what lets a Python class derive from it, and tp_weaklistoffset has to
// name the field that ParserNew sets to null and ParserDealloc clears.
PyTypeObject ParserType = [] {
    PyTypeObject type = BlankType();
    type.tp_name = "nkkivo._nkkivo.Parser";
    type.tp_basicsize = sizeof(ParserObject);
    type.tp_dealloc = ParserDealloc;
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
    type.tp_doc = "The library's parser for one document, fed bytes in pieces.";
    type.tp_weaklistoffset = offsetof(ParserObject, weakrefs);
    type.tp_methods = kMethods;
    type.tp_getset = kProperties;
    type.tp_new = ParserNew;
    return type;
}();

bool IsParser(PyObject* object) {
    return object != nullptr && PyObject_TypeCheck(object, &ParserType) != 0;
}

} // namespace nkkivo_python
