#ifndef NKKIVO_TESTKIT_RULEDEXPAT_H
#define NKKIVO_TESTKIT_RULEDEXPAT_H

#include "testkit/BareExpat.h"

#include <expat.h>

#include <string>
#include <string_view>
#include <unordered_map>

// Bare expat (MakeBareExpat) plus the library's rule for a reference expat
// cannot expand because the DTD declaring it is external: a well-known
// DTD's entity (named by its public identifier) reads as its text, any
// other such reference refuses the document, and so does one to an external
// parsed entity, and, after a reference to a parameter entity, one to any
// name the known DTD would give. Written apart from the
// library's own handling, so the two check each other; only the table of
// the DTDs' entities is shared, as the encoding tables are.
//
// It owns expat's user data: the caller's start, end and character data
// handlers are given to Forward and get the caller's data. A known DTD's
// entity in an attribute value is not rebuilt here: such a start tag
// refuses, so a test must not ask this yardstick about one.
class RuledExpat {
  public:
    RuledExpat();
    RuledExpat(const RuledExpat&) = delete;
    RuledExpat& operator=(const RuledExpat&) = delete;

    // Null when expat could not allocate.
    XML_Parser get() const noexcept { return parser_.get(); }

    void Forward(void* data, XML_StartElementHandler start, XML_EndElementHandler end,
                 XML_CharacterDataHandler text);

  private:
    static void XMLCALL OnProlog(void* self, const XML_Char* text, int length);
    static void XMLCALL OnEntity(void* self, const XML_Char* name, int isParameter,
                                 const XML_Char* value, int length, const XML_Char* base,
                                 const XML_Char* systemId, const XML_Char* publicId,
                                 const XML_Char* notation);
    static void XMLCALL OnAttlist(void* self, const XML_Char* element, const XML_Char* name,
                                  const XML_Char* type, const XML_Char* value, int isRequired);
    static void XMLCALL OnSkipped(void* self, const XML_Char* name, int isParameter);
    static int XMLCALL OnExternal(XML_Parser parser, const XML_Char* context, const XML_Char* base,
                                  const XML_Char* systemId, const XML_Char* publicId);
    // The known DTD's text for `name`, or null, as the library reads it.
    const char* FromTable(const XML_Char* name) const;
    static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attributes);
    static void XMLCALL OnEnd(void* self, const XML_Char* name);
    static void XMLCALL OnText(void* self, const XML_Char* text, int length);
    static void XMLCALL OnCapture(void* self, const XML_Char* text, int length);

    // False, after stopping expat, when `text` refers to an entity that is
    // neither predefined nor declared nor the known DTD's; `knownUsed` tells
    // whether it needs the known DTD's.
    bool Admit(std::string_view text, bool& knownUsed);
    void Refuse();

    ExpatPointer parser_;
    void* data_ = nullptr;
    XML_StartElementHandler start_ = nullptr;
    XML_EndElementHandler end_ = nullptr;
    XML_CharacterDataHandler text_ = nullptr;
    // Set once refused: expat may still report the end of an empty element
    // whose start tag refused, which the caller never saw start.
    bool refused_ = false;
    bool inProlog_ = true;
    bool hasDoctype_ = false;
    bool inHead_ = false;
    bool publicNext_ = false;
    unsigned dtdSet_ = 0;
    bool unreadParameterEntity_ = false;
    std::unordered_map<std::string, std::string> declared_;
    std::string captured_;
};

#endif
