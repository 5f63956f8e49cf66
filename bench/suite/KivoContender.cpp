/*
 * Feeds a document to an nkKivo parser, from a string or a stream, and hands the resulting tree
 * out as an opaque pointer. The tree is taken from the parser before the parser is deleted, and
 * the caller then owns it and gives it back through the contender's destroy function. Counting
 * walks the tree in a loop, so depth costs heap rather than call stack.
 */
#include "Contender.h"

#include <nkKivo.h>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kPieceBytes = 4096;

// Runs one document through a parser, cut into pieces of at most pieceBytes,
// and returns the detached tree, or null when the library refused it.
KivoTagHandle ParseInEvenPieces(const std::string& text, std::size_t pieceBytes) {
    KivoParserHandle parser = nkCreateKivoParser();
    if (parser == nullptr) {
        return nullptr;
    }
    bool accepted = true;
    std::size_t offset = 0;
    do {
        const std::size_t piece = std::min(pieceBytes, text.size() - offset);
        const bool isFinal = offset + piece == text.size();
        accepted = nkParserKivoBuffer(parser, text.data() + offset, static_cast<int>(piece),
                                      isFinal ? 1 : 0) != 0;
        offset += piece;
    } while (accepted && offset < text.size());
    KivoTagHandle tree = accepted ? nkGetParserKivo(parser, 1) : nullptr;
    nkDeleteKivoParser(parser);
    return tree;
}

void* ParseKivo(const std::string& text) {
    // The whole text goes in as one piece whose length is cast to int. The 4 KiB variant needs no
    // such check, since no piece exceeds 4096.
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        return nullptr;
    }
    return ParseInEvenPieces(text, text.size());
}

void* ParseKivoPieces(const std::string& text) {
    return ParseInEvenPieces(text, kPieceBytes);
}

std::size_t CountKivo(void* tree) {
    // Depth-first with an explicit stack of (tag, next child index).
    std::size_t count = 1;
    std::vector<std::pair<KivoTagHandle, int>> stack;
    stack.emplace_back(static_cast<KivoTagHandle>(tree), 0);
    while (!stack.empty()) {
        // These are references into the vector, so next must be advanced before emplace_back,
        // which may move the elements; neither is used after it. The root is counted at the start
        // and each child when pushed: a root with two leaves gives 1, 2, 3.
        auto& [tag, next] = stack.back();
        if (next == nkGetKivoTagSubTagCount(tag)) {
            stack.pop_back();
            continue;
        }
        KivoTagHandle child = nkGetKivoTagSubTag(tag, next++, 0);
        ++count;
        stack.emplace_back(child, 0);
    }
    return count;
}

void DestroyKivo(void* tree) {
    nkDeleteKivoTag(static_cast<KivoTagHandle>(tree));
}

} // namespace

Contender MakeKivoContender() {
    return Contender{"nkKivo", ParseKivo, CountKivo, DestroyKivo};
}

Contender MakeKivoPiecesContender() {
    return Contender{"nkKivo, 4 KiB pieces", ParseKivoPieces, CountKivo, DestroyKivo};
}

void* ParseKivoStream(std::istream& in, std::size_t pieceBytes) {
    KivoParserHandle parser = nkCreateKivoParser();
    if (parser == nullptr) {
        return nullptr;
    }
    std::vector<char> piece(pieceBytes);
    bool accepted = true;
    while (accepted) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const auto got = static_cast<int>(in.gcount());
        // A read that comes up short puts the stream in a failed state, which marks the last
        // piece. When the size is an exact multiple, the end shows one read later: 8192 bytes in
        // 4096-byte pieces go in as 4096, 4096 and an empty final piece.
        const bool isFinal = !in;
        accepted = nkParserKivoBuffer(parser, piece.data(), got, isFinal ? 1 : 0) != 0;
        if (isFinal) {
            break;
        }
    }
    KivoTagHandle tree = accepted ? nkGetParserKivo(parser, 1) : nullptr;
    nkDeleteKivoParser(parser);
    return tree;
}

void* CloneKivoTree(void* tree) {
    return nkCloneKivoTag(static_cast<KivoTagHandle>(tree));
}
