// The nkkivo._nkkivo extension module: parsing whole documents and files,
// and the types of Tag, Parser and the walks.
#include "Errors.h"
#include "ParserObject.h"
#include "Pickling.h"
#include "Places.h"
#include "RecordsObject.h"
#include "TagFields.h"
#include "TypedReads.h"
#if defined(NKKIVO_PYTHON_TEST_HOOKS)
#include "TestHooks.h"
#endif
#include "Text.h"
#include "Walk.h"
#include "Wrappers.h"

#include <nkKivo.hpp>

#include <string>

namespace nkkivo_python {
namespace {

PyObject* Parse(PyObject*, PyObject* text) {
    Py_buffer document;
    // The view is held until the parse ends, which keeps the bytes in place while other threads
    // run: a bytearray, for one, refuses to be resized meanwhile. A str offers no buffer and fails
    // here with TypeError.
    if (PyObject_GetBuffer(text, &document, PyBUF_SIMPLE) < 0) {
        return nullptr;
    }
    const std::string_view bytes(static_cast<const char*>(document.buf),
                                 static_cast<std::size_t>(document.len));
    // The two GIL macros open and close a block of their own, so what is needed after the parse is
    // declared before them.
    KivoTagHandle top = nullptr;
    Outcome outcome;
    // release() lets the tree outlive the smart pointer that parse returns; Take then wraps the
    // bare handle. If the parse throws, `top` stays null and the outcome leads to Raise instead.
    Py_BEGIN_ALLOW_THREADS outcome = Caught([&] { top = nkKivo::parse(bytes).release(); });
    // Releasing the view needs the GIL, so it follows the macro, and it comes before the outcome
    // is looked at so that success and failure both release it.
    Py_END_ALLOW_THREADS PyBuffer_Release(&document);
    return outcome ? Take(top) : Raise(outcome);
}

PyObject* ParseFile(PyObject*, PyObject* path) {
    std::string name;
    // The name is copied into a C++ string while the GIL is held, so the parse below needs no
    // Python object.
    if (!FileSystemName(path, name)) {
        return nullptr;
    }
    KivoTagHandle top = nullptr;
    Outcome outcome;
    Py_BEGIN_ALLOW_THREADS outcome = Caught([&] { top = nkKivo::parseFile(name).release(); });
    // `path` goes along so that an OSError names the file as the caller gave it.
    Py_END_ALLOW_THREADS return outcome ? Take(top) : Raise(outcome, path);
}

// The top tag of a tree parsed with its places, which are kept, with
// `path` (empty for a text), while the top's wrapper lives.
PyObject* TakePlaced(nkKivo::PlacedTree& placed, std::string path) {
    // The places are given up to KeepPlaces only once the top tag has its wrapper, because an
    // entry is dropped by way of that tag.
    nkKivo::Places places = std::move(placed.places);
    PyObject* const top = Take(placed.tree.release());
    if (top == nullptr) {
        return nullptr;
    }
    // KeepPlaces frees the places itself when it fails, so only the wrapper is left to drop here.
    if (!KeepPlaces(reinterpret_cast<TagObject*>(top)->handle, places.release(), std::move(path))) {
        Py_DECREF(top);
        return nullptr;
    }
    return top;
}

// _parse_placed(text, path): `path`, None or the name of the file the text
// was read from, goes with the places.
PyObject* ParsePlaced(PyObject*, PyObject* const* args, Py_ssize_t count) {
    if (count != 2) {
        PyErr_SetString(PyExc_TypeError, "_parse_placed() takes a text and a path or None");
        return nullptr;
    }
    PyObject* const text = args[0];
    std::string path;
    // The path is converted before the buffer is taken, so this early return has no view to
    // release. None leaves `path` empty, which PlaceOf gives back as None.
    if (args[1] != Py_None && !FileSystemName(args[1], path)) {
        return nullptr;
    }
    Py_buffer document;
    if (PyObject_GetBuffer(text, &document, PyBUF_SIMPLE) < 0) {
        return nullptr;
    }
    const std::string_view bytes(static_cast<const char*>(document.buf),
                                 static_cast<std::size_t>(document.len));
    nkKivo::PlacedTree placed;
    Outcome outcome;
    Py_BEGIN_ALLOW_THREADS outcome =
        Caught([&] { placed = nkKivo::parse(bytes, nkKivo::withPlaces); });
    Py_END_ALLOW_THREADS PyBuffer_Release(&document);
    if (!outcome) {
        return Raise(outcome);
    }
    return TakePlaced(placed, std::move(path));
}

PyObject* ParseFilePlaced(PyObject*, PyObject* path) {
    std::string name;
    if (!FileSystemName(path, name)) {
        return nullptr;
    }
    nkKivo::PlacedTree placed;
    Outcome outcome;
    Py_BEGIN_ALLOW_THREADS outcome =
        Caught([&] { placed = nkKivo::parseFile(name, nkKivo::withPlaces); });
    Py_END_ALLOW_THREADS if (!outcome) {
        return Raise(outcome, path);
    }
    // The name may be moved from now, as the parse that read it is over.
    return TakePlaced(placed, std::move(name));
}

PyObject* CreateTag(PyObject*, PyObject* name) {
    Text bytes;
    if (!bytes.Read(name, "name")) {
        return nullptr;
    }
    // A bad name is refused with ValueError before the library is asked, so a null handle below is
    // reported as lack of memory.
    if (!CheckName(bytes.view(), "tag")) {
        return nullptr;
    }
    KivoTagHandle const tag = nkCreateKivoTag(bytes.c_str());
    return tag == nullptr ? PyErr_NoMemory() : Take(tag);
}

// The part of a docstring up to the "--" line is what Python shows as the function's signature,
// and the "/" in it marks the arguments as positional only. METH_FASTCALL functions take three
// parameters where PyCFunction has two, hence their casts; Python casts them back by the flag
// before calling. Such functions check their argument count themselves.
PyMethodDef kFunctions[] = {
    {"parse", Parse, METH_O,
     "parse(text, /)\n--\n\n"
     "Parses a whole document, bytes, and returns its owned top tag. Raises ParseError when the "
     "library refuses the text."},
    {"parse_file", ParseFile, METH_O,
     "parse_file(path, /)\n--\n\n"
     "Parses the file at `path`, read in pieces, and returns its owned top tag. Raises "
     "ParseError when the library refuses the text, OSError when the file cannot be read."},
    {"_parse_placed", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(ParsePlaced)),
     METH_FASTCALL,
     "_parse_placed(text, path, /)\n--\n\nAs parse, and keeps the places of the tree's tags, "
     "of the file `path` (None for a text)."},
    {"_parse_file_placed", ParseFilePlaced, METH_O,
     "_parse_file_placed(path, /)\n--\n\nAs parse_file, and keeps the places of the tree's "
     "tags."},
    {"_set_place_class", SetPlaceClass, METH_O, "Sets the class of Tag.place."},
    {"create_tag", CreateTag, METH_O,
     "create_tag(name, /)\n--\n\n"
     "Returns a new owned tag named `name`; ValueError when the name is not an XML name."},
    {"_rebuild", RebuildTag, METH_O, "The owned tree a pickled tag's records describe."},
    {"_set_conversion_error", SetConversionErrorClass, METH_O,
     "Sets the class of the errors a typed read raises."},
    {"_set_attribute_map", SetAttributeMapClass, METH_O, "Sets the class of Tag.attrib."},
    {"_set_parse_error", SetParseErrorClass, METH_O,
     "Sets the class of the errors a refusal raises."},
    {"refusal_text", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(RefusalText)),
     METH_FASTCALL,
     "refusal_text(message, line, column, path, /)\n--\n\n"
     "Returns what str() of a ParseError says: \"PATH: line L, column C: message\", without "
     "the path when `path` is None and without the place when `line` is 0."},
    {nullptr, nullptr, 0, nullptr},
};

// The size of -1 says that the module keeps its state in C++ globals, such as the classes the
// package hands over, and so does not support sub-interpreters.
PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "nkkivo._nkkivo",
    "The library and its C++ layer, compiled for Python.",
    -1,
    kFunctions,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// The release, the library's own: NKKIVO_VERSION_* of nkKivo.h.
bool AddVersion(PyObject* module) {
    PyObject* const version = PyUnicode_FromFormat("%d.%d.%d", NKKIVO_VERSION_MAJOR,
                                                   NKKIVO_VERSION_MINOR, NKKIVO_VERSION_PATCH);
    if (version == nullptr) {
        return false;
    }
    // PyModule_AddObject takes over the reference only when it succeeds, so a failure leaves it to
    // be released here.
    if (PyModule_AddObject(module, "__version__", version) < 0) {
        Py_DECREF(version);
        return false;
    }
    return true;
}

bool AddType(PyObject* module, const char* name, PyTypeObject* type) {
    // The module takes over one reference, so one is made for it first and taken back if the add
    // fails.
    Py_INCREF(type);
    if (PyModule_AddObject(module, name, reinterpret_cast<PyObject*>(type)) < 0) {
        Py_DECREF(type);
        return false;
    }
    return true;
}

} // namespace
} // namespace nkkivo_python

// The name is the one Python looks for: PyInit_ and the module's name.
PyMODINIT_FUNC PyInit__nkkivo() { // NOLINT(bugprone-reserved-identifier)
    using namespace nkkivo_python;
    // PyType_Ready fills in what a type inherits and must succeed before the type is used. The
    // walk types are readied here too, though they are not added to the module below.
    if (PyType_Ready(&TagType) < 0 || PyType_Ready(&ParserType) < 0 ||
        PyType_Ready(&RecordsType) < 0 || !ReadyWalkTypes()) {
        return nullptr;
    }
    PyObject* const module = PyModule_Create(&kModule);
    if (module == nullptr) {
        return nullptr;
    }
    // The chain stops at the first step that fails, whose exception stays set, and dropping the
    // module releases what was added before it. The kinds' names come from the constants in
    // Errors.cpp, so both languages share one spelling.
    if (!AddVersion(module) ||
        PyModule_AddStringConstant(module, "LIMIT_MESSAGE", NKKIVO_DEFAULTED_LIMIT_MESSAGE) < 0 ||
        PyModule_AddIntConstant(module, "FILE_PIECE_BYTES",
                                static_cast<long>(nkKivo::kFilePieceBytes)) < 0 ||
        PyModule_AddStringConstant(module, "NOT_WELL_FORMED", kNotWellFormed) < 0 ||
        PyModule_AddStringConstant(module, "LIMIT", kLimit) < 0 ||
        PyModule_AddStringConstant(module, "UNCONFIRMED", kUnconfirmed) < 0 ||
        !AddType(module, "Tag", &TagType) || !AddType(module, "Parser", &ParserType) ||
        !AddType(module, "_Records", &RecordsType)) {
        Py_DECREF(module);
        return nullptr;
    }
#if defined(NKKIVO_PYTHON_TEST_HOOKS)
    if (!AddTestHooks(module)) {
        Py_DECREF(module);
        return nullptr;
    }
#endif
    return module;
}
