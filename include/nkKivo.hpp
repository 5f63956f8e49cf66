// nkKivo.hpp: a C++17 layer over nkKivo.h.
//
// Its headers declare; its bodies are compiled once, into the static
// archive nkKivoCxx, which calls only the functions of nkKivo.h and of
// nkKivoCheck.h, the companion library that says where and why a document
// was refused (nkKivo.h reports only that it was): a program that includes
// this header links nkKivoCxx, nkKivo and nkKivoCheck, never expat. Through
// CMake, link nkKivo::cxx (find_package(nkKivo COMPONENTS cxx)); through
// pkg-config, use the package nkKivo-cxx.
//
// Conventions that hold for everything below
// ------------------------------------------
// Ownership. A Tree owns one whole tree and destroys it in its destructor; it
//   moves but does not copy. A Tag is a view of one tag: it owns nothing, is
//   cheap to copy, and is valid as long as the tree holding that tag lives.
//   Ownership moves where the C interface moves it: Tag::append and
//   Tag::insert consume a Tree (the new parent owns it from then on) and
//   Tag::detach hands a sub tag back as a Tree.
//
// Null. A default Tag and an empty Tree stand for "none". Reading through
//   them gives the C interface's null results: an empty string, 0, an empty
//   range, a null Tag. Editing through a null Tag throws
//   std::invalid_argument.
//
// Indices. Indices are std::size_t. An index at or beyond the count is out
//   of range: reading there gives a null Tag or an empty Attr, detaching
//   there gives an empty Tree, inserting there appends.
//
// Strings. Strings passed in are std::string_view; the library copies them.
//   One with an embedded NUL is refused with std::invalid_argument, never cut
//   short. Strings returned are std::string_view into the tag: a name or a
//   value lives until that string is set again or the tag is destroyed; an
//   attribute's name and value live only until the tag's attribute list
//   changes in any way (an attribute set, removed or cleared, this one or
//   another) or the tag is destroyed. Their bytes are UTF-8 as expat gave
//   them; a returned view is also NUL-terminated at data()[size()].
//
// Failures. An exhausted heap throws std::bad_alloc. A refused document
//   throws ParseError; a tree the writer cannot express throws WriteError;
//   an attribute or value that is not the number asked for throws
//   ConversionError; a malformed path throws PathError;
//   a bad argument throws std::invalid_argument; a Parser used after its
//   document ended throws std::logic_error; a file that cannot be read
//   throws std::system_error. Every failed edit leaves every
//   tree as it was. Built without exceptions, the parse functions and the
//   writer return their error instead (see ParseResult; an unreadable file
//   is an error at line 0, column 0), Tag::readAttr, Tag::readValue and
//   checkPath test without throwing, and every other failure above ends the
//   program, as operator new does there: std::abort after its message, or
//   std::terminate for one met inside the compiled layer.
//
// Threads. As for the C interface: one tree, or one Parser, is used by one
//   thread at a time; different trees may be used from different threads.
//
// The layer comes in parts, each a header of its own under nkKivo/:
// tree.hpp (Tag, Tree, their ranges, Walk and the deep searches),
// convert.hpp (the texts Tag::attrAs and Tag::valueAs read, and
// ConversionError), path.hpp (select and its grammar), writer.hpp (write
// and toXml), error.hpp (ParseError), result.hpp (ParseResult, what a
// build without exceptions gets back), parser.hpp (parse and Parser),
// file.hpp (parseFile), places.hpp (where each tag of a tree parsed
// withPlaces came from) and records.hpp (a document read record by record,
// each a tree of its own). Include this header; it brings them all.
#ifndef NKKIVO_HPP
#define NKKIVO_HPP

#include <nkKivo/convert.hpp>
#include <nkKivo/error.hpp>
#include <nkKivo/file.hpp>
#include <nkKivo/parser.hpp>
#include <nkKivo/path.hpp>
#include <nkKivo/places.hpp>
#include <nkKivo/records.hpp>
#include <nkKivo/tree.hpp>
#include <nkKivo/writer.hpp>

#endif // NKKIVO_HPP
