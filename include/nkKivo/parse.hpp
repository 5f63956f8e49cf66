// nkKivo/parse.hpp: parsing, in its three parts: error.hpp (ParseError),
// parser.hpp (parse and Parser, for a text in memory) and
// file.hpp (parseFile). Include <nkKivo.hpp>, whose opening comment gives
// the conventions.
#ifndef NKKIVO_PARSE_HPP
#define NKKIVO_PARSE_HPP

#include <nkKivo/error.hpp>
#include <nkKivo/file.hpp>
#include <nkKivo/parser.hpp>

#endif // NKKIVO_PARSE_HPP
