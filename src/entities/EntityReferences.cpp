#include "entities/EntityReferences.h"

#include "encodings/KnownEncodings.h"
#include "entities/DtdEntityTables.h"
#include "entities/KnownDtdEntities.h"
#include "parser/ExpatMemory.h"
#include "parser/ReparseDeferral.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace nkKivo::internal {

namespace {

bool IsPredefined(std::string_view name) {
    return name == "lt" || name == "gt" || name == "amp" || name == "quot" || name == "apos";
}

bool IsSpace(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

// A literal's text without its quotes and with its white space runs made one
// space and trimmed, as expat hands a public identifier over.
std::string NormalisedPublicId(std::string_view literal) {
    std::string id;
    if (literal.size() >= 2) {
        literal = literal.substr(1, literal.size() - 2);
    }
    bool pendingSpace = false;
    for (const char byte : literal) {
        if (IsSpace(byte)) {
            pendingSpace = !id.empty();
            continue;
        }
        if (pendingSpace) {
            id += ' ';
            pendingSpace = false;
        }
        id += byte;
    }
    return id;
}

void AppendUtf8(std::string& out, unsigned codePoint) {
    if (codePoint < 0x80U) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800U) {
        out += static_cast<char>(0xC0U | (codePoint >> 6U));
        out += static_cast<char>(0x80U | (codePoint & 0x3FU));
    } else if (codePoint < 0x10000U) {
        out += static_cast<char>(0xE0U | (codePoint >> 12U));
        out += static_cast<char>(0x80U | ((codePoint >> 6U) & 0x3FU));
        out += static_cast<char>(0x80U | (codePoint & 0x3FU));
    } else {
        out += static_cast<char>(0xF0U | (codePoint >> 18U));
        out += static_cast<char>(0x80U | ((codePoint >> 12U) & 0x3FU));
        out += static_cast<char>(0x80U | ((codePoint >> 6U) & 0x3FU));
        out += static_cast<char>(0x80U | (codePoint & 0x3FU));
    }
}

// A quoted literal in UTF-16 (the bytes from its opening quote on), in UTF-8
// with its quotes; empty when it does not end within `raw`.
std::string Utf16Literal(std::string_view raw, bool bigEndian) {
    std::string out;
    unsigned quote = 0;
    unsigned high = 0;
    for (std::size_t at = 0; at + 1 < raw.size(); at += 2) {
        const unsigned first = static_cast<unsigned char>(raw[at]);
        const unsigned second = static_cast<unsigned char>(raw[at + 1]);
        const unsigned unit = bigEndian ? (first << 8U) | second : (second << 8U) | first;
        if (unit >= 0xD800U && unit < 0xDC00U) {
            high = unit;
            continue;
        }
        AppendUtf8(out, high != 0 ? 0x10000U + ((high - 0xD800U) << 10U) + (unit - 0xDC00U) : unit);
        high = 0;
        if (at == 0) {
            quote = unit;
        } else if (unit == quote) {
            return out;
        }
    }
    return {};
}

// Text that an entity value literal declares as exactly itself.
void AppendEscaped(std::string& out, std::string_view text) {
    for (const char byte : text) {
        switch (byte) {
        case '&':
            out += "&#38;";
            break;
        case '%':
            out += "&#37;";
            break;
        case '"':
            out += "&#34;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            out += byte;
        }
    }
}

// The next general entity reference in `text` from `at` on, its name in
// `name`, `at` moved past it; false when there is none. Character references
// and the predefined entities are passed over.
bool NextEntityReference(std::string_view text, std::size_t& at, std::string_view& name) {
    while ((at = text.find('&', at)) != std::string_view::npos) {
        const std::size_t end = text.find(';', at);
        if (end == std::string_view::npos) {
            at = text.size();
            return false;
        }
        name = text.substr(at + 1, end - at - 1);
        at = end + 1;
        if (!name.empty() && name.front() != '#' && !IsPredefined(name)) {
            return true;
        }
    }
    at = text.size();
    return false;
}

// Moves a place (line and column from 1) over `text` in UTF-8, counting as
// expat counts: a line feed, a carriage return and the pair of both each end
// a line, and a column is a character.
void Advance(std::string_view text, std::uint64_t& line, std::uint64_t& column) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char byte = text[i];
        if (byte == '\n' || (byte == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
            ++line;
            column = 1;
        } else if (byte != '\r' && (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U) {
            ++column;
        }
    }
}

// The names of the entities open when expat met an external one, as expat
// lists them in the context it hands its external entity handler.
std::vector<std::string_view> OpenEntityNames(std::string_view context) {
    std::vector<std::string_view> names;
    std::size_t at = 0;
    while (at <= context.size()) {
        std::size_t end = context.find('\f', at);
        if (end == std::string_view::npos) {
            end = context.size();
        }
        const std::string_view name = context.substr(at, end - at);
        if (!name.empty() && name.find('=') == std::string_view::npos) {
            names.push_back(name);
        }
        at = end + 1;
    }
    return names;
}

} // namespace

EntityReferences::~EntityReferences() {
    if (rebuilder_ != nullptr) {
        XML_ParserFree(rebuilder_);
    }
}

void EntityReferences::Register(XML_Parser parser, XML_DefaultHandler prologHandler) {
    prologHandler_ = prologHandler;
    XML_SetDefaultHandlerExpand(parser, prologHandler);
}

void EntityReferences::PrologEvent(std::string_view text) {
    // Without parameter entity parsing expat reads no parameter entity, and
    // from the first reference to one on it ignores every later declaration.
    if (text.size() > 2 && text.front() == '%' && text.back() == ';') {
        unreadParameterEntity_ = true;
        return;
    }
    if (text == "<!DOCTYPE") {
        watching_ = true;
        inDoctypeHead_ = true;
        return;
    }
    if (!inDoctypeHead_ || text.empty() || IsSpace(text.front())) {
        return;
    }
    if (text == "[" || text == ">") {
        inDoctypeHead_ = false;
    } else if (publicIdNext_) {
        dtdSet_ = KnownDtdEntities::SetOf(NormalisedPublicId(text));
    }
    publicIdNext_ = text == "PUBLIC";
}

void EntityReferences::EndProlog(XML_Parser parser) {
    inProlog_ = false;
    XML_SetDefaultHandlerExpand(parser, nullptr);
}

void EntityReferences::DeclareEntity(const XML_Char* name, bool isParameter, const XML_Char* value,
                                     int length, const XML_Char* systemId,
                                     const XML_Char* publicId) {
    if (isParameter) {
        return;
    }
    // expat binds a name at its first declaration and reports no other.
    const std::size_t index = entities_.size();
    if (!entityIndex_.emplace(name, index).second) {
        return;
    }
    Entity entity{name, {}, {}, {}, value != nullptr, Uses::Unchecked};
    if (value != nullptr) {
        entity.value.assign(value, static_cast<std::size_t>(length));
    }
    try {
        entity.systemId = systemId != nullptr ? systemId : "";
        entity.publicId = publicId != nullptr ? publicId : "";
        entities_.push_back(std::move(entity));
    } catch (...) {
        entityIndex_.erase(name);
        throw;
    }
}

void EntityReferences::DeclareAttribute(XML_Parser parser, const XML_Char* element,
                                        const XML_Char* name, const XML_Char* type,
                                        const XML_Char* value, bool isRequired) {
    AttributeDeclaration declaration{element, name, type, {}, isRequired};
    if (value != nullptr) {
        // expat has already dropped what it could not expand from `value`;
        // the literal as written still holds it.
        textPlace_ = CurrentPlace(parser);
        declaration.literal = DefaultLiteral(parser, value);
        if (UsesKnownDtd(declaration.literal)) {
            expandedDefaults_.insert(declaration.element);
        }
    }
    attributes_.push_back(std::move(declaration));
}

void EntityReferences::DeclareEncoding(const XML_Char* encoding) {
    encoding_ = encoding != nullptr ? encoding : "";
}

// The default value's literal as the document writes it, quotes and all, in
// UTF-8. expat keeps the whole literal in its buffer while it reports it,
// in the document's encoding, from the place of the event on; built without
// context bytes it offers none, and the value expat made is taken.
std::string EntityReferences::DefaultLiteral(XML_Parser parser, const XML_Char* value) {
    int offset = 0;
    int size = 0;
    const char* const buffer = XML_GetInputContext(parser, &offset, &size);
    if (buffer == nullptr || offset < 0 || size <= offset) {
        std::string literal = "\"";
        AppendEscaped(literal, value);
        return literal + "\"";
    }
    const std::string_view raw(buffer + offset, static_cast<std::size_t>(size - offset));
    if (raw.size() >= 2 && (raw[0] == '\0' || raw[1] == '\0')) {
        return Utf16Literal(raw, raw[0] == '\0');
    }
    // A quote is never part of a longer sequence in the encodings expat
    // reads with one byte for ASCII.
    const std::size_t close = raw.find(raw[0], 1);
    if (close == std::string_view::npos) {
        return {};
    }
    const std::string_view literal = raw.substr(0, close + 1);
    if (std::none_of(literal.begin(), literal.end(),
                     [](char byte) { return (static_cast<unsigned char>(byte) & 0x80U) != 0; })) {
        return std::string(literal);
    }
    return InUtf8(literal);
}

// `literal`, in the document's declared encoding, in UTF-8: read as the
// content of a CDATA section by an expat set to that encoding, with the
// library's encodings beside expat's own, so that it is decoded exactly as
// the document is. The UTF-8 of a document declaring none, or UTF-8, is the
// text itself. A literal that cannot be read so is refused.
std::string EntityReferences::InUtf8(std::string_view literal) {
    if (encoding_.empty()) {
        return std::string(literal);
    }
    const XML_Parser decoder = ExpatMemory::CreateParser(encoding_.c_str());
    if (decoder == nullptr) {
        throw std::bad_alloc();
    }
    KnownEncodings::Register(decoder);
    decoded_.clear();
    captureFailed_ = false;
    XML_SetUserData(decoder, this);
    collecting_ = &decoded_;
    XML_SetCharacterDataHandler(decoder, OnCollect);
    std::string document = "<a><![CDATA[";
    document.append(literal).append("]]></a>");
    const std::uint64_t refusedBefore = ExpatMemory::RefusedOnThisThread();
    const bool parsed = XML_Parse(decoder, document.data(), static_cast<int>(document.size()), 1) !=
                        XML_STATUS_ERROR;
    const XML_Error code = XML_GetErrorCode(decoder);
    XML_ParserFree(decoder);
    ThrowIfShort(code, refusedBefore);
    if (!parsed) {
        Refuse(textPlace_, {}, 0, {});
    }
    return decoded_;
}

std::string_view EntityReferences::Skipped(XML_Parser parser, const XML_Char* name,
                                           bool isParameter) const {
    if (isParameter) {
        return {};
    }
    const char* const text = FromTable(name);
    if (text == nullptr) {
        Refuse(CurrentPlace(parser), {}, 0, name);
    }
    return text;
}

void EntityReferences::ExternalReference(XML_Parser parser, const XML_Char* context,
                                         const XML_Char* systemId, const XML_Char* publicId) const {
    // Several entities may be open at once, in no particular order: the one
    // met is the open one declared with these identifiers.
    std::string_view entity;
    const std::string_view system = systemId != nullptr ? systemId : "";
    const std::string_view publicIdView = publicId != nullptr ? publicId : "";
    for (const std::string_view name : OpenEntityNames(context != nullptr ? context : "")) {
        const auto declared = entityIndex_.find(std::string(name));
        if (declared == entityIndex_.end()) {
            continue;
        }
        const Entity& candidate = entities_[declared->second];
        if (!candidate.internal && candidate.systemId == system &&
            candidate.publicId == publicIdView) {
            entity = name;
            break;
        }
    }
    Refuse(CurrentPlace(parser), {}, 0, entity);
}

const XML_Char** EntityReferences::CheckStartTag(XML_Parser parser, const XML_Char* element) {
    CaptureCurrent(parser);
    const bool defaultsExpand = !expandedDefaults_.empty() && expandedDefaults_.count(element) != 0;
    if (!UsesKnownDtd(text_) && !defaultsExpand) {
        return nullptr;
    }
    return Rebuild(element);
}

EntityReferences::Place EntityReferences::CurrentPlace(XML_Parser parser) {
    const XML_Index index = XML_GetCurrentByteIndex(parser);
    Place place;
    place.line = XML_GetCurrentLineNumber(parser);
    place.column = XML_GetCurrentColumnNumber(parser) + 1;
    place.byteOffset = index < 0 ? 0 : static_cast<std::uint64_t>(index);
    return place;
}

// Taken where the event starts: converting it from another encoding than
// UTF-8 leaves expat's idea of the current place at its end.
void EntityReferences::CaptureCurrent(XML_Parser parser) {
    textPlace_ = CurrentPlace(parser);
    text_.clear();
    captureFailed_ = false;
    void* const owner = XML_GetUserData(parser);
    collecting_ = &text_;
    XML_SetDefaultHandlerExpand(parser, OnCollect);
    XML_SetUserData(parser, this);
    XML_DefaultCurrent(parser);
    XML_SetUserData(parser, owner);
    XML_SetDefaultHandlerExpand(parser, inProlog_ ? prologHandler_ : nullptr);
    if (captureFailed_) {
        throw std::bad_alloc();
    }
}

// Text a helping expat hands over, to the string collecting_ names.
void XMLCALL EntityReferences::OnCollect(void* self, const XML_Char* text, int length) noexcept {
    auto& references = *static_cast<EntityReferences*>(self);
    try {
        references.collecting_->append(text, static_cast<std::size_t>(length));
    } catch (...) {
        references.captureFailed_ = true;
    }
}

bool EntityReferences::UsesKnownDtd(std::string_view text) {
    bool uses = false;
    std::size_t at = 0;
    std::string_view name;
    while (NextEntityReference(text, at, name)) {
        const Uses entity = UsesOfName(name);
        if (entity == Uses::Checking) {
            Refuse(textPlace_, text, static_cast<std::size_t>(name.data() - text.data()) - 1,
                   unexpandable_);
        }
        uses = uses || entity == Uses::KnownDtd;
    }
    return uses;
}

const char* EntityReferences::FromTable(std::string_view name) const {
    return unreadParameterEntity_ ? nullptr : KnownDtdEntities::Expand(dtdSet_, name);
}

void EntityReferences::Refuse(const Place& start, std::string_view text, std::size_t at,
                              std::string_view entity) {
    Refused refused;
    refused.place = start;
    Advance(text.substr(0, at), refused.place.line, refused.place.column);
    try {
        refused.entity = entity;
    } catch (const std::bad_alloc&) {
        // The refusal stands without the name.
    }
    throw refused;
}

// What a name used in a reference needs: an undeclared name the known DTD
// lacks comes back as Checking, for the caller to refuse, with the name
// nothing expands in unexpandable_; a declared entity's replacement text is
// read once, its own references followed with a stack of the entities being
// read rather than by recursion, since entities may nest as deep as a
// document likes. expat has already refused a recursive one, so an entity
// being read is never met again.
EntityReferences::Uses EntityReferences::UsesOfName(std::string_view name) {
    const auto declared = entityIndex_.find(std::string(name));
    if (declared == entityIndex_.end()) {
        if (FromTable(name) != nullptr) {
            return Uses::KnownDtd;
        }
        unexpandable_ = name;
        return Uses::Checking;
    }
    const std::size_t root = declared->second;
    if (entities_[root].uses != Uses::Unchecked || !entities_[root].internal) {
        return entities_[root].uses == Uses::KnownDtd ? Uses::KnownDtd : Uses::Nothing;
    }
    struct Frame {
        std::size_t entity;
        std::size_t at;
        bool uses;
    };
    std::vector<Frame> reading{{root, 0, false}};
    entities_[root].uses = Uses::Checking;
    while (!reading.empty()) {
        Frame& frame = reading.back();
        Entity& entity = entities_[frame.entity];
        std::string_view inner;
        if (!NextEntityReference(entity.value, frame.at, inner)) {
            entity.uses = frame.uses ? Uses::KnownDtd : Uses::Nothing;
            const bool uses = frame.uses;
            reading.pop_back();
            if (!reading.empty()) {
                reading.back().uses = reading.back().uses || uses;
            }
            continue;
        }
        const auto found = entityIndex_.find(std::string(inner));
        if (found == entityIndex_.end()) {
            if (FromTable(inner) == nullptr) {
                for (const Frame& open : reading) {
                    entities_[open.entity].uses = Uses::Unchecked;
                }
                unexpandable_ = inner;
                return Uses::Checking;
            }
            frame.uses = true;
        } else if (Entity& next = entities_[found->second];
                   next.uses == Uses::Unchecked && next.internal) {
            next.uses = Uses::Checking;
            reading.push_back({found->second, 0, false});
        } else {
            frame.uses = frame.uses || next.uses == Uses::KnownDtd;
        }
    }
    return entities_[root].uses;
}

const XML_Char** EntityReferences::Rebuild(const XML_Char* element) {
    // Every declaration comes before the first start tag, so the rebuilder
    // reads them once, and then one start tag a call, as content of a root
    // it never ends.
    // A refusal here stops the document's parse, so no call follows one.
    bool declared = true;
    if (rebuilder_ == nullptr) {
        rebuilder_ = ExpatMemory::CreateParser("UTF-8");
        if (rebuilder_ == nullptr) {
            throw std::bad_alloc();
        }
        XML_SetUserData(rebuilder_, this);
        XML_SetStartElementHandler(rebuilder_, OnRebuiltStart);
        reparse_deferral::TurnOff(rebuilder_);
        declared = FeedRebuilder(Declarations() + "<r>");
    }
    std::string tag = text_;
    if (tag.size() >= 2 && tag.compare(tag.size() - 2, 2, "/>") != 0) {
        tag.insert(tag.size() - 1, "/");
    }
    // expat read the same declarations and the same tag without a fault,
    // so the rebuilder cannot refuse them but for a rule of its own.
    if (!declared || !FeedRebuilder(tag) || rebuilt_.empty() || rebuilt_.front() != element) {
        Refuse(textPlace_, {}, 0, {});
    }
    rebuiltView_.clear();
    for (std::size_t i = 1; i < rebuilt_.size(); ++i) {
        rebuiltView_.push_back(rebuilt_[i].c_str());
    }
    rebuiltView_.push_back(nullptr);
    return rebuiltView_.data();
}

bool EntityReferences::FeedRebuilder(const std::string& text) {
    rebuilt_.clear();
    captureFailed_ = false;
    const std::uint64_t refusedBefore = ExpatMemory::RefusedOnThisThread();
    const bool parsed =
        XML_Parse(rebuilder_, text.data(), static_cast<int>(text.size()), 0) != XML_STATUS_ERROR;
    ThrowIfShort(XML_GetErrorCode(rebuilder_), refusedBefore);
    return parsed;
}

// expat answers a value past its own size limits as it answers a heap
// that ran out; only the heap's refusals are memory.
void EntityReferences::ThrowIfShort(XML_Error code, std::uint64_t refusedBefore) const {
    if (captureFailed_) {
        throw std::bad_alloc();
    }
    if (code == XML_ERROR_NO_MEMORY) {
        if (ExpatMemory::RefusedOnThisThread() != refusedBefore) {
            throw std::bad_alloc();
        }
        throw TooLarge();
    }
}

// The document's declarations that a start tag's attributes depend on, its
// own first, since the first declaration of a name binds, then the DTD's.
std::string EntityReferences::Declarations() const {
    std::string out = "<!DOCTYPE r [\n";
    for (const Entity& entity : entities_) {
        if (entity.internal) {
            out.append("<!ENTITY ").append(entity.name).append(" \"");
            AppendEscaped(out, entity.value);
            out += "\">\n";
        }
    }
    const DtdEntityList table = DtdEntities();
    for (std::size_t i = 0; i < table.count; ++i) {
        const DtdEntity& entity = table.entities[i];
        if ((entity.sets & dtdSet_) != 0 && !IsPredefined(entity.name)) {
            out.append("<!ENTITY ").append(entity.name).append(" \"");
            AppendEscaped(out, entity.text);
            out += "\">\n";
        }
    }
    for (const AttributeDeclaration& attribute : attributes_) {
        std::string type = attribute.type;
        if (type.compare(0, 9, "NOTATION(") == 0) {
            type.insert(8, " ");
        }
        out.append("<!ATTLIST ").append(attribute.element).append(" ").append(attribute.name);
        out.append(" ").append(type).append(" ");
        if (attribute.literal.empty()) {
            out += attribute.isRequired ? "#REQUIRED" : "#IMPLIED";
        } else {
            out.append(attribute.isRequired ? "#FIXED " : "").append(attribute.literal);
        }
        out += ">\n";
    }
    out += "]>";
    return out;
}

void XMLCALL EntityReferences::OnRebuiltStart(void* self, const XML_Char* name,
                                              const XML_Char** attributes) noexcept {
    auto& references = *static_cast<EntityReferences*>(self);
    if (!references.rebuilt_.empty()) {
        return;
    }
    try {
        references.rebuilt_.emplace_back(name);
        for (const XML_Char** at = attributes; *at != nullptr; ++at) {
            references.rebuilt_.emplace_back(*at);
        }
    } catch (...) {
        references.captureFailed_ = true;
    }
}

} // namespace nkKivo::internal
