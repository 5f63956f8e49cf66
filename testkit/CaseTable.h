#ifndef NKKIVO_TESTKIT_CASETABLE_H
#define NKKIVO_TESTKIT_CASETABLE_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Tables of cases that the C++ tests and the Python tests both read, kept as
// text in testkit/: one case a line, its fields separated by " | "; empty
// lines and lines starting with '#' say nothing. bindings/python/testkit.py
// reads the same form.

// The fields of each case in `path`, as written; a case without exactly
// `fieldCount` fields, an unreadable file or one without cases throws
// std::runtime_error naming the file and line.
std::vector<std::vector<std::string>> ReadCaseTable(const std::string& path,
                                                    std::size_t fieldCount);

// The bytes a field stands for: \n, \r, \t, \\ and \xHH spelled out, and
// {{N*text}} as N copies of text. A malformed escape or repeat throws
// std::runtime_error.
std::string ExpandField(std::string_view field);

#endif
