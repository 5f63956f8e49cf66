/*
 * Prints the trees the library parses from the files named on the command
 * line, for tests/known_dtd_reference_test.py. Per file a line "file", PATH;
 * then "refused", or one line per tag in document order: "tag", depth, name,
 * value, each attribute's name and value. Fields are tab-separated, with
 * backslash, tab, CR and LF written as \\, \t, \r and \n.
 */
#include "nkKivo.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void put_field(const char* text) {
    static const char escaped[] = "\\\t\r\n";
    static const char written[] = "\\trn";
    putchar('\t');
    for (; *text != '\0'; ++text) {
        const char* escape = strchr(escaped, *text);
        if (escape != NULL) {
            putchar('\\');
            putchar(written[escape - escaped]);
        } else {
            putchar(*text);
        }
    }
}

static void put_tag(KivoTagHandle tag, int depth) {
    int i;
    printf("tag\t%d", depth);
    put_field(nkGetKivoTagName(tag));
    put_field(nkGetKivoTagValue(tag));
    for (i = 0; i < nkGetKivoTagAttrCount(tag); ++i) {
        put_field(nkGetKivoTagAttrName(tag, i));
        put_field(nkGetKivoTagAttrValue(tag, i));
    }
    putchar('\n');
}

static int index_in(KivoTagHandle parent, KivoTagHandle tag) {
    int i = 0;
    while (nkGetKivoTagSubTag(parent, i, 0) != tag) {
        ++i;
    }
    return i;
}

/* In document order without recursion, which the lint's checks refuse. */
static void dump(KivoTagHandle top) {
    KivoTagHandle tag = top;
    int depth = 0;
    for (;;) {
        put_tag(tag, depth);
        if (nkGetKivoTagSubTagCount(tag) > 0) {
            tag = nkGetKivoTagSubTag(tag, 0, 0);
            ++depth;
            continue;
        }
        while (tag != top) {
            KivoTagHandle parent = nkGetKivoTagParentTag(tag);
            int next = index_in(parent, tag) + 1;
            if (next < nkGetKivoTagSubTagCount(parent)) {
                tag = nkGetKivoTagSubTag(parent, next, 0);
                break;
            }
            tag = parent;
            --depth;
        }
        if (tag == top) {
            return;
        }
    }
}

/* The whole file in one piece: what is compared here is the expansion, and
 * split_test covers pieces. Returns NULL when the file cannot be read. */
static char* read_file(const char* path, long* length) {
    FILE* file = fopen(path, "rb");
    char* bytes = NULL;
    if (file == NULL) {
        return NULL;
    }
    if (fseek(file, 0, SEEK_END) == 0 && (*length = ftell(file)) >= 0 &&
        fseek(file, 0, SEEK_SET) == 0) {
        bytes = malloc((size_t)*length + 1);
        if (bytes != NULL && fread(bytes, 1, (size_t)*length, file) != (size_t)*length) {
            free(bytes);
            bytes = NULL;
        }
    }
    fclose(file);
    return bytes;
}

int main(int argc, char** argv) {
    int i;
    for (i = 1; i < argc; ++i) {
        long length = 0;
        char* bytes = read_file(argv[i], &length);
        KivoParserHandle parser = nkCreateKivoParser();
        KivoTagHandle top;
        if (bytes == NULL || parser == NULL || length > 0x7FFFFFFF) {
            fprintf(stderr, "entity_reference_dump: cannot read %s or create a parser\n", argv[i]);
            nkDeleteKivoParser(parser);
            free(bytes);
            return 2;
        }
        printf("file\t%s\n", argv[i]);
        top = nkParserKivoBuffer(parser, bytes, (int)length, 1) ? nkGetParserKivo(parser, 1) : NULL;
        if (top == NULL) {
            puts("refused");
        } else {
            dump(top);
            nkDeleteKivoTag(top);
        }
        nkDeleteKivoParser(parser);
        free(bytes);
    }
    return fflush(stdout) == 0 ? 0 : 2;
}
