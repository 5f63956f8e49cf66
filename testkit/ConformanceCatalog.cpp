/*
 * Walks the catalog by recursive parsing: each external entity is read and parsed by a child
 * parser inside the parent's callback, and TEST elements met at any depth are appended to one
 * list. The callbacks reach the shared CatalogReader through expat's user data. A stack of folders
 * follows the nesting, so relative paths resolve against the file that holds them. Parse errors
 * are recorded as non-fatal test failures, and the entries gathered up to then are still returned.
 */
#include "testkit/ConformanceCatalog.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// expat passes names and values alternating in one null-terminated array, hence the step of two.
// Null means the attribute is absent.
const char* FindAttribute(const XML_Char** attributes, const char* name) {
    for (int i = 0; attributes[i] != nullptr; i += 2) {
        if (std::string(attributes[i]) == name) {
            return attributes[i + 1];
        }
    }
    return nullptr;
}

// Reads the catalog with expat itself: xmlconf.xml includes each collection
// file as an external entity, and each collection lists TEST elements whose
// URI and OUTPUT are relative to the collection file. Some collections are
// fragments with many top-level elements, which only parse as entities.
class CatalogReader {
  public:
    explicit CatalogReader(fs::path root) : root_(std::move(root)) {}

    // Meant for one call per reader, as it moves the entries out and leaves the root folder on the
    // stack.
    std::vector<CatalogEntry> Read() {
        const std::string text = ReadFile(root_ / "xmlconf.xml");
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, this);
        XML_SetStartElementHandler(parser, OnStartElement);
        XML_SetExternalEntityRefHandler(parser, OnExternalEntity);
        // The callbacks use the top of the stack, so the root must be there before parsing starts.
        bases_.push_back(root_);
        const bool parsed =
            XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) != XML_STATUS_ERROR;
        // The message needs the parser's error state, so it is built before the parser is freed.
        // An unreadable xmlconf.xml arrives as empty text, which expat refuses, and so fails here
        // as well.
        EXPECT_TRUE(parsed) << "the catalog does not parse: "
                            << XML_ErrorString(XML_GetErrorCode(parser)) << " at line "
                            << XML_GetCurrentLineNumber(parser);
        XML_ParserFree(parser);
        return std::move(entries_);
    }

  private:
    static int XMLCALL OnExternalEntity(XML_Parser parser, const XML_Char* context,
                                        const XML_Char* /*base*/, const XML_Char* systemId,
                                        const XML_Char* /*publicId*/) {
        auto* const reader = static_cast<CatalogReader*>(XML_GetUserData(parser));
        const fs::path path = reader->bases_.back() / systemId;
        const std::string text = ReadFile(path);
        // The child parser inherits the handlers and user data, so its elements land in the same
        // list and entities nested in it come back to this function.
        XML_Parser entityParser = XML_ExternalEntityParserCreate(parser, context, nullptr);
        // For the system id "a/b.xml" at the root, the folder becomes root/a, and a URI "c.xml" in
        // that file resolves to root/a/c.xml. The folder is popped right after the parse so that
        // the parent's later entries resolve against its own folder again.
        reader->bases_.push_back(path.parent_path());
        const XML_Status status =
            XML_Parse(entityParser, text.data(), static_cast<int>(text.size()), 1);
        reader->bases_.pop_back();
        EXPECT_NE(status, XML_STATUS_ERROR)
            << path << ": " << XML_ErrorString(XML_GetErrorCode(entityParser)) << " at line "
            << XML_GetCurrentLineNumber(entityParser);
        XML_ParserFree(entityParser);
        // XML_STATUS_ERROR is zero, which tells the parent parser that the entity failed and makes
        // its parse fail too.
        return status;
    }

    static void XMLCALL OnStartElement(void* userData, const XML_Char* name,
                                       const XML_Char** attributes) {
        auto* const reader = static_cast<CatalogReader*>(userData);
        if (std::string(name) != "TEST") {
            return;
        }
        const fs::path& base = reader->bases_.back();
        const char* id = FindAttribute(attributes, "ID");
        const char* type = FindAttribute(attributes, "TYPE");
        const char* uri = FindAttribute(attributes, "URI");
        const char* output = FindAttribute(attributes, "OUTPUT");
        // A missing attribute becomes an empty string or an empty path, not the bare folder.
        reader->entries_.push_back({id != nullptr ? id : "", type != nullptr ? type : "",
                                    uri != nullptr ? base / uri : fs::path(),
                                    output != nullptr ? base / output : fs::path()});
    }

    fs::path root_;
    // The folder of the file being read, innermost last.
    std::vector<fs::path> bases_;
    std::vector<CatalogEntry> entries_;
};

} // namespace

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<CatalogEntry> ReadCatalog(const fs::path& root) {
    return CatalogReader(root).Read();
}

// The set both drops repeated paths and sorts them, so the result does not depend on catalog
// order.
std::vector<fs::path> CatalogDocuments(const std::vector<CatalogEntry>& entries) {
    std::set<fs::path> unique;
    for (const CatalogEntry& entry : entries) {
        unique.insert(entry.document);
    }
    return {unique.begin(), unique.end()};
}
