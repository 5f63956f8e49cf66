/* A host written in plain C99: proves the headers are C and walks a small
 * scenario through the shared libraries, the way a foreign host would. */
#include "nkKivo.h"
#include "nkKivoCheck.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Counts failed checks over the whole run; main turns it into the exit status. */
static int failures = 0;

/* Reports and carries on, so one run can show several failures. Because it does not stop the
   caller, code that depends on a checked pointer needs its own guard. */
static void Check(int holds, const char* what, int line) {
    if (!holds) {
        fprintf(stderr, "c_api_test.c:%d: check failed: %s\n", line, what);
        ++failures;
    }
}

/* A macro, so that the message carries the source text of the condition and the line where it was
   used. The condition is evaluated exactly once and, unlike assert, is not dropped under NDEBUG,
   so calls that do the actual work can stand inside it. */
#define CHECK(condition) Check((condition) != 0, #condition, __LINE__)

/* The null test comes first because strcmp must not be given a null pointer; a null result simply
   counts as different. */
static int SameText(const char* got, const char* expected) {
    return got != NULL && strcmp(got, expected) == 0;
}

/* Returns the detached tree, which the caller must destroy, or null if no tree came out. */
static KivoTagHandle ParseCatalogue(void) {
    /* The hex escapes are the UTF-8 bytes of a non-ASCII letter. An escape runs on over any hex
       digits that follow, so the next character must not be one; here it is n or an angle bracket. */
    static const char text[] = "<?xml version='1.0'?>\n"
                               "<catalogue lang='fi'>\n"
                               "  <book id='b1' year='1999'>  Kalevala  </book>\n"
                               "  <book id='b2'>Seitsem\xC3\xA4n veljest\xC3\xA4</book>\n"
                               "</catalogue>\n";
    const int length = (int)(sizeof text - 1);
    /* The 149 bytes are cut at 74, right between the leading spaces and the word Kalevala, so the
       first book's text reaches the parser in two pieces. */
    const int cut = length / 2;
    KivoParserHandle parser = nkCreateKivoParser();
    KivoTagHandle tree;
    CHECK(parser != NULL);
    CHECK(nkParserKivoBuffer(parser, text, cut, 0) == 1);
    CHECK(nkParserKivoBuffer(parser, text + cut, length - cut, 1) == 1);
    tree = nkGetParserKivo(parser, 1);
    /* The first call took the tree out of the parser, so a second one finds nothing. */
    CHECK(nkGetParserKivo(parser, 1) == NULL);
    nkDeleteKivoParser(parser);
    return tree;
}

static void ReadTheTree(KivoTagHandle catalogue) {
    KivoTagHandle first = nkGetKivoTagSubTag(catalogue, 0, 0);
    KivoTagHandle second = nkGetKivoTagSubTag(catalogue, 1, 0);
    CHECK(SameText(nkGetKivoTagName(catalogue), "catalogue"));
    /* The line breaks and indentation between the books do not count as a value. */
    CHECK(SameText(nkGetKivoTagValue(catalogue), ""));
    CHECK(SameText(nkGetKivoTagAttr(catalogue, "lang"), "fi"));
    CHECK(nkGetKivoTagSubTagCount(catalogue) == 2);
    CHECK(nkGetKivoTagSubTag(catalogue, 2, 0) == NULL);
    CHECK(nkGetKivoTagSubTag(catalogue, -1, 0) == NULL);
    CHECK(nkGetKivoTagParentTag(first) == catalogue);
    CHECK(SameText(nkGetKivoTagValue(first), "Kalevala"));
    CHECK(nkGetKivoTagAttrCount(first) == 2);
    CHECK(SameText(nkGetKivoTagAttrName(first, 1), "year"));
    CHECK(SameText(nkGetKivoTagAttrValue(first, 1), "1999"));
    CHECK(nkGetKivoTagAttrName(first, 2) == NULL);
    CHECK(SameText(nkGetKivoTagValue(second), "Seitsem\xC3\xA4n veljest\xC3\xA4"));
}

static void EditTheTree(KivoTagHandle catalogue) {
    /* Both handles are fetched before any edit, since the moves below change the positions; the
       steps after this build on each other and cannot be reordered freely. */
    KivoTagHandle first = nkGetKivoTagSubTag(catalogue, 0, 0);
    KivoTagHandle second = nkGetKivoTagSubTag(catalogue, 1, 0);
    KivoTagHandle shelf = nkCreateKivoTag("shelf");
    KivoTagHandle copy;
    CHECK(shelf != NULL);
    CHECK(nkCreateKivoTag("") == NULL);

    CHECK(nkSetKivoTagAttr(first, "year", "1835") == 1);
    CHECK(SameText(nkGetKivoTagAttrName(first, 1), "year"));
    CHECK(nkDelKivoTagAttr(first, "id") == 1);
    /* With id gone, year moves from index 1 to index 0. */
    CHECK(SameText(nkGetKivoTagAttrName(first, 0), "year"));
    CHECK(nkSetKivoTagAttr(first, "year", NULL) == 0);

    /* Move the second book onto a new shelf, put the shelf first. */
    CHECK(nkAddKivoTagSubTag(shelf, 0, second) == second);
    /* Adding the book to the shelf also took it out of the catalogue, without a separate removal. */
    CHECK(nkGetKivoTagSubTagCount(catalogue) == 1);
    CHECK(nkAddKivoTagSubTag(catalogue, 0, shelf) == shelf);
    CHECK(nkGetKivoTagSubTag(catalogue, 0, 0) == shelf);
    CHECK(nkGetKivoTagParentTag(second) == shelf);

    /* Cycles are refused. */
    CHECK(nkAddKivoTagSubTag(second, 0, catalogue) == NULL);
    CHECK(nkAddKivoTagSubTag(shelf, 0, shelf) == NULL);

    /* A clone is an independent top tag. */
    copy = nkCloneKivoTag(shelf);
    CHECK(copy != NULL);
    CHECK(nkGetKivoTagParentTag(copy) == NULL);
    CHECK(nkSetKivoTagName(copy, "copy") == 1);
    CHECK(SameText(nkGetKivoTagName(shelf), "shelf"));
    CHECK(nkGetKivoTagSubTagCount(copy) == 1);
    /* The copy has no parent, so it has to be destroyed on its own. */
    nkDeleteKivoTag(copy);

    /* Detach the first book, then destroy it as its owner. */
    CHECK(nkGetKivoTagSubTag(catalogue, 1, 1) == first);
    /* The book was fetched from index 1, as the shelf inserted at 0 had pushed it down by one. */
    CHECK(nkGetKivoTagParentTag(first) == NULL);
    CHECK(nkGetKivoTagSubTagCount(catalogue) == 1);
    nkDeleteKivoTag(first);

    CHECK(nkDelKivoTagSubTag(catalogue, second) == 0); /* a grandchild */
    /* A null tag value is accepted and reads back as empty text, whereas a null attribute value
       was refused above. */
    CHECK(nkSetKivoTagValue(catalogue, NULL) == 1);
    CHECK(SameText(nkGetKivoTagValue(catalogue), ""));
    CHECK(nkClearKivoTagAttr(catalogue) == 1);
    CHECK(nkGetKivoTagAttrCount(catalogue) == 0);
    CHECK(nkClearKivoTagSubTag(catalogue) == 1);
    CHECK(nkGetKivoTagSubTagCount(catalogue) == 0);
}

/* The companion says where and why the text the library refused goes wrong. */
static void ExplainARefusal(void) {
    static const char text[] = "<a>\n  <b>&amp;</c>\n</a>";
    const int length = (int)(sizeof text - 1);
    KivoParserHandle parser = nkCreateKivoParser();
    KivoCheckHandle check = nkCreateKivoCheck();
    CHECK(nkParserKivoBuffer(parser, text, length, 1) == 0);
    CHECK(nkCheckKivoBuffer(check, text, length, 1) == 0);
    CHECK(nkGetKivoCheckKind(check) == NKKIVO_CHECK_NOT_WELL_FORMED);
    /* Counting from 1, the second line has two spaces, the opening tag in columns 3 to 5 and the
       entity in 6 to 10, so column 13 is the letter c of the wrong closing tag. */
    CHECK(nkGetKivoCheckLine(check) == 2 && nkGetKivoCheckColumn(check) == 13);
    CHECK(SameText(nkGetKivoCheckMessage(check), "mismatched tag"));
    CHECK(SameText(nkGetKivoCheckEntity(check), ""));
    CHECK(nkGetKivoCheckMessage(NULL) == NULL);
    nkDeleteKivoCheck(check);
    nkDeleteKivoParser(parser);
}

int main(void) {
    KivoTagHandle catalogue = ParseCatalogue();
    ExplainARefusal();
    CHECK(catalogue != NULL);
    /* The check above only counts a failure, so this test is what keeps a null tree out of the
       next steps. */
    if (catalogue != NULL) {
        ReadTheTree(catalogue);
        EditTheTree(catalogue);
        nkDeleteKivoTag(catalogue);
    }
    if (failures != 0) {
        fprintf(stderr, "%d checks failed\n", failures);
        return EXIT_FAILURE;
    }
    printf("all checks passed\n");
    return EXIT_SUCCESS;
}
