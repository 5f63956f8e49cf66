#ifndef NKKIVO_PARSER_ENTITYREFERENCES_H
#define NKKIVO_PARSER_ENTITYREFERENCES_H

#include <expat.h>

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// What the parser does with a reference to an entity that expat cannot
// expand because the DTD declaring it is external, and never read. expat
// reports such a reference in text as skipped and drops one in an attribute
// value without a word; either would lose text. A DOCTYPE naming one of the
// well-known DTDs of KnownDtdEntities has that DTD's entities expanded from
// its table, in text and in attribute values; any other such reference
// refuses the document, as expat refuses one to an undeclared entity when
// there is no external DTD.
//
// Only a document with a DOCTYPE can have such references, so only there
// are start tags and attribute defaults read again: expat converts their
// text to UTF-8 on request (XML_DefaultCurrent), and each reference in it is
// checked against the entities declared so far. A start tag whose attributes
// lost a known DTD's entity is read once more by a throwaway expat, given
// the document's declarations and the DTD's entities, which rebuilds its
// attributes exactly as expat would have built them.
//
// The methods throw Refused for a reference nothing expands, and
// std::bad_alloc; the parser's handlers turn either into a stopped parse.
class EntityReferences {
  public:
    struct Refused : std::exception {};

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
    void DeclareEntity(const XML_Char* name, bool isParameter, const XML_Char* value, int length);
    // `parser` is the document's expat, inside its attribute list handler.
    void DeclareAttribute(XML_Parser parser, const XML_Char* element, const XML_Char* name,
                          const XML_Char* type, const XML_Char* value, bool isRequired);
    // The text a reference expat skipped in character data stands for.
    std::string_view Skipped(const XML_Char* name, bool isParameter) const;

    // Inside the start element handler of `parser`: null when expat's
    // attributes lost nothing, else the rebuilt attributes in expat's layout
    // (name, value, ..., null), valid until the next call.
    const XML_Char** CheckStartTag(XML_Parser parser, const XML_Char* element);

  private:
    enum class Uses { Unchecked, Checking, Nothing, KnownDtd };
    struct Entity {
        std::string name;
        std::string value;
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
    // The current event's text in UTF-8, in text_.
    void CaptureCurrent(XML_Parser parser);
    static void XMLCALL OnDefault(void* self, const XML_Char* text, int length) noexcept;
    // Whether `text` uses a known DTD's entity; throws Refused when it uses
    // an entity nothing expands.
    bool UsesKnownDtd(std::string_view text);
    Uses UsesOfName(std::string_view name);
    const XML_Char** Rebuild(const XML_Char* element);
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
    bool utf8Input_ = true;
    unsigned dtdSet_ = 0;
    std::vector<Entity> entities_;
    std::unordered_map<std::string, std::size_t> entityIndex_;
    std::vector<AttributeDeclaration> attributes_;
    // Elements with a default that uses a known DTD's entity.
    std::vector<std::string> expandedDefaults_;
    std::string text_;
    // Declarations() once a start tag is first rebuilt.
    std::string declarations_;
    bool captureFailed_ = false;
    std::vector<std::string> rebuilt_;
    std::vector<const XML_Char*> rebuiltView_;
};

#endif
