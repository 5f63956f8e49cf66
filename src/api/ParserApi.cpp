#include "nkKivo.h"

#include "api/Boundary.h"
#include "api/Handles.h"
#include "parser/KivoParser.h"

namespace internal = nkKivo::internal;
using internal::CallGuarded;
using internal::FromHandle;
using internal::ToHandle;
using internal::ToInt;

KivoParserHandle nkCreateKivoParser(void) {
    return CallGuarded<KivoParserHandle>(nullptr,
                                         [] { return ToHandle(new internal::KivoParser()); });
}

void nkDeleteKivoParser(KivoParserHandle parser) {
    delete FromHandle(parser);
}

int nkParserKivoBuffer(KivoParserHandle parser, const char* buffer, int length, int isFinal) {
    // A negative length is a caller's mistake, refused like a null buffer
    // before the parser sees it, so it cannot cost the tree already built.
    if (parser == nullptr || buffer == nullptr || length < 0) {
        return 0;
    }
    return CallGuarded(
        0, [=] { return ToInt(FromHandle(parser)->ParseBuffer(buffer, length, isFinal != 0)); });
}

KivoTagHandle nkGetParserKivo(KivoParserHandle parser, int detach) {
    if (parser == nullptr) {
        return nullptr;
    }
    return ToHandle(FromHandle(parser)->TakeRoot(detach != 0));
}
