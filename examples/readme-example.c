#include <nkKivo.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    const char* text = "<doc lang='en'><item id='1'>first</item><item id='2'/></doc>";
    KivoParserHandle parser = nkCreateKivoParser();
    if (parser == NULL || !nkParserKivoBuffer(parser, text, (int)strlen(text), 1)) {
        nkDeleteKivoParser(parser); /* NULL is ignored */
        return 1;
    }
    KivoTagHandle doc = nkGetParserKivo(parser, 1); /* detach: the host owns it now */
    nkDeleteKivoParser(parser);                     /* the tree outlives the parser */

    printf("%s lang=%s\n", nkGetKivoTagName(doc), nkGetKivoTagAttr(doc, "lang"));
    for (int i = 0; i < nkGetKivoTagSubTagCount(doc); ++i) {
        KivoTagHandle item = nkGetKivoTagSubTag(doc, i, 0); /* still owned by doc */
        printf("  %s id=%s value='%s'\n", nkGetKivoTagName(item), nkGetKivoTagAttr(item, "id"),
               nkGetKivoTagValue(item));
    }

    KivoTagHandle note = nkCreateKivoTag("note"); /* owned by the host ... */
    if (note == NULL || !nkSetKivoTagValue(note, "added by hand") ||
        nkAddKivoTagSubTag(doc, 0, note) == NULL) { /* ... until doc takes it */
        nkDeleteKivoTag(note);
        nkDeleteKivoTag(doc);
        return 1;
    }
    KivoTagHandle first = nkGetKivoTagSubTag(doc, 0, 0);
    printf("%d sub tags, the first now %s = '%s'\n", nkGetKivoTagSubTagCount(doc),
           nkGetKivoTagName(first), nkGetKivoTagValue(first));
    nkDeleteKivoTag(doc); /* frees the whole tree, the note included */
    return 0;
}
