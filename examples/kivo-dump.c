/*
 * kivo-dump: parses XML files with nkKivo and prints each tree as an outline.
 *
 * A host of the library like any other: it links the shared library and uses
 * only the public header. It links expat as well, for one thing the library
 * deliberately does not do: to tell its user where and why a document is
 * refused, the tool feeds a second expat the same pieces as they arrive.
 */
#include "nkKivo.h"

#include <expat.h>

#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

enum { EXIT_REFUSED = 1, EXIT_TROUBLE = 2 };

enum {
    DEFAULT_PIECE = 65536,
    ENCODING_PROBE = 4,
    RECORD_BOUND = 128,
    /* The longest body an encoding probe puts after its declaration: a
     * sequence of at most SEQUENCE_BYTES between two x in an element. */
    PROBE_BODY = 16,
    SEQUENCE_BYTES = 4,
    FIRST_CACHE_SLOTS = 1024,
    REFUSED = -1,
    /* Beyond this depth lines stop moving right and show the depth instead,
     * so a document a million levels deep still prints short lines. */
    INDENT_LEVELS = 32
};

static const char* const USAGE = "usage: kivo-dump [--piece N] [--stats] [--quiet] [--] FILE|- ...";

static const char* const HELP =
    "Parses each XML file (- for standard input) with nkKivo, handing the library\n"
    "N bytes at a time, and prints the tree as an outline, one tag per line:\n"
    "  name attr=\"value\" ... = \"value\"\n"
    "Attributes are shown in their order; \" = \" and the value only when the value\n"
    "is not empty. Each level indents by two spaces; from level 33 on the\n"
    "indentation stays as at level 32 and the line starts with its depth, as in\n"
    "\"[40] name\". In names, attribute values and values the characters \\ and \"\n"
    "and control bytes are escaped (\\\\ \\\" \\t \\n \\r \\xHH), so every tag stays on\n"
    "one line; other bytes, UTF-8 included, are printed as they are. With more than\n"
    "one file, a line \"# FILE\" heads each outline. A document is printed only\n"
    "once it has been parsed whole, so a refused one prints nothing on standard\n"
    "output.\n"
    "\n"
    "  --piece N  hand the library N bytes at a time, 1 to 2147483647 (65536)\n"
    "  --stats    print tags, attributes, maximum depth, bytes, the time spent\n"
    "             reading and parsing, and MB/s to standard error\n"
    "  --quiet    print no outline (with --stats: to measure only)\n"
    "  -h, --help print this help\n"
    "  --         end the options: every later argument is a file name\n"
    "\n"
    "A refused document is reported on standard error with the line and column\n"
    "(both counted from 1) and the message expat gives for it, or, for a\n"
    "well-formed one whose DTD's attribute defaults pass the library's limit,\n"
    "where they passed it.\n"
    "Exit status: 0 every document parsed; 1 a document is not well-formed;\n"
    "2 a file could not be read, a usage error, a write error or no memory.\n";

typedef struct Options {
    size_t piece;
    int stats;
    int quiet;
    int headed; /* more than one file: a "# FILE" line heads each outline */
} Options;

typedef enum OptionsResult { OPTIONS_RUN, OPTIONS_HELP, OPTIONS_BAD } OptionsResult;

/* What the second expat needs to read a document in an encoding expat does
 * not know itself but the library reads through its own tables. Those tables
 * are the library's alone, so the tool asks the library, by parsing small
 * documents in that encoding: expat then reads each byte and sequence as the
 * library's expat does, and counts columns in characters as that one does. */
typedef struct CodePointSlot {
    uint32_t sequence; /* its bytes, the first highest; 0 when empty */
    int codePoint;
} CodePointSlot;

typedef struct LearnedEncoding {
    char* probe; /* the XML declaration naming the encoding, then room for a body */
    size_t headLength;
    int outOfMemory;
    /* Each sequence is asked of the library once: a table of those seen,
     * open addressing, grown at half full. */
    CodePointSlot* cache;
    size_t slots;
    size_t cached;
    /* The length of the sequence each byte from 0x80 on starts, 0 for none. */
    unsigned char lengths[0x80];
} LearnedEncoding;

/* A second expat fed the same pieces as the library, as they arrive, so
 * that a refusal is located without the text kept. It holds a short first
 * piece back as the library does (expat tells the encoding from its first
 * call) and looks at start tags only once the DTD declares an attribute
 * default, to find where those defaults pass the library's limit. */
typedef struct Diagnosis {
    XML_Parser expat;
    LearnedEncoding encoding;
    char opening[ENCODING_PROBE]; /* the held first bytes, fewer than ENCODING_PROBE */
    size_t openingLength;
    int openingPassed;
    int refused;
    /* What the defaults added so far, counted with RECORD_BOUND bytes for
     * the library's own record of each, and the place where that first
     * passed the limit (line 0 while it has not). */
    unsigned long long defaultedBytes;
    unsigned long long limitLine;
    unsigned long long limitColumn;
} Diagnosis;

/* What reading a file gave besides its tree. */
typedef struct Input {
    size_t length;
    int readError;
} Input;

typedef enum ParseResult {
    PARSE_ACCEPTED,
    PARSE_REFUSED,
    PARSE_READ_ERROR,
    PARSE_NO_MEMORY
} ParseResult;

/* The library refuses a document when what its DTD's attribute defaults add
 * passes both of these: bytes, and times the text read. */
static const unsigned long long DEFAULTED_FLOOR = NKKIVO_DEFAULTED_BYTES_FLOOR;
static const unsigned long long DEFAULTED_FACTOR = NKKIVO_DEFAULTED_BYTES_FACTOR;
static const char* const LIMIT_MESSAGE = NKKIVO_DEFAULTED_LIMIT_MESSAGE;

typedef struct Counts {
    unsigned long long tags;
    unsigned long long attrs;
    size_t maxDepth;
} Counts;

/* One open tag of the walk and the position of its next sub tag to visit. */
typedef struct Frame {
    KivoTagHandle tag;
    int nextSubTag;
} Frame;

/* The walk keeps its own stack instead of recursing, because a document
 * may be deeper than the call stack allows. */
typedef struct Walk {
    Frame* frames;
    size_t capacity;
} Walk;

typedef void (*VisitTag)(KivoTagHandle tag, size_t depth, void* context);

/* ---- Command line ---- */

static OptionsResult Refuse(const char* reason, const char* argument) {
    fprintf(stderr, "kivo-dump: %s%s\n%s\n", reason, argument, USAGE);
    return OPTIONS_BAD;
}

static int ParsePiece(const char* text, size_t* piece) {
    char* end = NULL;
    errno = 0;
    const long value = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > INT_MAX) {
        return 0;
    }
    *piece = (size_t)value;
    return 1;
}

/* Options may stand before, between and after the files, up to "--". The
 * file names are gathered, in order, at the front of argv (from argv[1]) and
 * counted in *fileCount. */
static OptionsResult ParseOptions(int argc, char** argv, Options* options, int* fileCount) {
    const Options defaults = {DEFAULT_PIECE, 0, 0, 0};
    int files = 0;
    int optionsEnded = 0;
    *options = defaults;
    for (int at = 1; at < argc; ++at) {
        const char* const argument = argv[at];
        if (optionsEnded || argument[0] != '-' || argument[1] == '\0') {
            argv[1 + files++] = argv[at];
        } else if (strcmp(argument, "--") == 0) {
            optionsEnded = 1;
        } else if (strcmp(argument, "--help") == 0 || strcmp(argument, "-h") == 0) {
            return OPTIONS_HELP;
        } else if (strcmp(argument, "--stats") == 0) {
            options->stats = 1;
        } else if (strcmp(argument, "--quiet") == 0) {
            options->quiet = 1;
        } else if (strcmp(argument, "--piece") == 0) {
            if (++at == argc || !ParsePiece(argv[at], &options->piece)) {
                return Refuse("--piece needs a number from 1 to 2147483647", "");
            }
        } else {
            return Refuse("unknown option ", argument);
        }
    }
    if (files == 0) {
        return Refuse("no file named", "");
    }
    options->headed = files > 1;
    *fileCount = files;
    return OPTIONS_RUN;
}

/* ---- Timing ---- */

/* Wall-clock seconds. A C runtime without C11's timespec_get (older
 * Windows ones) falls back to clock(), which counts wall time there. */
static double Seconds(void) {
#ifdef TIME_UTC
    struct timespec now;
    if (timespec_get(&now, TIME_UTC) == 0) {
        return 0.0;
    }
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
#else
    return (double)clock() / CLOCKS_PER_SEC;
#endif
}

/* ---- Locating a refusal ---- */

/* Counted up to the start of the tag, and with the bound for each record,
 * the limit is passed here no later than in the library. */
static void XMLCALL CountDefaulted(void* parser, const XML_Char* name, const XML_Char** attrs) {
    XML_Parser const expat = (XML_Parser)parser;
    Diagnosis* const diagnosis = (Diagnosis*)XML_GetUserData(expat);
    size_t i = (size_t)XML_GetSpecifiedAttributeCount(expat);
    (void)name;
    for (; attrs[i] != NULL; i += 2) {
        diagnosis->defaultedBytes += RECORD_BOUND + strlen(attrs[i]) + strlen(attrs[i + 1]);
    }
    const unsigned long long read = (unsigned long long)XML_GetCurrentByteIndex(expat);
    if (diagnosis->limitLine == 0 && diagnosis->defaultedBytes > DEFAULTED_FLOOR &&
        diagnosis->defaultedBytes > DEFAULTED_FACTOR * read) {
        diagnosis->limitLine = (unsigned long long)XML_GetCurrentLineNumber(expat);
        diagnosis->limitColumn = (unsigned long long)XML_GetCurrentColumnNumber(expat) + 1;
    }
}

static void XMLCALL WatchDefaults(void* parser, const XML_Char* element, const XML_Char* name,
                                  const XML_Char* type, const XML_Char* value, int isRequired) {
    (void)element;
    (void)name;
    (void)type;
    (void)isRequired;
    if (value != NULL) {
        XML_SetStartElementHandler((XML_Parser)parser, CountDefaulted);
    }
}

/* ---- Learning an encoding from the library ---- */

static const char PROBE_HEAD_START[] = "<?xml version=\"1.0\" encoding=\"";
static const char PROBE_HEAD_END[] = "\"?>";

/* Copies `length` bytes to `to` and returns the end of the copy. */
static char* CopyBytes(char* to, const char* from, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        to[i] = from[i];
    }
    return to + length;
}

static int DecodeUtf8(const char* text, size_t size) {
    const unsigned first = (unsigned char)text[0];
    const size_t length = first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
    unsigned codePoint = first & (0x7Fu >> length);
    if (first < 0xC0 || size != length) {
        return REFUSED;
    }
    for (size_t i = 1; i < length; ++i) {
        codePoint = (codePoint << 6) | ((unsigned char)text[i] & 0x3Fu);
    }
    return (int)codePoint;
}

/* Parses the declaration and `body` with the library: REFUSED when it
 * refuses them, else the one character between the x in the a element's
 * value, or 0 when that is empty. Another value is refused too: a lead byte
 * read with an x after it as its trail, for one. */
static int ProbeOnce(LearnedEncoding* encoding, const char* body, size_t length, int isFinal) {
    int answer = REFUSED;
    KivoParserHandle const parser = nkCreateKivoParser();
    if (parser == NULL) {
        encoding->outOfMemory = 1;
        return REFUSED;
    }
    CopyBytes(encoding->probe + encoding->headLength, body, length);
    if (nkParserKivoBuffer(parser, encoding->probe, (int)(encoding->headLength + length),
                           isFinal)) {
        /* Taken, not lent: a lent tree outlives its parser. */
        KivoTagHandle const tree = nkGetParserKivo(parser, 1);
        const char* const value = nkGetKivoTagValue(tree);
        const size_t size = value == NULL ? 0 : strlen(value);
        if (size == 0) {
            answer = 0;
        } else if (size >= 3 && value[0] == 'x' && value[size - 1] == 'x') {
            answer = DecodeUtf8(value + 1, size - 2);
        }
        nkDeleteKivoTag(tree);
    }
    nkDeleteKivoParser(parser);
    return answer;
}

/* The library refuses a text when memory runs short as well: a refused
 * probe is asked again, so that a shortage that has passed is not taken for
 * the encoding's answer. */
static int Probe(LearnedEncoding* encoding, const char* body, size_t length, int isFinal) {
    const int answer = ProbeOnce(encoding, body, length, isFinal);
    return answer == REFUSED && !encoding->outOfMemory ? ProbeOnce(encoding, body, length, isFinal)
                                                       : answer;
}

/* What the library reads `sequence` as, or REFUSED. Two x keep the
 * library's trimming of a value away from it. */
static int CodePoint(LearnedEncoding* encoding, const char* sequence, size_t length) {
    char body[PROBE_BODY] = "<a>x";
    CopyBytes(CopyBytes(body + 4, sequence, length), "x</a>", 5);
    return Probe(encoding, body, length + 9, 1);
}

/* -n when `lead` starts a sequence of n bytes, else -1. The library accepts
 * a lead byte that ends a piece which is not final, its sequence still
 * open; NUL, which no sequence holds, refuses that sequence as soon as it is
 * long enough to be read. */
static int SequenceLength(LearnedEncoding* encoding, char lead) {
    char body[PROBE_BODY] = {'<', 'a', '>', lead};
    for (size_t length = 1; length <= SEQUENCE_BYTES; ++length) {
        if (Probe(encoding, body, 3 + length, 0) == REFUSED) {
            return length == 1 ? REFUSED : -(int)length;
        }
    }
    return REFUSED;
}

static CodePointSlot* FindSlot(CodePointSlot* slots, size_t count, uint32_t key) {
    const uint32_t hash = key * 2654435761u;
    size_t at = hash & (count - 1);
    while (slots[at].sequence != 0 && slots[at].sequence != key) {
        at = (at + 1) & (count - 1);
    }
    return &slots[at];
}

static int GrowCache(LearnedEncoding* encoding) {
    const size_t count = encoding->slots == 0 ? FIRST_CACHE_SLOTS : 2 * encoding->slots;
    CodePointSlot* const grown = calloc(count, sizeof *grown);
    if (grown == NULL) {
        encoding->outOfMemory = 1;
        return 0;
    }
    for (size_t i = 0; i < encoding->slots; ++i) {
        if (encoding->cache[i].sequence != 0) {
            *FindSlot(grown, count, encoding->cache[i].sequence) = encoding->cache[i];
        }
    }
    free(encoding->cache);
    encoding->cache = grown;
    encoding->slots = count;
    return 1;
}

/* expat calls this with the whole sequence its first byte announced. */
static int XMLCALL ConvertSequence(void* data, const char* sequence) {
    LearnedEncoding* const encoding = data;
    const size_t length = encoding->lengths[(unsigned char)sequence[0] - 0x80];
    uint32_t key = 0;
    for (size_t i = 0; i < length; ++i) {
        key = (key << 8) | (unsigned char)sequence[i];
    }
    if (2 * (encoding->cached + 1) > encoding->slots && !GrowCache(encoding)) {
        return REFUSED;
    }
    CodePointSlot* const slot = FindSlot(encoding->cache, encoding->slots, key);
    if (slot->sequence != key) {
        slot->sequence = key;
        slot->codePoint = CodePoint(encoding, sequence, length);
        ++encoding->cached;
    }
    return slot->codePoint;
}

static void ForgetEncoding(LearnedEncoding* encoding) {
    free(encoding->probe);
    free(encoding->cache);
}

/* expat's unknown encoding handler: fills `info` for the encoding `name`
 * when the library reads it. */
static int XMLCALL LearnEncoding(void* data, const XML_Char* name, XML_Encoding* info) {
    LearnedEncoding* const encoding = data;
    const size_t nameLength = strlen(name);
    int multiByte = 0;
    ForgetEncoding(encoding);
    encoding->cache = NULL;
    encoding->slots = 0;
    encoding->cached = 0;
    encoding->headLength = sizeof PROBE_HEAD_START - 1 + nameLength + sizeof PROBE_HEAD_END - 1;
    encoding->probe = malloc(encoding->headLength + PROBE_BODY);
    if (encoding->probe == NULL) {
        encoding->outOfMemory = 1;
        return XML_STATUS_ERROR;
    }
    CopyBytes(CopyBytes(CopyBytes(encoding->probe, PROBE_HEAD_START, sizeof PROBE_HEAD_START - 1),
                        name, nameLength),
              PROBE_HEAD_END, sizeof PROBE_HEAD_END - 1);
    if (Probe(encoding, "<a/>", 4, 1) == REFUSED) {
        return XML_STATUS_ERROR;
    }
    for (int byte = 0; byte < 0x100; ++byte) {
        int entry = byte;
        if (byte >= 0x80) {
            const char single = (char)byte;
            entry = CodePoint(encoding, &single, 1);
            if (entry == REFUSED) {
                entry = SequenceLength(encoding, single);
            }
            encoding->lengths[byte - 0x80] = (unsigned char)(entry < REFUSED ? -entry : 0);
            multiByte = multiByte || entry < REFUSED;
        }
        info->map[byte] = entry;
    }
    info->data = encoding;
    info->convert = multiByte ? ConvertSequence : NULL;
    info->release = NULL;
    return encoding->outOfMemory ? XML_STATUS_ERROR : XML_STATUS_OK;
}

/* Its handler argument is the expat parser (XML_UseParserAsHandlerArg),
 * which knows how many of a tag's attributes were written. */
static int StartDiagnosis(Diagnosis* diagnosis) {
    static const Diagnosis fresh; /* all zero, its pointers null */
    *diagnosis = fresh;
    diagnosis->expat = XML_ParserCreate(NULL);
    if (diagnosis->expat == NULL) {
        return 0;
    }
    XML_SetUserData(diagnosis->expat, diagnosis);
    XML_UseParserAsHandlerArg(diagnosis->expat);
    XML_SetAttlistDeclHandler(diagnosis->expat, WatchDefaults);
    XML_SetUnknownEncodingHandler(diagnosis->expat, LearnEncoding, &diagnosis->encoding);
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 6)
    /* Reading each piece at once, it never refuses a piece later than the
     * library's expat, however that one defers. */
    XML_SetReparseDeferralEnabled(diagnosis->expat, XML_FALSE);
#endif
    return 1;
}

static void DiagnosisParse(Diagnosis* diagnosis, const char* bytes, size_t length, int isFinal) {
    diagnosis->refused =
        XML_Parse(diagnosis->expat, bytes, (int)length, isFinal) == XML_STATUS_ERROR;
}

/* Gives expat the piece the library gets, with the same final flag. Returns
 * 0 when memory ran short. */
static int DiagnosisFeed(Diagnosis* diagnosis, const char* bytes, size_t length, int isFinal) {
    if (diagnosis->refused) {
        return 1;
    }
    if (!diagnosis->openingPassed) {
        const size_t held = diagnosis->openingLength;
        if (held + length < ENCODING_PROBE && !isFinal) {
            for (size_t i = 0; i < length; ++i) {
                diagnosis->opening[held + i] = bytes[i];
            }
            diagnosis->openingLength += length;
            return 1;
        }
        diagnosis->openingPassed = 1;
        if (held != 0) {
            char* const joined = malloc(held + length);
            if (joined == NULL) {
                return 0;
            }
            for (size_t i = 0; i < held; ++i) {
                joined[i] = diagnosis->opening[i];
            }
            for (size_t i = 0; i < length; ++i) {
                joined[held + i] = bytes[i];
            }
            DiagnosisParse(diagnosis, joined, held + length, isFinal);
            free(joined);
            return 1;
        }
    }
    DiagnosisParse(diagnosis, bytes, length, isFinal);
    return 1;
}

/* ---- Feeding the library ---- */

static ParseResult FeedPieces(FILE* in, size_t piece, KivoParserHandle parser, Diagnosis* diagnosis,
                              Input* input) {
    char* const buffer = malloc(piece);
    if (buffer == NULL) {
        return PARSE_NO_MEMORY;
    }
    ParseResult result = PARSE_ACCEPTED;
    int reachedEnd = 0;
    while (!reachedEnd && result == PARSE_ACCEPTED) {
        errno = 0;
        const size_t got = fread(buffer, 1, piece, in);
        if (ferror(in)) {
            input->readError = errno != 0 ? errno : EIO;
            result = PARSE_READ_ERROR;
            break;
        }
        input->length += got;
        reachedEnd = feof(in) != 0;
        if (!DiagnosisFeed(diagnosis, buffer, got, reachedEnd)) {
            result = PARSE_NO_MEMORY;
        } else if (!nkParserKivoBuffer(parser, buffer, (int)got, reachedEnd)) {
            result = PARSE_REFUSED;
        }
    }
    free(buffer);
    return result;
}

/* On success the host owns *tree and destroys it with nkDeleteKivoTag. */
static ParseResult ParseStream(FILE* in, size_t piece, Diagnosis* diagnosis, Input* input,
                               KivoTagHandle* tree) {
    KivoParserHandle parser = nkCreateKivoParser();
    if (parser == NULL) {
        return PARSE_NO_MEMORY;
    }
    ParseResult result = FeedPieces(in, piece, parser, diagnosis, input);
    if (result == PARSE_ACCEPTED) {
        /* Detached, the tree outlives the parser deleted below. */
        *tree = nkGetParserKivo(parser, 1);
        if (*tree == NULL) {
            result = PARSE_REFUSED;
        }
    }
    nkDeleteKivoParser(parser);
    return result;
}

/* ---- Reporting ---- */

static int ReportNoMemory(const char* name) {
    fprintf(stderr, "kivo-dump: %s: out of memory\n", name);
    return EXIT_TROUBLE;
}

/* The library refuses text that expat accepts when its DTD's attribute
 * defaults pass the library's limit, or when it ran out of memory while
 * building the tree. */
static int ReportRefusal(const char* name, const Diagnosis* diagnosis) {
    XML_Parser const expat = diagnosis->expat;
    if (diagnosis->refused) {
        const enum XML_Error code = XML_GetErrorCode(expat);
        if (code == XML_ERROR_NO_MEMORY || diagnosis->encoding.outOfMemory) {
            return ReportNoMemory(name);
        }
        fprintf(stderr, "kivo-dump: %s: not well-formed: line %llu, column %llu: %s\n", name,
                (unsigned long long)XML_GetCurrentLineNumber(expat),
                (unsigned long long)XML_GetCurrentColumnNumber(expat) + 1, XML_ErrorString(code));
        return EXIT_REFUSED;
    }
    if (diagnosis->limitLine == 0) {
        return ReportNoMemory(name);
    }
    fprintf(stderr, "kivo-dump: %s: refused although well-formed: line %llu, column %llu: %s\n",
            name, diagnosis->limitLine, diagnosis->limitColumn, LIMIT_MESSAGE);
    return EXIT_REFUSED;
}

static int ReportSystemError(const char* name, int error) {
    fprintf(stderr, "kivo-dump: %s: %s\n", name, strerror(error));
    return EXIT_TROUBLE;
}

/* ---- Walking and printing the tree ---- */

static int ReserveFrames(Walk* walk, size_t count) {
    if (count <= walk->capacity) {
        return 1;
    }
    const size_t capacity = walk->capacity == 0 ? 64 : 2 * walk->capacity;
    if (capacity > SIZE_MAX / sizeof(Frame)) {
        return 0;
    }
    Frame* const frames = realloc(walk->frames, capacity * sizeof(Frame));
    if (frames == NULL) {
        return 0;
    }
    walk->frames = frames;
    walk->capacity = capacity;
    return 1;
}

/* Visits every tag of the tree in document order, a tag before its sub
 * tags; the top tag has depth 1. Returns 0 when the stack cannot grow; a
 * second walk of the same tree never needs to grow it. */
static int WalkTree(Walk* walk, KivoTagHandle top, VisitTag visit, void* context) {
    size_t depth = 1;
    if (!ReserveFrames(walk, depth)) {
        return 0;
    }
    walk->frames[0].tag = top;
    walk->frames[0].nextSubTag = 0;
    visit(top, depth, context);
    while (depth > 0) {
        Frame* const frame = &walk->frames[depth - 1];
        if (frame->nextSubTag == nkGetKivoTagSubTagCount(frame->tag)) {
            --depth;
            continue;
        }
        KivoTagHandle const subTag = nkGetKivoTagSubTag(frame->tag, frame->nextSubTag++, 0);
        if (!ReserveFrames(walk, depth + 1)) {
            return 0;
        }
        walk->frames[depth].tag = subTag;
        walk->frames[depth].nextSubTag = 0;
        ++depth;
        visit(subTag, depth, context);
    }
    return 1;
}

static void CountTag(KivoTagHandle tag, size_t depth, void* context) {
    Counts* const counts = context;
    ++counts->tags;
    counts->attrs += (unsigned long long)nkGetKivoTagAttrCount(tag);
    if (depth > counts->maxDepth) {
        counts->maxDepth = depth;
    }
}

/* Returns the escape for a byte that must not appear as it is, else NULL.
 * `spare` receives a \xHH escape. */
static const char* EscapeOf(unsigned char byte, char spare[5]) {
    static const char hex[] = "0123456789ABCDEF";
    switch (byte) {
    case '\\':
        return "\\\\";
    case '"':
        return "\\\"";
    case '\t':
        return "\\t";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    default:
        break;
    }
    if (byte >= 0x20 && byte != 0x7F) {
        return NULL;
    }
    spare[0] = '\\';
    spare[1] = 'x';
    spare[2] = hex[byte >> 4];
    spare[3] = hex[byte & 0x0F];
    spare[4] = '\0';
    return spare;
}

static void PrintEscaped(FILE* out, const char* text) {
    const char* plain = text;
    for (const char* at = text; *at != '\0'; ++at) {
        char spare[5];
        const char* const escape = EscapeOf((unsigned char)*at, spare);
        if (escape != NULL) {
            fwrite(plain, 1, (size_t)(at - plain), out);
            fputs(escape, out);
            plain = at + 1;
        }
    }
    fputs(plain, out);
}

static void PrintIndent(FILE* out, size_t depth) {
    const size_t level = depth < INDENT_LEVELS ? depth : INDENT_LEVELS;
    for (size_t i = 1; i < level; ++i) {
        fputs("  ", out);
    }
    if (depth > INDENT_LEVELS) {
        fprintf(out, "[%llu] ", (unsigned long long)depth);
    }
}

static void PrintTag(KivoTagHandle tag, size_t depth, void* context) {
    FILE* const out = context;
    const int attrCount = nkGetKivoTagAttrCount(tag);
    const char* const value = nkGetKivoTagValue(tag);
    PrintIndent(out, depth);
    PrintEscaped(out, nkGetKivoTagName(tag));
    for (int i = 0; i < attrCount; ++i) {
        putc(' ', out);
        PrintEscaped(out, nkGetKivoTagAttrName(tag, i));
        fputs("=\"", out);
        PrintEscaped(out, nkGetKivoTagAttrValue(tag, i));
        putc('"', out);
    }
    if (value[0] != '\0') {
        fputs(" = \"", out);
        PrintEscaped(out, value);
        putc('"', out);
    }
    putc('\n', out);
}

static void PrintStats(const char* name, const Counts* counts, size_t bytes, double seconds) {
    fprintf(stderr, "kivo-dump: %s: %llu tags, %llu attributes, max depth %llu, %llu bytes, %.6f s",
            name, counts->tags, counts->attrs, (unsigned long long)counts->maxDepth,
            (unsigned long long)bytes, seconds);
    if (seconds > 0.0) {
        fprintf(stderr, ", %.1f MB/s\n", (double)bytes / 1e6 / seconds);
    } else {
        fputs(", too fast to rate\n", stderr);
    }
}

/* The first walk counts and grows the stack; only then does anything go to
 * standard output, so a failure never leaves a half-printed outline. */
static int PrintTree(const char* name, KivoTagHandle tree, const Input* input, double seconds,
                     const Options* options) {
    Walk walk = {NULL, 0};
    Counts counts = {0, 0, 0};
    const int counted = WalkTree(&walk, tree, CountTag, &counts);
    if (counted && !options->quiet) {
        if (options->headed) {
            fprintf(stdout, "# %s\n", name);
        }
        WalkTree(&walk, tree, PrintTag, stdout);
    }
    free(walk.frames);
    if (!counted) {
        return ReportNoMemory(name);
    }
    if (options->stats) {
        PrintStats(name, &counts, input->length, seconds);
    }
    return EXIT_SUCCESS;
}

/* ---- One file ---- */

static FILE* OpenInput(const char* path) {
    return strcmp(path, "-") == 0 ? stdin : fopen(path, "rb");
}

static int DumpFile(const char* path, const Options* options) {
    const char* const name = strcmp(path, "-") == 0 ? "standard input" : path;
    FILE* const in = OpenInput(path);
    if (in == NULL) {
        return ReportSystemError(name, errno);
    }
    Diagnosis diagnosis;
    Input input = {0, 0};
    KivoTagHandle tree = NULL;
    const double start = Seconds();
    const ParseResult result = StartDiagnosis(&diagnosis)
                                   ? ParseStream(in, options->piece, &diagnosis, &input, &tree)
                                   : PARSE_NO_MEMORY;
    const double seconds = Seconds() - start;
    if (in != stdin) {
        fclose(in);
    }
    int status = EXIT_TROUBLE;
    switch (result) {
    case PARSE_ACCEPTED:
        status = PrintTree(name, tree, &input, seconds, options);
        break;
    case PARSE_REFUSED:
        status = ReportRefusal(name, &diagnosis);
        break;
    case PARSE_READ_ERROR:
        status = ReportSystemError(name, input.readError);
        break;
    case PARSE_NO_MEMORY:
        status = ReportNoMemory(name);
        break;
    }
    XML_ParserFree(diagnosis.expat); /* NULL is ignored */
    ForgetEncoding(&diagnosis.encoding);
    nkDeleteKivoTag(tree);
    return status;
}

/* Without this, Windows would turn line ends into CR LF on output and read
 * standard input as text, changing the bytes the library gets. */
static void UseBinaryStreams(void) {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

static int FinishOutput(int status) {
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "kivo-dump: standard output: %s\n", strerror(errno));
        return EXIT_TROUBLE;
    }
    return status;
}

int main(int argc, char** argv) {
    Options options;
    int fileCount = 0;
    switch (ParseOptions(argc, argv, &options, &fileCount)) {
    case OPTIONS_HELP:
        printf("%s\n%s", USAGE, HELP);
        return FinishOutput(EXIT_SUCCESS);
    case OPTIONS_BAD:
        return EXIT_TROUBLE;
    case OPTIONS_RUN:
        break;
    }
    UseBinaryStreams();
    int status = EXIT_SUCCESS;
    for (int i = 1; i <= fileCount; ++i) {
        const int fileStatus = DumpFile(argv[i], &options);
        if (fileStatus > status) {
            status = fileStatus;
        }
    }
    return FinishOutput(status);
}
