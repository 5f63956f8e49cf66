#include "parser/KivoParser.h"
#include "parser/TagPlaces.h"

#include "encodings/KnownEncodings.h"
#include "nkKivo.h"
#include "parser/ExpatMemory.h"
#include "tree/KivoTag.h"
#include "tree/KivoTagAttr.h"
#include "tree/ShortCopy.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string_view>

namespace nkKivo::internal {

namespace {

constexpr std::size_t kTextBufferReserve = 128;
constexpr std::size_t kEncodingProbe = 4;
constexpr const char* kOutOfMemory = "out of memory";
constexpr const char* kTooLarge = "a value is larger than expat can hold";
constexpr std::uint64_t kDefaultedBytesFloor = NKKIVO_DEFAULTED_BYTES_FLOOR;
constexpr std::uint64_t kDefaultedBytesFactor = NKKIVO_DEFAULTED_BYTES_FACTOR;

bool IsTrimmedByte(char byte) {
    return byte == '\t' || byte == '\n' || byte == '\r' || byte == ' ';
}

// Makes room for one more element, growing geometrically: reserving only
// size() + 1 would copy the whole stack on every push.
template <typename Element> void ReserveOneMore(std::vector<Element>& stack) {
    if (stack.size() == stack.capacity()) {
        stack.reserve(std::max<std::size_t>(16, 2 * stack.size()));
    }
}

std::size_t CountAttributes(const XML_Char** attributes) {
    std::size_t count = 0;
    while (attributes[2 * count] != nullptr) {
        ++count;
    }
    return count;
}

} // namespace

KivoParser::KivoParser(Mode mode) : buildsTree_(mode == Mode::BuildTree) {
    // The buffer is reserved before expat's parser exists: a constructor that
    // throws never runs the destructor, so nothing may throw once there is an
    // expat parser to free.
    if (buildsTree_) {
        valueText_.Reserve(kTextBufferReserve);
    }
    expatParser_ = ExpatMemory::CreateParser(nullptr);
    if (expatParser_ == nullptr) {
        throw std::bad_alloc();
    }
    XML_SetUserData(expatParser_, this);
    // A parser that only checks needs no text and no ends: expat reaches
    // the same verdict without them, and sooner.
    if (buildsTree_) {
        XML_SetElementHandler(expatParser_, OnStartElement, OnEndElement);
        XML_SetCharacterDataHandler(expatParser_, OnCharacterData);
    } else {
        XML_SetStartElementHandler(expatParser_, OnCheckStartElement);
    }
    KnownEncodings::Register(expatParser_);
    XML_SetEntityDeclHandler(expatParser_, OnEntityDecl);
    XML_SetAttlistDeclHandler(expatParser_, OnAttlistDecl);
    XML_SetSkippedEntityHandler(expatParser_, OnSkippedEntity);
    XML_SetExternalEntityRefHandler(expatParser_, OnExternalEntityRef);
    XML_SetXmlDeclHandler(expatParser_, OnXmlDecl);
    references_.Register(expatParser_, OnPrologEvent);
}

KivoParser::~KivoParser() {
    XML_ParserFree(expatParser_);
    expatParser_ = nullptr;
    // An unfinished document can never be handed out, and a finished one that
    // never was has no other holder, so both go with the parser. A tree handed
    // out without detach may still be in the host's hands and stays.
    DestroyUnfinishedDocument();
    if (!rootHandedOut_ && root_ != nullptr) {
        KivoTag::Delete(root_);
    }
    for (std::size_t at = readyHead_; at < ready_.size(); ++at) {
        KivoTag::Delete(ready_[at]);
    }
}

KivoTag* KivoParser::TakeRecord() noexcept {
    if (readyHead_ == ready_.size()) {
        return nullptr;
    }
    KivoTag* const record = ready_[readyHead_++];
    // Taken all: the list starts again, so that it never outgrows the
    // records of one piece.
    if (readyHead_ == ready_.size()) {
        ready_.clear();
        readyHead_ = 0;
    }
    return record;
}

bool KivoParser::IsRecord(const XML_Char* name) const {
    const std::size_t depth = openTags_.size() + 1;
    if (insideRecord_ || depth < 2) {
        return false;
    }
    return depth == recordRule_.depth ||
           (!recordRule_.name.empty() && recordRule_.name == std::string_view(name));
}

bool KivoParser::ParseBuffer(const char* buffer, int length, bool isFinal) {
    // A parser serves one document: after its final piece or a failure, expat
    // would refuse the call anyway, and a refusal costs the held tree.
    bool accepted = false;
    if (!closed_) {
        closed_ = isFinal;
        const std::uint64_t refusedBefore = ExpatMemory::RefusedOnThisThread();
        accepted = openingPassed_ ? ParseThroughExpat(buffer, length, isFinal)
                                  : ParseOpening(buffer, length, isFinal);
        if (!accepted && refusal_.kind == ParseRefusal::Kind::None) {
            RecordExpatRefusal(XML_GetErrorCode(expatParser_),
                               ExpatMemory::RefusedOnThisThread() != refusedBefore);
        }
    } else if (refusal_.kind == ParseRefusal::Kind::None) {
        RecordExpatRefusal(XML_ERROR_FINISHED, false);
    }
    if (!accepted) {
        closed_ = true;
        DestroyHeldTree();
    }
    return accepted;
}

// expat tells the encoding from the first bytes of its first call. Given a
// lone first byte that cannot start a byte order mark it settles on UTF-8, so
// a UTF-16 document without a mark, cut after its first byte, would be
// refused although it is accepted whole. A first piece shorter than
// kEncodingProbe is therefore held, and reaches expat joined with what
// follows, in one call. Every other piece goes to expat whole, exactly as the
// host cut it: how expat parses an unfinished piece depends on where its
// calls end, so splitting a piece would change what the host sees.
bool KivoParser::ParseOpening(const char* buffer, int length, bool isFinal) {
    const auto size = static_cast<std::size_t>(length);
    if (opening_.empty() && (size >= kEncodingProbe || isFinal)) {
        openingPassed_ = true;
        return ParseThroughExpat(buffer, length, isFinal);
    }
    if (opening_.size() + size < kEncodingProbe && !isFinal) {
        opening_.append(buffer, size);
        return true;
    }
    // The joined piece must still fit expat's int length.
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()) - opening_.size()) {
        return false;
    }
    std::string joined;
    try {
        joined.reserve(opening_.size() + size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    joined.append(opening_).append(buffer, size);
    opening_.clear();
    openingPassed_ = true;
    return ParseThroughExpat(joined.data(), static_cast<int>(joined.size()), isFinal);
}

bool KivoParser::ParseThroughExpat(const char* buffer, int length, bool isFinal) {
    return XML_Parse(expatParser_, buffer, length, isFinal ? 1 : 0) != XML_STATUS_ERROR;
}

void KivoParser::DestroyHeldTree() {
    if (openTags_.empty()) {
        // A host that took the tree without detaching it may have put it
        // under a tag of its own; take it out of there before destroying it
        // so that tree keeps no pointer to freed memory.
        if (root_ != nullptr) {
            KivoTag::Destroy(root_);
            root_ = nullptr;
        }
        return;
    }
    DestroyUnfinishedDocument();
}

void KivoParser::DestroyUnfinishedDocument() {
    // Every pending sub tag is a top tag (an open element among them owns
    // nothing yet), so each is destroyed on its own, and so is the bottom
    // open tag.
    for (KivoTag* const pending : pendingSubTags_) {
        KivoTag::Delete(pending);
    }
    pendingSubTags_.Truncate(0);
    if (!openTags_.empty()) {
        KivoTag::Delete(openTags_.front().tag);
        openTags_.clear();
    }
}

KivoTag* KivoParser::TakeRoot(bool detach) {
    KivoTag* const tree = root_;
    if (detach) {
        root_ = nullptr;
    } else if (tree != nullptr) {
        rootHandedOut_ = true;
    }
    return tree;
}

// The frame of every handler: nothing once a step has failed, and any
// exception turned into a stopped parse, never unwound through expat:
// std::bad_alloc, or std::length_error from a string that reached its
// largest size, which a long text run can do in a 32-bit process.
template <typename Step> void KivoParser::RunHandlerStep(void* userData, Step step) noexcept {
    auto* const parser = static_cast<KivoParser*>(userData);
    if (parser->handlerFailed_) {
        return;
    }
    try {
        step(*parser);
    } catch (const EntityReferences::Refused& refused) {
        parser->StopOnRefusedReference(refused);
    } catch (const EntityReferences::TooLarge&) {
        parser->StopOnFailure(ParseRefusal::Kind::Limit, kTooLarge);
    } catch (const std::exception&) {
        parser->StopOnFailure(ParseRefusal::Kind::NoMemory, kOutOfMemory);
    }
}

void XMLCALL KivoParser::OnStartElement(void* userData, const XML_Char* name,
                                        const XML_Char** attributes) {
    RunHandlerStep(userData, [name, attributes](KivoParser& parser) {
        parser.StartElement(name, attributes);
    });
}

void XMLCALL KivoParser::OnCheckStartElement(void* userData, const XML_Char* name,
                                             const XML_Char** attributes) {
    RunHandlerStep(userData, [name, attributes](KivoParser& parser) {
        std::size_t count = 0;
        parser.CheckStartTag(name, attributes, count);
        // Without a DOCTYPE no start tag has a default or a reference to
        // check: expat alone decides the rest, without a call per tag.
        if (!parser.references_.Watching(parser.expatParser_)) {
            XML_SetStartElementHandler(parser.expatParser_, nullptr);
        }
    });
}

void XMLCALL KivoParser::OnEndElement(void* userData, const XML_Char* /*name*/) {
    RunHandlerStep(userData, [](KivoParser& parser) { parser.EndElement(); });
}

void XMLCALL KivoParser::OnCharacterData(void* userData, const XML_Char* characters, int length) {
    RunHandlerStep(userData, [characters, length](KivoParser& parser) {
        parser.AddCharacters(characters, static_cast<std::size_t>(length));
    });
}

void XMLCALL KivoParser::OnPrologEvent(void* userData, const XML_Char* text, int length) {
    RunHandlerStep(userData, [text, length](KivoParser& parser) {
        parser.references_.PrologEvent(std::string_view(text, static_cast<std::size_t>(length)));
    });
}

void XMLCALL KivoParser::OnEntityDecl(void* userData, const XML_Char* name, int isParameter,
                                      const XML_Char* value, int length, const XML_Char* /*base*/,
                                      const XML_Char* systemId, const XML_Char* publicId,
                                      const XML_Char* /*notation*/) {
    RunHandlerStep(userData, [=](KivoParser& parser) {
        parser.references_.DeclareEntity(name, isParameter != 0, value, length, systemId, publicId);
    });
}

void XMLCALL KivoParser::OnAttlistDecl(void* userData, const XML_Char* element,
                                       const XML_Char* name, const XML_Char* type,
                                       const XML_Char* value, int isRequired) {
    RunHandlerStep(userData, [=](KivoParser& parser) {
        parser.references_.DeclareAttribute(parser.expatParser_, element, name, type, value,
                                            isRequired != 0);
    });
}

void XMLCALL KivoParser::OnXmlDecl(void* userData, const XML_Char* /*version*/,
                                   const XML_Char* encoding, int /*standalone*/) {
    RunHandlerStep(
        userData, [encoding](KivoParser& parser) { parser.references_.DeclareEncoding(encoding); });
}

void XMLCALL KivoParser::OnSkippedEntity(void* userData, const XML_Char* name, int isParameter) {
    RunHandlerStep(userData, [name, isParameter](KivoParser& parser) {
        const std::string_view text =
            parser.references_.Skipped(parser.expatParser_, name, isParameter != 0);
        parser.AddCharacters(text.data(), text.size());
    });
}

// expat hands the parser to this handler, not the user data. The library
// reads no external entity, and refuses a reference to one rather than
// drop its text.
int XMLCALL KivoParser::OnExternalEntityRef(XML_Parser expat, const XML_Char* context,
                                            const XML_Char* /*base*/, const XML_Char* systemId,
                                            const XML_Char* publicId) {
    RunHandlerStep(XML_GetUserData(expat), [=](KivoParser& parser) {
        parser.references_.ExternalReference(parser.expatParser_, context, systemId, publicId);
    });
    return XML_STATUS_ERROR;
}

void KivoParser::StopOnFailure(ParseRefusal::Kind kind, const char* reason) {
    handlerFailed_ = true;
    refusal_.kind = kind;
    refusal_.reason = reason;
    RecordPlace();
    XML_StopParser(expatParser_, XML_FALSE);
}

void KivoParser::StopOnRefusedReference(const EntityReferences::Refused& refused) {
    StopOnFailure(ParseRefusal::Kind::NotWellFormed, XML_ErrorString(XML_ERROR_UNDEFINED_ENTITY));
    if (refused.place.line != 0) {
        refusal_.place = refused.place;
    }
    try {
        refusal_.entity = refused.entity;
    } catch (const std::bad_alloc&) {
        // The refusal stands without the name.
    }
}

void KivoParser::RecordExpatRefusal(XML_Error code, bool heapRefused) {
    switch (code) {
    case XML_ERROR_NO_MEMORY:
        // expat gives the same answer for a value past its own size limits.
        if (!heapRefused) {
            refusal_.kind = ParseRefusal::Kind::Limit;
            refusal_.reason = kTooLarge;
            break;
        }
        [[fallthrough]];
    case XML_ERROR_NONE:
        refusal_.kind = ParseRefusal::Kind::NoMemory;
        refusal_.reason = kOutOfMemory;
        break;
    case XML_ERROR_AMPLIFICATION_LIMIT_BREACH:
        refusal_.kind = ParseRefusal::Kind::Limit;
        refusal_.reason = XML_ErrorString(code);
        break;
    default:
        refusal_.kind = ParseRefusal::Kind::NotWellFormed;
        refusal_.reason = XML_ErrorString(code);
    }
    RecordPlace();
}

void KivoParser::RecordPlace() {
    refusal_.place = EntityReferences::CurrentPlace(expatParser_);
}

const XML_Char** KivoParser::CheckStartTag(const XML_Char* name, const XML_Char** attributes,
                                           std::size_t& count) {
    bool captured = false;
    if (references_.Watching(expatParser_)) {
        captured = true;
        if (const XML_Char** const rebuilt = references_.CheckStartTag(expatParser_, name)) {
            attributes = rebuilt;
        }
    }
    count = CountAttributes(attributes);
    // expat lists the attributes the start tag gives first, then the ones the
    // DTD adds; most elements have none at all, and most documents no DTD, so
    // the check costs them no call.
    if (count != 0) {
        const auto specified =
            static_cast<std::size_t>(XML_GetSpecifiedAttributeCount(expatParser_)) / 2;
        if (specified < count && !AdmitDefaultedAttributes(attributes, specified, count)) {
            StopOnFailure(ParseRefusal::Kind::Limit, NKKIVO_DEFAULTED_LIMIT_MESSAGE);
            // Reading the tag again moved expat's place to its end.
            if (captured) {
                refusal_.place = references_.EventPlace();
            }
            return nullptr;
        }
    }
    return attributes;
}

void KivoParser::StartElement(const XML_Char* name, const XML_Char** attributes) {
    // Taken before anything reads the tag again, which moves expat's place
    // to its end.
    ParseRefusal::Place place;
    if (places_ != nullptr) {
        place = EntityReferences::CurrentPlace(expatParser_);
    }
    std::size_t count = 0;
    attributes = CheckStartTag(name, attributes, count);
    if (attributes == nullptr) {
        return;
    }
    EndRun();
    // Room in both stacks first, so that once the tag is registered nothing
    // below can fail and leave it half-registered.
    ReserveOneMore(openTags_);
    pendingSubTags_.ReserveOneMore();
    KivoTag::Owner tag(KivoTag::Create(name, TerminatedLength(name), pages_));
    // Most tags of a large document have no attributes, and most have no
    // sub tags below: neither then costs a call.
    if (count != 0) {
        tag->Attrs().Build(attributes, count, pages_);
    }
    if (places_ != nullptr) {
        places_->Add(tag.get(), place);
    }
    if (!openTags_.empty()) {
        pendingSubTags_.Push(tag.get());
    }
    const bool record = splitsRecords_ && IsRecord(name);
    insideRecord_ = insideRecord_ || record;
    openTags_.push_back(OpenTag{tag.release(), pendingSubTags_.Size(), valueText_.Size(), record});
}

// expat limits what entities may add; the same kind of rule is applied here
// to the attributes the DTD adds by default, as nkKivo.h states it beside
// NKKIVO_DEFAULTED_BYTES_FLOOR and NKKIVO_DEFAULTED_BYTES_FACTOR.
bool KivoParser::AdmitDefaultedAttributes(const XML_Char** attributes, std::size_t specified,
                                          std::size_t count) {
    for (std::size_t i = specified; i < count; ++i) {
        defaultedBytes_ += sizeof(KivoTagAttr) + std::strlen(attributes[2 * i]) +
                           std::strlen(attributes[2 * i + 1]);
    }
    return defaultedBytes_ <= kDefaultedBytesFloor ||
           defaultedBytes_ <= kDefaultedBytesFactor * InputBytesRead();
}

// The end of the current start tag in the input: the same wherever the host
// cut its pieces, so the verdict is too.
std::uint64_t KivoParser::InputBytesRead() const {
    const XML_Index index = XML_GetCurrentByteIndex(expatParser_);
    const int count = XML_GetCurrentByteCount(expatParser_);
    if (index < 0 || count < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(index) + static_cast<std::uint64_t>(count);
}

void KivoParser::EndElement() {
    EndRun();
    const OpenTag finished = openTags_.back();
    if (finished.record) {
        ready_.reserve(ready_.size() + 1);
    }
    // If an allocation throws, the sub tags stay pending and the failed
    // parse destroys them with the rest.
    const std::size_t valueLength = valueText_.Size() - finished.valueStart;
    if (valueLength != 0) {
        finished.tag->AssignValue(valueText_.Data() + finished.valueStart, valueLength, pages_);
    }
    const std::size_t subTagCount = pendingSubTags_.Size() - finished.firstSubTag;
    if (subTagCount != 0) {
        finished.tag->AdoptNewSubTags(pendingSubTags_.Data() + finished.firstSubTag, subTagCount,
                                      pages_);
        pendingSubTags_.Truncate(finished.firstSubTag);
    }
    valueText_.Truncate(finished.valueStart);
    runStart_ = finished.valueStart;
    openTags_.pop_back();
    if (finished.record) {
        // The record is its parent's last pending sub tag: it leaves the
        // tree and waits to be taken as a tree of its own.
        pendingSubTags_.Truncate(finished.firstSubTag - 1);
        ready_.push_back(finished.tag);
        insideRecord_ = false;
    }
    if (openTags_.empty()) {
        root_ = finished.tag;
    }
}

void KivoParser::AddCharacters(const XML_Char* characters, std::size_t length) {
    if (openTags_.empty()) {
        return;
    }
    // Most runs between tags are only line breaks and indentation; they are
    // dropped here rather than copied and trimmed away later.
    if (valueText_.Size() == runStart_) {
        while (length != 0 && IsTrimmedByte(*characters)) {
            ++characters;
            --length;
        }
        if (length == 0) {
            return;
        }
    }
    valueText_.Append(characters, length);
}

void KivoParser::EndRun() {
    std::size_t end = valueText_.Size();
    while (end > runStart_ && IsTrimmedByte(valueText_.Data()[end - 1])) {
        --end;
    }
    valueText_.Truncate(end);
    runStart_ = valueText_.Size();
}

} // namespace nkKivo::internal
