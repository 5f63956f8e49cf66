/*
 * A host that knows the companion nkKivoCheck only through its installed
 * header and the target nkKivo::check: it has a refused document placed and
 * exits 0 only when the place and the kind are the ones nkKivo refuses it at.
 */
#include <nkKivoCheck.h>

#if defined(CONSUMER_LINKS_STATIC) && !defined(NKKIVO_STATIC)
#error "the package did not define NKKIVO_STATIC for its static archive"
#endif

#include <stdio.h>
#include <string.h>

int main(void) {
    static const char text[] = "<a>\n  <b>\n</a>";
    KivoCheckHandle check = nkCreateKivoCheck();
    int failed = 0;
    if (check == NULL) {
        fprintf(stderr, "no check could be created\n");
        return 1;
    }
    if (nkCheckKivoBuffer(check, text, (int)strlen(text), 1) != 0) {
        fprintf(stderr, "a mismatched end tag was accepted\n");
        failed = 1;
    } else if (nkGetKivoCheckKind(check) != NKKIVO_CHECK_NOT_WELL_FORMED ||
               nkGetKivoCheckLine(check) != 3 || nkGetKivoCheckColumn(check) != 3) {
        fprintf(stderr, "refused as kind %d at line %llu, column %llu: %s\n",
                nkGetKivoCheckKind(check), nkGetKivoCheckLine(check), nkGetKivoCheckColumn(check),
                nkGetKivoCheckMessage(check));
        failed = 1;
    }
    nkDeleteKivoCheck(check);
    if (failed) {
        return 1;
    }
    puts("nkKivoCheck consumer: refusal placed and checked");
    return 0;
}
