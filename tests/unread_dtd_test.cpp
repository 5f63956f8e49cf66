// References to entities that only an external DTD declares: the library
// never reads such a DTD, so a well-known one's entities come from its own
// table and any other such reference refuses the document, whole or cut
// into pieces anywhere, rather than vanish from the tree.
#include "testkit/ParseInPieces.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Checks how references such as &nbsp; come out when the DTD that would declare them is not read.
// Each row of a table pairs a document with the dump expected of its tree, or with kRefused. One
// test parses every row whole, in pieces of fixed sizes and in seeded random pieces, and wants the
// same dump each time, so a result may not depend on where the input was cut. A second test does
// the same for one UTF-16 document, where a character reference and two named ones land in
// attributes.
std::string Doctype(const std::string& root, const std::string& publicId) {
    // Both arguments are pasted in unescaped, so publicId must hold no double quote. The system
    // identifier is fixed, so rows built here for one root differ in their DTD only by publicId.
    return "<!DOCTYPE " + root + " PUBLIC \"" + publicId + "\" \"http://example.org/x.dtd\">\n";
}

const std::string kStrict = Doctype("html", "-//W3C//DTD XHTML 1.0 Strict//EN");
const std::string kRss = Doctype("rss", "-//Netscape Communications//DTD RSS 0.91//EN");

struct Case {
    const char* label;
    std::string document;
    // Written as raw strings, so \xC2 here is four plain characters that the dump must spell out,
    // while the same escape in a document is one real byte.
    std::string dump; // kRefused when refused
};

std::vector<Case> Cases() {
    // Expected bytes are UTF-8 whatever the document's encoding. In the ISO-8859-1 row, bytes C3
    // A9 are two characters, so they become C3 83 C2 A9; in windows-1252, 80 is the euro sign, E2
    // 82 AC. The NMTOKENS default " a&nbsp;  b " loses its outer spaces and folds the inner two
    // into one, but keeps the no-break space. In a CDATA value \r\n turns into a single space.
    // &lt; and &#65; need no DTD, so they work beside an unread one.
    return {
        {"XHTML text", kStrict + "<html><p>Price:&nbsp;10&euro;</p></html>",
         R"(html{p="Price:\xC2\xA010\xE2\x82\xAC"})"},
        {"XHTML Transitional",
         Doctype("html", "-//W3C//DTD XHTML 1.0 Transitional//EN") + "<html>&hellip;</html>",
         R"(html="\xE2\x80\xA6")"},
        {"XHTML Frameset",
         Doctype("html", "-//W3C//DTD XHTML 1.0 Frameset//EN") + "<html>&alpha;</html>",
         R"(html="\xCE\xB1")"},
        {"XHTML 1.1", Doctype("html", "-//W3C//DTD XHTML 1.1//EN") + "<html>&rarr;</html>",
         R"(html="\xE2\x86\x92")"},
        {"XHTML Basic 1.0",
         Doctype("html", "-//W3C//DTD XHTML Basic 1.0//EN") + "<html>&copy;</html>",
         R"(html="\xC2\xA9")"},
        {"XHTML Basic 1.1",
         Doctype("html", "-//W3C//DTD XHTML Basic 1.1//EN") + "<html>&trade;</html>",
         R"(html="\xE2\x84\xA2")"},
        {"public identifier with its white space run together",
         "<!DOCTYPE html PUBLIC \"-//W3C//DTD   XHTML 1.0\n Strict//EN\" \"x\"><html>&shy;</html>",
         R"(html="\xC2\xAD")"},
        {"XHTML attribute value",
         kStrict + "<html><a title=\"&copy; 2026 &amp; &#65;&mdash;\r\nz\" href=\"x\"/></html>",
         R"(html{a[title="\xC2\xA9 2026 & A\xE2\x80\x94 z" href="x"]})"},
        {"XHTML attribute defaults of an ISO-8859-1 document whose declaration breaks its line",
         "<?xml\nversion=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
         "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"x\" [\n"
         "<!ATTLIST p title CDATA \"\xC3\xA9\">]>\n"
         "<html><p class=\"&nbsp;\"/><p/></html>",
         R"(html{p[class="\xC2\xA0" title="\xC3\x83\xC2\xA9"] p[title="\xC3\x83\xC2\xA9"]})"},
        {"XHTML entity beside a windows-1252 character in a default",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?>"
         "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"x\" ["
         "<!ATTLIST p a CDATA \"\x80&nbsp;\xE9\">]><html><p/></html>",
         R"(html{p[a="\xE2\x82\xAC\xC2\xA0\xC3\xA9"]})"},
        {"XHTML attribute default of the internal subset",
         "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"x\" [\n"
         "<!ATTLIST p class CDATA \"&laquo;q&raquo;\" kind NMTOKENS \" a&nbsp;  b \">]>\n"
         "<html><p/></html>",
         R"(html{p[class="\xC2\xABq\xC2\xBB" kind="a\xC2\xA0 b"]})"},
        {"XHTML entity inside a declared entity",
         "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"x\" [\n"
         "<!ENTITY sig \"&copy; me\">]>\n<html t=\"&sig;\">&sig;</html>",
         R"(html[t="\xC2\xA9 me"]="\xC2\xA9 me")"},
        {"the document's own declaration wins",
         "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"x\" [\n"
         "<!ENTITY nbsp \"_\">]>\n<html t=\"&nbsp;&copy;\">&nbsp;</html>",
         R"(html[t="_\xC2\xA9"]="_")"},
        {"a name XHTML does not declare", kStrict + "<html>&bogus;</html>", kRefused},
        {"a name XHTML does not declare, in an attribute", kStrict + "<html t=\"&bogus;\"/>",
         kRefused},
        {"RSS 0.91 Latin-1", kRss + "<rss>caf&eacute;&nbsp;&yuml;</rss>",
         R"(rss="caf\xC3\xA9\xC2\xA0\xC3\xBF")"},
        {"RSS 0.91 has no euro", kRss + "<rss>10&euro;</rss>", kRefused},
        {"RSS 0.91 has no apos", kRss + "<rss t=\"&hellip;\"/>", kRefused},
        {"an unread DTD without a public identifier",
         "<!DOCTYPE a SYSTEM \"a.dtd\">\n<a>x&nbsp;y</a>", kRefused},
        {"an unknown public identifier",
         Doctype("a", "-//Example//DTD Not Known//EN") + "<a>&nbsp;</a>", kRefused},
        {"an unread DTD, in an attribute", "<!DOCTYPE a SYSTEM \"a.dtd\">\n<a t=\"x&nbsp;\"/>",
         kRefused},
        {"an unread DTD, in an attribute default",
         "<!DOCTYPE a SYSTEM \"a.dtd\" [<!ATTLIST a t CDATA \"x&nope;\">]>\n<a/>", kRefused},
        {"an unread DTD, inside a declared entity",
         "<!DOCTYPE a SYSTEM \"a.dtd\" [<!ENTITY e \"[&nope;]\">]>\n<a t=\"&e;\"/>", kRefused},
        {"declared after a parameter entity reference",
         "<!DOCTYPE a [<!ENTITY % p \"\"> %p; <!ENTITY f \"y\">]><a>&f;</a>", kRefused},
        {"an unread DTD, entities declared beside it",
         "<!DOCTYPE a SYSTEM \"a.dtd\" [<!ENTITY e \"E\">]>\n<a t=\"&e;&lt;\">&e;&#65;</a>",
         R"(a[t="E<"]="EA")"},
        {"an unread DTD and no reference", "<!DOCTYPE a SYSTEM \"a.dtd\">\n<a t=\"1\">x</a>",
         R"(a[t="1"]="x")"},
    };
}

// The document in UTF-16, little-endian with a byte order mark.
std::string Utf16(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    // Right for ASCII only: 'A' becomes 41 00, but a UTF-8 sequence would turn into one wrong
    // character per byte.
    for (const char byte : ascii) {
        out += byte;
        // Appended as a char, because the string literal "\0" would count as empty and add
        // nothing.
        out += '\0';
    }
    return out;
}

TEST(UnreadDtd, EachReferenceIsExpandedOrRefusedWholeAndInPieces) {
    for (const Case& test : Cases()) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(DumpOf(test.document), test.dump) << "whole";
        // Size 1 puts a boundary between every two bytes, so each reference is also split inside
        // its name.
        for (const std::size_t size : {1U, 2U, 5U, 13U}) {
            EXPECT_EQ(DumpOf(test.document, EvenCuts(test.document.size(), size)), test.dump)
                << "in pieces of " << size;
        }
        // The seed goes into the failure message so that a failing set of cuts can be picked out.
        for (std::uint32_t seed = 1; seed <= 4; ++seed) {
            EXPECT_EQ(DumpOf(test.document, RandomCuts(test.document.size(), 6, seed)), test.dump)
                << "in random pieces, seed " << seed;
        }
    }
}

TEST(UnreadDtd, AnAttributeInUtf16IsRebuiltFromItsCharacters) {
    const std::string document =
        Utf16("<!DOCTYPE a PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"x\" [<!ATTLIST a d CDATA "
              "\"&euro;\">]><a t=\"&copy;&#x263A;\"/>");
    // The written attribute t comes first and the defaulted d after it; U+263A is E2 98 BA in
    // UTF-8.
    const std::string expected = R"(a[t="\xC2\xA9\xE2\x98\xBA" d="\xE2\x82\xAC"])";
    EXPECT_EQ(DumpOf(document), expected);
    // Three is odd while a UTF-16 unit is two bytes, so every other cut falls in the middle of a
    // unit.
    EXPECT_EQ(DumpOf(document, EvenCuts(document.size(), 3)), expected);
}

} // namespace
