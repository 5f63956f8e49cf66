#ifndef NKKIVO_TESTKIT_CONFORMANCECATALOG_H
#define NKKIVO_TESTKIT_CONFORMANCECATALOG_H

#include <filesystem>
#include <string>
#include <vector>

// One case of the XML conformance suite's catalog.
struct CatalogEntry {
    std::string id;
    std::string type;
    std::filesystem::path document;
    std::filesystem::path output; // empty when the case has no canonical form
};

// The whole file, as bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Reads the catalog xmlconf.xml under `root` (the unpacked suite's xmlconf
// folder) and every collection file it includes. Reports a catalog that does
// not parse as a GoogleTest failure.
std::vector<CatalogEntry> ReadCatalog(const std::filesystem::path& root);

// Every document the catalog lists, each path once, in path order.
std::vector<std::filesystem::path> CatalogDocuments(const std::vector<CatalogEntry>& entries);

#endif
