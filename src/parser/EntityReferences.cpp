#include "parser/EntityReferences.h"

#include "entities/DtdEntityTables.h"
#include "entities/KnownDtdEntities.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>
#include <vector>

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

// Whether an XML declaration leaves the document in UTF-8 (or its ASCII
// subset): no encoding named, or one of those.
bool DeclaresUtf8(std::string_view declaration) {
    const std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) {
        return true;
    }
    const std::size_t open = declaration.find_first_of("\"'", at);
    const std::size_t close =
        open == std::string_view::npos ? open : declaration.find(declaration[open], open + 1);
    if (close == std::string_view::npos) {
        return false;
    }
    std::string name(declaration.substr(open + 1, close - open - 1));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char byte) { return byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte; });
    return name == "utf-8" || name == "utf8" || name == "us-ascii";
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

} // namespace

void EntityReferences::Register(XML_Parser parser, XML_DefaultHandler prologHandler) {
    prologHandler_ = prologHandler;
    XML_SetDefaultHandlerExpand(parser, prologHandler);
}

void EntityReferences::PrologEvent(std::string_view text) {
    if (text.compare(0, 6, "<?xml ") == 0) {
        utf8Input_ = DeclaresUtf8(text);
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
                                     int length) {
    if (isParameter) {
        return;
    }
    // expat binds a name at its first declaration and reports no other.
    const std::size_t index = entities_.size();
    if (!entityIndex_.emplace(name, index).second) {
        return;
    }
    Entity entity{name, {}, value != nullptr, Uses::Unchecked};
    if (value != nullptr) {
        entity.value.assign(value, static_cast<std::size_t>(length));
    }
    try {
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
        declaration.literal = DefaultLiteral(parser, value);
        if (UsesKnownDtd(declaration.literal) &&
            std::find(expandedDefaults_.begin(), expandedDefaults_.end(), declaration.element) ==
                expandedDefaults_.end()) {
            expandedDefaults_.push_back(declaration.element);
        }
    }
    attributes_.push_back(std::move(declaration));
}

std::string_view EntityReferences::Skipped(const XML_Char* name, bool isParameter) const {
    if (isParameter) {
        return {};
    }
    const char* const text = KnownDtdEntities::Expand(dtdSet_, name);
    if (text == nullptr) {
        throw Refused();
    }
    return text;
}

const XML_Char** EntityReferences::CheckStartTag(XML_Parser parser, const XML_Char* element) {
    CaptureCurrent(parser);
    const bool defaultsExpand =
        !expandedDefaults_.empty() && std::find(expandedDefaults_.begin(), expandedDefaults_.end(),
                                                element) != expandedDefaults_.end();
    if (!UsesKnownDtd(text_) && !defaultsExpand) {
        return nullptr;
    }
    return Rebuild(element);
}

// The default value's literal as the document writes it, quotes and all, in
// UTF-8 when the document is in UTF-8 or UTF-16. In another encoding only
// its ASCII is known for sure: its references are checked all the same, but
// a default that needs a known DTD's entity cannot be rebuilt, and refuses.
// expat keeps the whole literal in its buffer while it reports it; built
// without context bytes it offers none, and the value expat made is taken.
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
    const std::size_t close = raw.find(raw[0], 1);
    if (close == std::string_view::npos) {
        return {};
    }
    std::string literal(raw.substr(0, close + 1));
    if (!utf8Input_ &&
        std::any_of(literal.begin(), literal.end(), [](char byte) { return (byte & 0x80) != 0; })) {
        if (UsesKnownDtd(literal)) {
            throw Refused();
        }
        literal = "\"";
        AppendEscaped(literal, value);
        literal += "\"";
    }
    return literal;
}

void EntityReferences::CaptureCurrent(XML_Parser parser) {
    text_.clear();
    captureFailed_ = false;
    void* const owner = XML_GetUserData(parser);
    XML_SetDefaultHandlerExpand(parser, OnDefault);
    XML_SetUserData(parser, this);
    XML_DefaultCurrent(parser);
    XML_SetUserData(parser, owner);
    XML_SetDefaultHandlerExpand(parser, inProlog_ ? prologHandler_ : nullptr);
    if (captureFailed_) {
        throw std::bad_alloc();
    }
}

void XMLCALL EntityReferences::OnDefault(void* self, const XML_Char* text, int length) noexcept {
    auto& references = *static_cast<EntityReferences*>(self);
    try {
        references.text_.append(text, static_cast<std::size_t>(length));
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
            throw Refused();
        }
        uses = uses || entity == Uses::KnownDtd;
    }
    return uses;
}

// What a name used in a reference needs: an undeclared name the known DTD
// lacks comes back as Checking, for the caller to refuse; a declared
// entity's replacement text is read once, its own references followed with
// a stack of the entities being read rather than by recursion, since
// entities may nest as deep as a document likes. expat has already refused
// a recursive one, so an entity being read is never met again.
EntityReferences::Uses EntityReferences::UsesOfName(std::string_view name) {
    const auto declared = entityIndex_.find(std::string(name));
    if (declared == entityIndex_.end()) {
        return KnownDtdEntities::Expand(dtdSet_, name) != nullptr ? Uses::KnownDtd : Uses::Checking;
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
            if (KnownDtdEntities::Expand(dtdSet_, inner) == nullptr) {
                for (const Frame& open : reading) {
                    entities_[open.entity].uses = Uses::Unchecked;
                }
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
    // Every declaration comes before the first start tag, so the prolog the
    // rebuilt tags share is written once.
    if (declarations_.empty()) {
        declarations_ = Declarations();
    }
    std::string document = declarations_ + text_;
    if (document.size() >= 2 && document.compare(document.size() - 2, 2, "/>") != 0) {
        document.insert(document.size() - 1, "/");
    }
    rebuilt_.clear();
    captureFailed_ = false;
    const XML_Parser expat = XML_ParserCreate("UTF-8");
    if (expat == nullptr) {
        throw std::bad_alloc();
    }
    XML_SetUserData(expat, this);
    XML_SetStartElementHandler(expat, OnRebuiltStart);
    const bool parsed =
        XML_Parse(expat, document.data(), static_cast<int>(document.size()), 1) != XML_STATUS_ERROR;
    const bool outOfMemory = XML_GetErrorCode(expat) == XML_ERROR_NO_MEMORY || captureFailed_;
    XML_ParserFree(expat);
    if (outOfMemory) {
        throw std::bad_alloc();
    }
    if (!parsed || rebuilt_.empty() || rebuilt_.front() != element) {
        throw Refused();
    }
    rebuiltView_.clear();
    for (std::size_t i = 1; i < rebuilt_.size(); ++i) {
        rebuiltView_.push_back(rebuilt_[i].c_str());
    }
    rebuiltView_.push_back(nullptr);
    return rebuiltView_.data();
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
