#ifndef NKKIVO_ENTITIES_ENTITYREFERENCES_H
#define NKKIVO_ENTITIES_ENTITYREFERENCES_H

#include "parser/ParseRefusal.h"

#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace nkKivo::internal {

// What the parser does with a reference to an entity that expat cannot
// expand because the DTD declaring it is external, and never read. expat
// reports such a reference in text as skipped and drops one in an attribute
// value without a word; either would lose text. A DOCTYPE naming one of the
// well-known DTDs of KnownDtdEntities has that DTD's entities expanded from
// its table, in text and in attribute values; any other such reference
// refuses the document, as expat refuses one to an undeclared entity when
// there is no external DTD.
//
// Two more kinds of reference are refused the same way: one to an external
// parsed entity, which the library never reads (expat would drop it without
// a word), and, once the DTD referred to a parameter entity it does not
// read, one to a name that entity might have declared: nothing can tell
// what it means then, so the known DTD's table is no longer asked.
//
// Only a document with a DOCTYPE can have such references, so only there
// are start tags and attribute defaults read again: expat converts their
// text to UTF-8 on request (XML_DefaultCurrent), whatever the document's
// encoding, and each reference in it is checked against the entities
// declared so far. A start tag whose attributes lost a known DTD's entity is
// read once more by a second expat, given the document's declarations and
// the DTD's entities once, and then each such start tag as content: it
// rebuilds the attributes exactly as expat would have built them, in time
// proportional to the tag.
//
// The methods throw Refused for a reference nothing expands, and
// std::bad_alloc; the parser's handlers turn either into a stopped parse.
class EntityReferences {
  public:
    using Place = ParseRefusal::Place;

    // Where the refused reference begins (line and column from 1, in
    // characters) and the name nothing expands. Thrown as it is, not as a
    // std::exception: a polymorphic type would have the sanitizers' checks
    // of dynamic types reach into a C host's link.
    struct Refused {
        Place place;
        std::string entity;
    };

    // A text to read again that expat will not hold, though memory did
    // not run out.
    struct TooLarge {};

    EntityReferences() = default;
    ~EntityReferences();
    EntityReferences(const EntityReferences&) = delete;
    EntityReferences& operator=(const EntityReferences&) = delete;
    EntityReferences(EntityReferences&&) = delete;
    EntityReferences& operator=(EntityReferences&&) = delete;

    // Hands expat the prolog's handler (whose user data is the owner): it
    // must give EntityReferences each prolog event not otherwise handled,
    // through PrologEvent, which is how the DOCTYPE and its public
    // identifier are seen without a DOCTYPE handler, which would make expat
    // check the identifier more strictly than it does today.
    void Register(XML_Parser parser, XML_DefaultHandler prologHandler);
    void PrologEvent(std::string_view text);
    // At each start tag until it returns false: the first start tag ends
    // the prolog, and a document without a DOCTYPE needs no more checks.
    // Inline: it is asked at every start tag.
    bool Watching(XML_Parser parser) {
        if (inProlog_) {
            EndProlog(parser);
        }
        return watching_;
    }
    // The encoding the XML declaration names, or null for none.
    void DeclareEncoding(const XML_Char* encoding);
    void DeclareEntity(const XML_Char* name, bool isParameter, const XML_Char* value, int length,
                       const XML_Char* systemId, const XML_Char* publicId);
    // `parser` is the document's expat, inside its attribute list handler.
    void DeclareAttribute(XML_Parser parser, const XML_Char* element, const XML_Char* name,
                          const XML_Char* type, const XML_Char* value, bool isRequired);
    // The text a reference expat skipped in character data stands for.
    std::string_view Skipped(XML_Parser parser, const XML_Char* name, bool isParameter) const;
    // Inside expat's external entity handler: always throws Refused, naming
    // the external entity `context` and the identifiers point to.
    [[noreturn]] void ExternalReference(XML_Parser parser, const XML_Char* context,
                                        const XML_Char* systemId, const XML_Char* publicId) const;

    // Inside the start element handler of `parser`: null when expat's
    // attributes lost nothing, else the rebuilt attributes in expat's layout
    // (name, value, ..., null), valid until the next call.
    const XML_Char** CheckStartTag(XML_Parser parser, const XML_Char* element);

    // Where the event last read again (a start tag, a default) starts.
    Place EventPlace() const { return textPlace_; }
    // Where `parser` stands now.
    static Place CurrentPlace(XML_Parser parser);

  private:
    enum class Uses { Unchecked, Checking, Nothing, KnownDtd };
    struct Entity {
        std::string name;
        std::string value;
        std::string systemId;
        std::string publicId;
        bool internal;
        Uses uses;
    };
    struct AttributeDeclaration {
        std::string element;
        std::string name;
        std::string type;
        std::string literal; // the default as written, quotes and all; empty for none
        bool isRequired;
    };

    void EndProlog(XML_Parser parser);
    std::string DefaultLiteral(XML_Parser parser, const XML_Char* value);
    std::string InUtf8(std::string_view literal);
    // The current event's text in UTF-8, in text_, and where it starts, in
    // textPlace_.
    void CaptureCurrent(XML_Parser parser);
    static void XMLCALL OnCollect(void* self, const XML_Char* text, int length) noexcept;
    // Whether `text`, the captured event in UTF-8, uses a known DTD's
    // entity; throws Refused, placed at the reference, when it uses an
    // entity nothing expands.
    bool UsesKnownDtd(std::string_view text);
    Uses UsesOfName(std::string_view name);
    // What the known DTD's table gives `name`, or null; always null once the
    // DTD referred to a parameter entity that is not read.
    const char* FromTable(std::string_view name) const;
    // Refused at `at` bytes into `text`, UTF-8 that starts at `start`.
    [[noreturn]] static void Refuse(const Place& start, std::string_view text, std::size_t at,
                                    std::string_view entity);
    const XML_Char** Rebuild(const XML_Char* element);
    void ThrowIfShort(XML_Error code, std::uint64_t refusedBefore) const;
    // Feeds the rebuilding expat; false when it refuses.
    bool FeedRebuilder(const std::string& text);
    std::string Declarations() const;
    static void XMLCALL OnRebuiltStart(void* self, const XML_Char* name,
                                       const XML_Char** attributes) noexcept;

    XML_DefaultHandler prologHandler_ = nullptr;
    bool inProlog_ = true;
    bool watching_ = false;
    // Where the prolog's events are in the DOCTYPE's head, before its
    // internal subset or end: the identifier follows the word PUBLIC.
    bool inDoctypeHead_ = false;
    bool publicIdNext_ = false;
    bool unreadParameterEntity_ = false;
    std::string encoding_;
    std::string decoded_;
    std::string* collecting_ = &text_;
    unsigned dtdSet_ = 0;
    std::vector<Entity> entities_;
    std::unordered_map<std::string, std::size_t> entityIndex_;
    std::vector<AttributeDeclaration> attributes_;
    // Elements with a default that uses a known DTD's entity.
    std::unordered_set<std::string> expandedDefaults_;
    std::string text_;
    Place textPlace_{};
    // The name UsesOfName found nothing to expand.
    std::string unexpandable_;
    // Reads the rebuilt start tags, inside a root element it never ends,
    // after the document's declarations; made at the first rebuild.
    XML_Parser rebuilder_ = nullptr;
    bool captureFailed_ = false;
    std::vector<std::string> rebuilt_;
    std::vector<const XML_Char*> rebuiltView_;
};

} // namespace nkKivo::internal

#endif
