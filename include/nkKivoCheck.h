/*
 * nkKivoCheck: where and why nkKivo refuses a text, and where the tags of
 * a tree came from.
 *
 * nkKivo answers a refused piece with 0 and nothing more. This companion
 * library, built from nkKivo's own parser, encodings and entity handling,
 * reads the same pieces by the same rules, builds no tree, and says where
 * and why the text is refused: the line and column (from 1, the column in
 * characters of the document's encoding), the byte offset, the kind of
 * refusal and a message. Given the same pieces, it refuses exactly where
 * nkKivo does, but for memory running short in one and not the other.
 * Asked to place (see Places below), it also builds nkKivo's own tree.
 *
 * Conventions: as in nkKivo.h. The host owns every check from
 * nkCreateKivoCheck and frees it with nkDeleteKivoCheck. A null handle gets
 * the null result. Strings returned live as long as the check, and are never
 * freed by the host. No exception leaves the library; the library keeps no
 * global state, and one check is used by one thread at a time.
 */
#ifndef NKKIVOCHECK_H
#define NKKIVOCHECK_H

/*
 * NKKIVO_CHECK_API(type) declares an exported function returning `type`,
 * as NKKIVO_API does in nkKivo.h: plain __cdecl names in the 32-bit Windows
 * DLL. Define NKKIVO_STATIC when linking the static libraries.
 */
#if defined(NKKIVO_STATIC)
#define NKKIVO_CHECK_API(type) type
#elif defined(_WIN32) || defined(__CYGWIN__)
#if defined(NKKIVO_CHECK_BUILDING)
#define NKKIVO_CHECK_API(type) __declspec(dllexport) type __cdecl
#else
#define NKKIVO_CHECK_API(type) __declspec(dllimport) type __cdecl
#endif
#elif defined(__GNUC__)
#define NKKIVO_CHECK_API(type) __attribute__((visibility("default"))) type
#else
#define NKKIVO_CHECK_API(type) type
#endif

/* What nkGetKivoCheckKind answers. */
/* Nothing refused so far. */
#define NKKIVO_CHECK_ACCEPTED 0
/* expat refused the text, or it refers to an entity nothing expands. */
#define NKKIVO_CHECK_NOT_WELL_FORMED 1
/* The text is well-formed but passed a limit on what a small text may make:
 * expat's on entity amplification, or nkKivo's on defaulted attributes. */
#define NKKIVO_CHECK_LIMIT 2
/* Memory ran short: nothing is known about the text. */
#define NKKIVO_CHECK_NO_MEMORY 3

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KivoCheck* KivoCheckHandle;

/* Creates a check for one document. The host owns it and frees it with
 * nkDeleteKivoCheck. Returns NULL when memory is short. */
NKKIVO_CHECK_API(KivoCheckHandle) nkCreateKivoCheck(void);

/* Destroys the check. NULL is ignored. */
NKKIVO_CHECK_API(void) nkDeleteKivoCheck(KivoCheckHandle check);

/* Reads the next piece exactly as nkParserKivoBuffer would. Returns 1 when
 * the text so far is accepted, 0 when it is refused; the getters below then
 * say where and why. Every call after the final piece or after a 0 is
 * refused, and the first refusal is kept. Returns 0 and records nothing when
 * the check or the buffer is NULL or the length is negative. */
NKKIVO_CHECK_API(int)
nkCheckKivoBuffer(KivoCheckHandle check, const char* buffer, int length, int isFinal);

/* The kind of the refusal, one of the NKKIVO_CHECK_ values above;
 * NKKIVO_CHECK_ACCEPTED before one and for NULL. */
NKKIVO_CHECK_API(int) nkGetKivoCheckKind(KivoCheckHandle check);

/* The line and the column (both from 1) where the text is refused; 0 before
 * a refusal and for NULL. */
NKKIVO_CHECK_API(unsigned long long) nkGetKivoCheckLine(KivoCheckHandle check);
NKKIVO_CHECK_API(unsigned long long) nkGetKivoCheckColumn(KivoCheckHandle check);

/* The offset in bytes, from the start of the text, of what was being read
 * when the text was refused: the token itself, or for a reference in a
 * start tag or attribute default, that tag or default. 0 before a refusal
 * and for NULL. */
NKKIVO_CHECK_API(unsigned long long) nkGetKivoCheckByteOffset(KivoCheckHandle check);

/* Why the text is refused, in English: expat's message, naming the entity
 * for an entity refusal ("undefined entity &e;"), or the limit passed.
 * Empty before a refusal; NULL for NULL. Lives as long as the check. */
NKKIVO_CHECK_API(const char*) nkGetKivoCheckMessage(KivoCheckHandle check);

/* The name of the entity an entity refusal is about, without & and ;.
 * Empty for other refusals and when the name is not known; NULL for NULL.
 * Lives as long as the check. */
NKKIVO_CHECK_API(const char*) nkGetKivoCheckEntity(KivoCheckHandle check);

/*
 * Places: a check made with nkCreateKivoPlacingCheck builds nkKivo's own
 * tree as it reads, and notes beside it, in the same pass, where each tag's
 * start tag stands: its line and column (from 1, as the refusals above
 * count them) and the byte offset of its '<'. The tree belongs to nkKivo
 * once taken: the host frees it with nkDeleteKivoTag. The places belong to
 * the host once taken, and it frees them with nkDeleteKivoPlaces; they keep
 * the memory of the tags they place from being used for other tags, so a
 * tag created, cloned or moved in later never takes a parsed tag's place.
 */
typedef struct TagPlaces* KivoPlacesHandle;

/* Creates a check that builds the tree and notes its places; fed and asked
 * as any check is. The host owns it and frees it with nkDeleteKivoCheck.
 * Returns NULL when memory is short. */
NKKIVO_CHECK_API(KivoCheckHandle) nkCreateKivoPlacingCheck(void);

/* Hands over the tree once its document element has ended: the host owns
 * it, as if nkGetParserKivo had detached it. NULL before, after a refusal,
 * on every later call, for a check made only to check, and for NULL. */
NKKIVO_CHECK_API(struct KivoTag*) nkTakeKivoCheckTree(KivoCheckHandle check);

/* Hands over the places of the tree nkTakeKivoCheckTree handed over: the
 * host owns them. NULL before the tree was taken, on every later call, when
 * memory is short, and for NULL. */
NKKIVO_CHECK_API(KivoPlacesHandle) nkTakeKivoCheckPlaces(KivoCheckHandle check);

/* Frees the places. NULL is ignored. */
NKKIVO_CHECK_API(void) nkDeleteKivoPlaces(KivoPlacesHandle places);

/* Fills place[0] with the line, place[1] with the column and place[2] with
 * the byte offset of the start tag of `tag`, and returns 1; returns 0 (and
 * leaves place alone) for a tag these places do not hold and for a NULL
 * argument. */
NKKIVO_CHECK_API(int)
nkGetKivoTagPlace(KivoPlacesHandle places, struct KivoTag* tag, unsigned long long place[3]);

/* How many tags the places hold, and the bytes they take; 0 for NULL. */
NKKIVO_CHECK_API(unsigned long long) nkGetKivoPlacesCount(KivoPlacesHandle places);
NKKIVO_CHECK_API(unsigned long long) nkGetKivoPlacesBytes(KivoPlacesHandle places);

/*
 * Records: a check made with nkCreateKivoRecordCheck builds nkKivo's tree
 * as it reads, but hands each element its rule picks out, once that element
 * has ended, as a tree of its own (nkTakeKivoCheckRecord) instead of adding
 * it to its parent: a document of any size is read record by record, in the
 * memory of the largest record. Every record is read by the rules of the
 * whole document: its encoding, the entities its DTD declares, the known
 * DTDs' entities. A refusal is placed in the whole document, as any check
 * places it.
 */

/* Creates a check that splits records: the elements at `depth` (the
 * document element is at 1; 0 picks none by depth) and those named `name`
 * (NULL or empty: none by name), but never the document element, nor an
 * element inside a record, which is part of it. What stays of the document
 * element is the tree nkTakeKivoCheckTree hands over once the document has
 * ended. The host owns the check and frees it with nkDeleteKivoCheck.
 * Returns NULL when memory is short or the depth is negative. */
NKKIVO_CHECK_API(KivoCheckHandle) nkCreateKivoRecordCheck(int depth, const char* name);

/* Hands over the next record that has ended, in document order: the host
 * owns it and frees it with nkDeleteKivoTag. NULL when none is waiting (take
 * them after every piece), and for NULL. Records that ended before a
 * refusal can still be taken after it. */
NKKIVO_CHECK_API(struct KivoTag*) nkTakeKivoCheckRecord(KivoCheckHandle check);

/* What tells one version of a file from another, so that a host reading a
 * file twice, or once, can tell whether it changed meanwhile: fills
 * stamp[0] with its size in bytes, stamp[1] with the time of its last change
 * and stamp[2] with the time of its last status change (both in the
 * system's finest unit; 0 where the system has no such time). Returns 1 for
 * a regular file, 0 (and leaves stamp alone) for anything else, a missing
 * file, or a NULL argument. */
NKKIVO_CHECK_API(int) nkGetKivoFileStamp(const char* path, unsigned long long stamp[3]);

#ifdef __cplusplus
}
#endif

#endif
