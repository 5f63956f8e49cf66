/*
 * Runs a bare expat parser behind its own handlers and passes elements and text on to those given
 * to Forward, refusing some documents expat alone would accept. The prolog handlers collect state:
 * declared entities, the DTD set the public identifier names, and whether a parameter entity went
 * unread. In content, OnSkipped turns a known DTD's entity into character data, while OnStart
 * sends the tag's markup through Admit, as OnAttlist does with attribute defaults. Their refusals
 * go through Refuse, which stops the parser for good.
 */
#include "testkit/RuledExpat.h"

#include "entities/KnownDtdEntities.h"

#include <vector>

using nkKivo::internal::KnownDtdEntities;

namespace {

bool IsBlank(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

// Strips the quotes and folds blanks: a run becomes one space, and leading and trailing ones
// vanish, so a quoted "  A  B" followed by a newline yields "A B". The literal must have at least
// two bytes, or size() - 2 wraps around.
std::string PublicIdOf(std::string_view literal) {
    std::string id;
    for (const char byte : literal.substr(1, literal.size() - 2)) {
        if (!IsBlank(byte)) {
            id += byte;
        } else if (!id.empty() && id.back() != ' ') {
            id += ' ';
        }
    }
    if (!id.empty() && id.back() == ' ') {
        id.pop_back();
    }
    return id;
}

} // namespace

RuledExpat::RuledExpat() : parser_(MakeBareExpat()) {
    if (parser_ == nullptr) {
        return;
    }
    XML_Parser parser = parser_.get();
    // The callbacks find the object through this address, so it must not move while the parser is
    // in use.
    XML_SetUserData(parser, this);
    // The Expand form leaves expat expanding internal entities; the plain default handler would
    // turn that off.
    XML_SetDefaultHandlerExpand(parser, OnProlog);
    XML_SetEntityDeclHandler(parser, OnEntity);
    XML_SetAttlistDeclHandler(parser, OnAttlist);
    XML_SetSkippedEntityHandler(parser, OnSkipped);
    XML_SetExternalEntityRefHandler(parser, OnExternal);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
}

void RuledExpat::Forward(void* data, XML_StartElementHandler start, XML_EndElementHandler end,
                         XML_CharacterDataHandler text) {
    data_ = data;
    start_ = start;
    end_ = end;
    text_ = text;
}

void RuledExpat::Refuse() {
    // expat may still deliver a callback after a stop, such as the end of an empty element whose
    // start was refused, so OnEnd and OnText check this flag.
    refused_ = true;
    XML_StopParser(parser_.get(), XML_FALSE);
}

void XMLCALL RuledExpat::OnProlog(void* self, const XML_Char* text, int length) {
    auto& ruled = *static_cast<RuledExpat*>(self);
    const std::string_view token(text, static_cast<std::size_t>(length));
    // expat reads no parameter entity, and ignores every declaration after
    // a reference to one: what a name means is unknown from then on.
    if (token.size() > 2 && token.front() == '%' && token.back() == ';') {
        ruled.unreadParameterEntity_ = true;
    } else if (token == "<!DOCTYPE") {
        ruled.hasDoctype_ = true;
        ruled.inHead_ = true;
    } else if (ruled.inHead_ && !token.empty() && !IsBlank(token.front())) {
        if (token == "[" || token == ">") {
            ruled.inHead_ = false;
        } else if (ruled.publicNext_ && token.size() >= 2) {
            ruled.dtdSet_ = KnownDtdEntities::SetOf(PublicIdOf(token));
        }
        // Updated after the token is used, so it covers just the next nonblank token: in <!DOCTYPE
        // html PUBLIC "id" it is raised at PUBLIC and lowered at the literal.
        ruled.publicNext_ = token == "PUBLIC";
    }
}

void XMLCALL RuledExpat::OnEntity(void* self, const XML_Char* name, int isParameter,
                                  const XML_Char* value, int length, const XML_Char* /*base*/,
                                  const XML_Char* /*systemId*/, const XML_Char* /*publicId*/,
                                  const XML_Char* /*notation*/) {
    if (isParameter == 0) {
        // emplace keeps the first declaration of a name, the binding one in XML. An entity without
        // a value, such as an external one, is stored as empty text, so Admit finds it declared
        // with nothing further to read.
        static_cast<RuledExpat*>(self)->declared_.emplace(
            name, value == nullptr ? std::string()
                                   : std::string(value, static_cast<std::size_t>(length)));
    }
}

// The default's literal is in expat's buffer, still in the document's
// encoding: its ASCII is enough to find the references in it, and a
// known DTD's entity there refuses, as in a start tag.
void XMLCALL RuledExpat::OnAttlist(void* self, const XML_Char* /*element*/,
                                   const XML_Char* /*name*/, const XML_Char* /*type*/,
                                   const XML_Char* value, int /*isRequired*/) {
    auto& ruled = *static_cast<RuledExpat*>(self);
    int offset = 0;
    int size = 0;
    const char* const buffer = XML_GetInputContext(ruled.parser_.get(), &offset, &size);
    if (value == nullptr || buffer == nullptr || size <= offset) {
        return;
    }
    std::string literal;
    char quote = 0;
    for (int at = offset; at < size; ++at) {
        const char byte = buffer[at];
        // In UTF-16 an ASCII character comes with a zero byte; dropping those turns the bytes 22
        // 00 26 00 into a quote and an ampersand.
        if (byte == '\0') {
            continue;
        }
        literal += byte;
        if (quote == 0) {
            quote = byte;
        } else if (byte == quote) {
            break;
        }
    }
    bool knownUsed = false;
    // Admit has already refused when it answers false.
    if (ruled.Admit(literal, knownUsed) && knownUsed) {
        ruled.Refuse();
    }
}

// The library reads no external entity, and refuses a reference to one.
int XMLCALL RuledExpat::OnExternal(XML_Parser parser, const XML_Char* /*context*/,
                                   const XML_Char* /*base*/, const XML_Char* /*systemId*/,
                                   const XML_Char* /*publicId*/) {
    static_cast<RuledExpat*>(XML_GetUserData(parser))->Refuse();
    return XML_STATUS_ERROR;
}

const char* RuledExpat::FromTable(const XML_Char* name) const {
    return unreadParameterEntity_ ? nullptr : KnownDtdEntities::Expand(dtdSet_, name);
}

void XMLCALL RuledExpat::OnSkipped(void* self, const XML_Char* name, int isParameter) {
    auto& ruled = *static_cast<RuledExpat*>(self);
    if (isParameter != 0) {
        return;
    }
    // expat could not resolve this reference in content: the table's text goes on as character
    // data, and a name without one refuses.
    const char* const text = ruled.FromTable(name);
    if (text == nullptr) {
        ruled.Refuse();
    } else if (ruled.text_ != nullptr) {
        ruled.text_(ruled.data_, text, static_cast<int>(std::string_view(text).size()));
    }
}

void XMLCALL RuledExpat::OnStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    auto& ruled = *static_cast<RuledExpat*>(self);
    XML_Parser parser = ruled.parser_.get();
    if (ruled.inProlog_) {
        ruled.inProlog_ = false;
        XML_SetDefaultHandlerExpand(parser, nullptr);
    }
    // expat reports no skipped entity inside attribute values, so the tag's own markup is replayed
    // into captured_ and its references are checked there. Without a DOCTYPE expat itself rejects
    // undeclared names.
    if (ruled.hasDoctype_) {
        ruled.captured_.clear();
        XML_SetDefaultHandlerExpand(parser, OnCapture);
        XML_DefaultCurrent(parser);
        XML_SetDefaultHandlerExpand(parser, nullptr);
        bool knownUsed = false;
        if (!ruled.Admit(ruled.captured_, knownUsed)) {
            return;
        }
        if (knownUsed) {
            ruled.Refuse();
            return;
        }
    }
    if (ruled.start_ != nullptr) {
        ruled.start_(ruled.data_, name, attributes);
    }
}

void XMLCALL RuledExpat::OnEnd(void* self, const XML_Char* name) {
    auto& ruled = *static_cast<RuledExpat*>(self);
    if (ruled.end_ != nullptr && !ruled.refused_) {
        ruled.end_(ruled.data_, name);
    }
}

void XMLCALL RuledExpat::OnText(void* self, const XML_Char* text, int length) {
    auto& ruled = *static_cast<RuledExpat*>(self);
    if (ruled.text_ != nullptr && !ruled.refused_) {
        ruled.text_(ruled.data_, text, length);
    }
}

// expat may hand over one tag in several chunks, so they are appended; OnStart clears the buffer
// beforehand.
void XMLCALL RuledExpat::OnCapture(void* self, const XML_Char* text, int length) {
    static_cast<RuledExpat*>(self)->captured_.append(text, static_cast<std::size_t>(length));
}

// The references of `text` and, in turn, of the replacement text of each
// declared entity among them, with a list of texts still to read rather
// than recursion: entities may nest as deep as a document likes.
bool RuledExpat::Admit(std::string_view text, bool& knownUsed) {
    // The views point into the caller's text and into declared_, and stay valid because the loop
    // inserts nothing there.
    std::vector<std::string_view> toRead{text};
    while (!toRead.empty()) {
        const std::string_view reading = toRead.back();
        toRead.pop_back();
        std::size_t at = 0;
        while ((at = reading.find('&', at)) != std::string_view::npos) {
            const std::size_t end = reading.find(';', at);
            if (end == std::string_view::npos) {
                break;
            }
            const std::string name(reading.substr(at + 1, end - at - 1));
            at = end;
            if (name.empty() || name[0] == '#' || name == "lt" || name == "gt" || name == "amp" ||
                name == "quot" || name == "apos") {
                continue;
            }
            // The document's own declaration wins over the table. With x declared as "&y;",
            // reading "&x;" queues "&y;"; if y is undeclared it is looked up in the table, and a
            // miss refuses the document.
            const auto declared = declared_.find(name);
            if (declared != declared_.end()) {
                toRead.push_back(declared->second);
            } else if (FromTable(name.c_str()) != nullptr) {
                knownUsed = true;
            } else {
                Refuse();
                return false;
            }
        }
    }
    return true;
}
