#ifndef NKKIVO_PARSER_KIVOPARSER_H
#define NKKIVO_PARSER_KIVOPARSER_H

#include "entities/EntityReferences.h"
#include "parser/ParseRefusal.h"
#include "parser/TagStack.h"
#include "parser/TextStack.h"
#include "tree/TreePages.h"

#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace nkKivo::internal {

class KivoTag;
class TagPlaces;

// Builds one document's tree from XML text given in pieces. expat reports
// element starts, ends and character data; the parser keeps the stack of open
// elements and gathers each element's value: the text between two element
// boundaries is one run, trimmed at both ends, and an element's runs are
// joined. The values of all open elements wait in one buffer, stacked like
// the elements, and each goes into its tag, exactly sized, when its element
// ends: appending run by run to the tag would copy a value with many runs
// over and over.
//
// States, from openTags_ and root_:
//   fresh             openTags_ empty,     root_ null
//   inside document   openTags_ not empty, root_ null
//   complete          openTags_ empty,     root_ = the tree
//   taken or failed   openTags_ empty,     root_ null
// closed_ is set by the final piece and by any failure; a closed parser
// refuses every later call without reaching expat.
//
// A tag receives its sub tags when its element ends, all at once in an
// exactly sized array; until then they wait in pendingSubTags_, so no array
// is regrown child by child. While a document is open the parser therefore
// owns the bottom open tag (the unfinished document element) and every tag in
// pendingSubTags_ (each a top tag with its finished subtree, or an open
// element whose own sub tags are still pending). The handlers never let an
// exception unwind through expat: they stop the parse instead.
//
// A parser made to check, not to build, reads the same pieces by the same
// rules and reaches the same verdict, but makes no tree: it serves to say
// where and why a text is refused without holding a second tree.
class KivoParser {
  public:
    enum class Mode { BuildTree, CheckOnly };

    // Throws std::bad_alloc when expat cannot create its parser object.
    explicit KivoParser(Mode mode = Mode::BuildTree);
    ~KivoParser();
    KivoParser(const KivoParser&) = delete;
    KivoParser& operator=(const KivoParser&) = delete;
    KivoParser(KivoParser&&) = delete;
    KivoParser& operator=(KivoParser&&) = delete;

    // Has a parser that builds a tree note in `places` where each tag's
    // start tag stands, from the first piece on. `places` outlives the
    // parse; a parser that only checks makes no tags to place.
    void NotePlaces(TagPlaces* places) noexcept { places_ = buildsTree_ ? places : nullptr; }

    // Which elements a parser that builds a tree hands out one by one, each
    // as a tree of its own, instead of adding them to their parents: those
    // at `depth` (the document element is at 1; 0 picks none by depth) and
    // those named `name` (empty: none by name). An element inside one
    // handed out is part of it. The document element never is: what stays
    // of it, its attributes, value and other sub tags, is the tree.
    struct RecordRule {
        std::size_t depth = 0;
        std::string name;
    };
    // Set before the first piece.
    void SplitRecords(RecordRule rule) {
        splitsRecords_ = rule.depth != 0 || !rule.name.empty();
        recordRule_ = std::move(rule);
    }
    // The next element the rule picked out that has ended, in document
    // order, handed over; null when none is waiting. Those waiting when a
    // text is refused stay to be taken.
    KivoTag* TakeRecord() noexcept;

    bool ParseBuffer(const char* buffer, int length, bool isFinal);
    KivoTag* TakeRoot(bool detach);
    // Why the parser refused its text; Kind::None while it has not.
    const ParseRefusal& Refusal() const { return refusal_; }

  private:
    static void XMLCALL OnStartElement(void* userData, const XML_Char* name,
                                       const XML_Char** attributes);
    static void XMLCALL OnCheckStartElement(void* userData, const XML_Char* name,
                                            const XML_Char** attributes);
    static void XMLCALL OnEndElement(void* userData, const XML_Char* name);
    static void XMLCALL OnCharacterData(void* userData, const XML_Char* characters, int length);
    static void XMLCALL OnPrologEvent(void* userData, const XML_Char* text, int length);
    static void XMLCALL OnEntityDecl(void* userData, const XML_Char* name, int isParameter,
                                     const XML_Char* value, int length, const XML_Char* base,
                                     const XML_Char* systemId, const XML_Char* publicId,
                                     const XML_Char* notation);
    static void XMLCALL OnAttlistDecl(void* userData, const XML_Char* element, const XML_Char* name,
                                      const XML_Char* type, const XML_Char* value, int isRequired);
    static void XMLCALL OnXmlDecl(void* userData, const XML_Char* version, const XML_Char* encoding,
                                  int standalone);
    static void XMLCALL OnSkippedEntity(void* userData, const XML_Char* name, int isParameter);
    static int XMLCALL OnExternalEntityRef(XML_Parser parser, const XML_Char* context,
                                           const XML_Char* base, const XML_Char* systemId,
                                           const XML_Char* publicId);

    void StartElement(const XML_Char* name, const XML_Char** attributes);
    // The rules a start tag must pass, tree or no tree: its references and
    // the defaulted-attribute limit. The attributes to build the tag from,
    // or null when the tag is refused.
    const XML_Char** CheckStartTag(const XML_Char* name, const XML_Char** attributes,
                                   std::size_t& count);
    void EndElement();
    void AddCharacters(const XML_Char* characters, std::size_t length);
    void EndRun();
    bool ParseOpening(const char* buffer, int length, bool isFinal);
    bool ParseThroughExpat(const char* buffer, int length, bool isFinal);
    // Adds what the start tag's defaulted attributes (from `specified` to
    // `count`) cost to defaultedBytes_; false once that is over the limit.
    bool AdmitDefaultedAttributes(const XML_Char** attributes, std::size_t specified,
                                  std::size_t count);
    std::uint64_t InputBytesRead() const;
    template <typename Step> static void RunHandlerStep(void* userData, Step step) noexcept;
    // Stops the parse for a refusal of the library's own, at the current
    // place unless the refusal carries one.
    void StopOnFailure(ParseRefusal::Kind kind, const char* reason);
    void StopOnRefusedReference(const EntityReferences::Refused& refused);
    // `heapRefused`: the heap refused expat an allocation during the call.
    void RecordExpatRefusal(XML_Error code, bool heapRefused);
    void RecordPlace();
    void DestroyHeldTree();
    void DestroyUnfinishedDocument();

    // Declared first so that it outlives every tag the parser destroys; tags
    // handed out keep their pages alive on their own.
    TreePages pages_;
    XML_Parser expatParser_ = nullptr;
    KivoTag* root_ = nullptr;
    // The values of the open elements, innermost last; the current run
    // starts at runStart_ and has its leading white space dropped.
    TextStack valueText_;
    std::size_t runStart_ = 0;
    // An open element, the index in pendingSubTags_ where its sub tags
    // begin, and the index in valueText_ where its value begins.
    struct OpenTag {
        KivoTag* tag;
        std::size_t firstSubTag;
        std::size_t valueStart;
        // Picked out by recordRule_: handed out once it ends.
        bool record;
    };
    bool IsRecord(const XML_Char* name) const;
    std::vector<OpenTag> openTags_;
    TagStack pendingSubTags_;
    // Set when a handler could not allocate; expat may still deliver a few
    // events after XML_StopParser, and they must be ignored.
    bool handlerFailed_ = false;
    // A short first piece, held back until expat can tell the encoding from
    // it (see ParseOpening). Never more than a few bytes, so the string keeps
    // them without allocating.
    std::string opening_;
    bool openingPassed_ = false;
    bool closed_ = false;
    // Set once nkGetParserKivo handed the finished tree out without detach:
    // from then on the host may hold it, so deleting the parser leaves it be.
    bool rootHandedOut_ = false;
    // Bytes the DTD's attribute defaults have added to the tree so far.
    std::uint64_t defaultedBytes_ = 0;
    // References to entities of a DTD expat does not read.
    EntityReferences references_;
    ParseRefusal refusal_;
    TagPlaces* places_ = nullptr;
    RecordRule recordRule_;
    // Whether any rule picks records: a plain parse then asks nothing per tag.
    bool splitsRecords_ = false;
    bool insideRecord_ = false;
    // Records that ended, waiting from readyHead_ on to be taken.
    std::vector<KivoTag*> ready_;
    std::size_t readyHead_ = 0;
    bool buildsTree_ = true;
};

} // namespace nkKivo::internal

#endif
