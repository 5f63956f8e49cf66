/*
 * Builds XML documents in memory for the benchmark shapes and counts their elements as it goes, so
 * that a parser's tree can be checked against tagCount. Generate writes the XML declaration and
 * hands the document to one append function, which adds the root element and its content. Apart
 * from the deep shape, content is added until the text plus the closing tag comes to about the
 * target size. A function that needs variety starts its own Sequence from the same state, so no
 * call affects the next one's output.
 */
#include "DocumentGenerator.h"

#include <array>
#include <cstdint>

namespace {

// A fixed linear congruential sequence: enough variety in lengths and values
// to keep branch predictors honest, and identical on every run.
class Sequence {
  public:
    // Steps the state modulo 2^64 and returns its top 31 bits, since the low bits of such a
    // generator repeat with short periods.
    std::uint32_t Next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state_ >> 33);
    }
    // Gives a value from 0 to bound - 1; bound must not be zero.
    std::size_t Below(std::size_t bound) { return Next() % bound; }

  private:
    std::uint64_t state_ = 0x2545F4914F6CDD1DULL;
};

// Plain lowercase letters only, so a word can stand in text or in an attribute value without
// escaping.
constexpr std::array<const char*, 16> kWords = {
    "amber", "basalt",  "cedar", "delta", "ember",  "fjord",  "granite", "harbour",
    "iris",  "juniper", "kelp",  "lumen", "meadow", "nickel", "orchard", "pebble"};

// Puts single spaces between words and none at either end; a count of zero adds nothing.
void AppendWords(std::string& out, Sequence& sequence, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) {
            out += ' ';
        }
        out += kWords[sequence.Below(kWords.size())];
    }
}

} // namespace

const char* DocumentGenerator::ShapeName(DocumentShape shape) {
    switch (shape) {
    case DocumentShape::Catalogue:
        return "catalogue";
    case DocumentShape::Text:
        return "text";
    case DocumentShape::Attrs:
        return "attrs";
    case DocumentShape::Flat:
        return "flat";
    case DocumentShape::Deep:
        return "deep";
    case DocumentShape::Empty:
        return "empty";
    case DocumentShape::ShortAttr:
        return "shortattr";
    case DocumentShape::OneText:
        return "onetext";
    case DocumentShape::OneAttr:
        return "oneattr";
    }
    return "?";
}

// Compares the name with ShapeName's result for each listed shape, so the spellings live in one
// place. A new shape has to join this list as well as the switches, or its name is not recognised.
// On failure shape keeps its old value.
bool DocumentGenerator::ParseShapeName(const std::string& name, DocumentShape& shape) {
    for (const DocumentShape candidate :
         {DocumentShape::Catalogue, DocumentShape::Text, DocumentShape::Attrs, DocumentShape::Flat,
          DocumentShape::Deep, DocumentShape::Empty, DocumentShape::ShortAttr,
          DocumentShape::OneText, DocumentShape::OneAttr}) {
        if (name == ShapeName(candidate)) {
            shape = candidate;
            return true;
        }
    }
    return false;
}

GeneratedDocument DocumentGenerator::Generate(DocumentShape shape, std::size_t targetBytes) {
    GeneratedDocument doc;
    // The extra 4096 bytes leave room for the last item to pass the target; a final text chapter
    // can need more, which costs only a reallocation.
    doc.text.reserve(targetBytes + 4096);
    doc.text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    switch (shape) {
    case DocumentShape::Catalogue:
        AppendCatalogue(doc, targetBytes);
        break;
    case DocumentShape::Text:
        AppendText(doc, targetBytes);
        break;
    case DocumentShape::Attrs:
        AppendAttrs(doc, targetBytes);
        break;
    case DocumentShape::Flat:
        AppendFlat(doc, targetBytes);
        break;
    case DocumentShape::Deep:
        AppendDeep(doc, targetBytes);
        break;
    case DocumentShape::Empty:
        AppendEmpty(doc, targetBytes, false);
        break;
    case DocumentShape::ShortAttr:
        AppendEmpty(doc, targetBytes, true);
        break;
    case DocumentShape::OneText:
        AppendOneValue(doc, targetBytes, false);
        break;
    case DocumentShape::OneAttr:
        AppendOneValue(doc, targetBytes, true);
        break;
    }
    return doc;
}

void DocumentGenerator::AppendCatalogue(GeneratedDocument& doc, std::size_t targetBytes) {
    // Six tags per record: attributes, short texts, a prefixed element,
    // mixed content, predefined entities and a character reference.
    std::string& out = doc.text;
    Sequence sequence;
    out += "<catalogue xmlns:x=\"urn:example:catalogue\" version=\"3\">\n";
    ++doc.tagCount;
    const std::string closing = "</catalogue>\n";
    // The size is tested before a record is added, so the last one may pass the target, and a very
    // small target leaves just the root.
    for (std::size_t record = 1; out.size() + closing.size() < targetBytes; ++record) {
        const std::string number = std::to_string(record);
        out += " <record id=\"r" + number + "\" sku=\"K-" + std::to_string(sequence.Below(90000)) +
               "\" status=\"" + (sequence.Below(4) == 0 ? "retired" : "active") + "\">\n";
        out += "  <title>";
        AppendWords(out, sequence, 1 + sequence.Below(3));
        out += " &amp; ";
        AppendWords(out, sequence, 1);
        out += "</title>\n  <price currency=\"EUR\">" + std::to_string(sequence.Below(500)) + "." +
               std::to_string(10 + sequence.Below(90)) + "</price>\n";
        out += "  <x:origin code=\"N" + std::to_string(sequence.Below(10)) + "\">";
        AppendWords(out, sequence, 1);
        out += "</x:origin>\n  <note>Ships in <b>" + std::to_string(1 + sequence.Below(9)) +
               "</b> days &lt;by post&gt; from &#8364;" + std::to_string(sequence.Below(20)) +
               "</note>\n </record>\n";
        // Counts record, title, price, x:origin, note and b.
        doc.tagCount += 6;
    }
    out += closing;
}

void DocumentGenerator::AppendText(GeneratedDocument& doc, std::size_t targetBytes) {
    // Long paragraphs, so the cost is in character data, not in tags.
    std::string& out = doc.text;
    Sequence sequence;
    out += "<book>\n";
    ++doc.tagCount;
    const std::string closing = "</book>\n";
    for (std::size_t chapter = 1; out.size() + closing.size() < targetBytes; ++chapter) {
        out += "<chapter n=\"" + std::to_string(chapter) + "\">\n";
        ++doc.tagCount;
        // A chapter adds nine tags, itself and eight paragraphs of 80 to 199 words: 60 to 179
        // before the ampersand and 20 after it.
        for (std::size_t para = 0; para < 8; ++para) {
            out += "  <para>";
            AppendWords(out, sequence, 60 + sequence.Below(120));
            out += " &amp; ";
            AppendWords(out, sequence, 20);
            out += ".</para>\n";
            ++doc.tagCount;
        }
        out += "</chapter>\n";
    }
    out += closing;
}

void DocumentGenerator::AppendAttrs(GeneratedDocument& doc, std::size_t targetBytes) {
    // Empty elements with twelve attributes each.
    std::string& out = doc.text;
    Sequence sequence;
    out += "<items>\n";
    ++doc.tagCount;
    const std::string closing = "</items>\n";
    while (out.size() + closing.size() < targetBytes) {
        out += "<item";
        // The names run from a0 to a11, as XML forbids the same attribute twice on one element.
        for (std::size_t attr = 0; attr < 12; ++attr) {
            out += " a" + std::to_string(attr) + "=\"" + kWords[sequence.Below(kWords.size())] +
                   std::to_string(sequence.Below(1000)) + "\"";
        }
        out += "/>\n";
        ++doc.tagCount;
    }
    out += closing;
}

void DocumentGenerator::AppendFlat(GeneratedDocument& doc, std::size_t targetBytes) {
    // Eight bytes per sibling: 8 MiB holds about a million of them.
    std::string& out = doc.text;
    out += "<flat>";
    ++doc.tagCount;
    const std::string closing = "</flat>\n";
    // With a target of 100 bytes, the declaration and root tag take 45 and the closing tag 8, so
    // siblings are added at sizes 45, 53, 61, 69, 77 and 85; the result is 101 bytes and 7 tags.
    for (std::size_t i = 0; out.size() + closing.size() < targetBytes; ++i) {
        out += "<i>";
        out += static_cast<char>('0' + i % 10);
        out += "</i>";
        ++doc.tagCount;
    }
    out += closing;
}

void DocumentGenerator::AppendDeep(GeneratedDocument& doc, std::size_t targetBytes) {
    // About ten bytes per level: 1 MiB nests some 100,000 elements.
    std::string& out = doc.text;
    // A level takes five bytes to open, with its letter and line break, and five to close. The
    // outermost d serves as the root, so the tag count equals the levels; the XML declaration
    // comes on top of the target.
    const std::size_t levels = targetBytes / 10;
    for (std::size_t i = 0; i < levels; ++i) {
        out += "<d>";
        out += static_cast<char>('a' + i % 26);
        out += '\n';
    }
    for (std::size_t i = 0; i < levels; ++i) {
        out += "</d>\n";
    }
    doc.tagCount = levels;
}

void DocumentGenerator::AppendEmpty(GeneratedDocument& doc, std::size_t targetBytes,
                                    bool withAttribute) {
    // Four bytes per element, or ten with the attribute: 8 MiB holds about
    // two million of them, or some 840,000.
    std::string& out = doc.text;
    out += "<r>";
    ++doc.tagCount;
    const std::string closing = "</r>\n";
    for (std::size_t i = 0; out.size() + closing.size() < targetBytes; ++i) {
        if (withAttribute) {
            out += "<e a=\"";
            out += static_cast<char>('0' + i % 10);
            out += "\"/>";
        } else {
            out += "<e/>";
        }
        ++doc.tagCount;
    }
    out += closing;
}

void DocumentGenerator::AppendOneValue(GeneratedDocument& doc, std::size_t targetBytes,
                                       bool asAttribute) {
    // Lines of words, as a long description or an embedded payload would be;
    // in an attribute expat turns each line break into a space.
    std::string& out = doc.text;
    out += asAttribute ? "<doc value=\"" : "<doc>";
    const std::string closing = asAttribute ? "\"/>\n" : "</doc>\n";
    Sequence sequence;
    // A line is at most 15 words of seven letters, 14 spaces and a break, 120 bytes. Stopping 100
    // bytes early therefore ends between 100 bytes below the target and 19 above it, once the
    // target has room for a line.
    while (out.size() + closing.size() + 100 < targetBytes) {
        AppendWords(out, sequence, 8 + sequence.Below(8));
        out += '\n';
    }
    out += closing;
    doc.tagCount = 1;
}
