#ifndef NKKIVO_API_HANDLES_H
#define NKKIVO_API_HANDLES_H

// The one place where the handles of nkKivo.h and nkKivoCheck.h meet the
// classes behind them. The public headers name each handle after an opaque
// struct at global scope, declared here as they declare it, which is never
// defined anywhere; the classes live in nkKivo::internal, so that nothing of
// the library claims a global C++ name a static host could also use. No
// object of a handle's struct type ever exists: a handle only ever carries
// the address of the internal object it was made from, and converting it
// back gives that object. Only the exported functions convert.
struct KivoTag;
struct KivoParser;
struct KivoCheck;
struct TagPlaces;

namespace nkKivo::internal {

class KivoTag;
class KivoParser;
class KivoCheck;
class TagPlaces;

inline KivoTag* FromHandle(::KivoTag* tag) {
    return reinterpret_cast<KivoTag*>(tag);
}

inline ::KivoTag* ToHandle(KivoTag* tag) {
    return reinterpret_cast<::KivoTag*>(tag);
}

inline KivoParser* FromHandle(::KivoParser* parser) {
    return reinterpret_cast<KivoParser*>(parser);
}

inline ::KivoParser* ToHandle(KivoParser* parser) {
    return reinterpret_cast<::KivoParser*>(parser);
}

inline KivoCheck* FromHandle(::KivoCheck* check) {
    return reinterpret_cast<KivoCheck*>(check);
}

inline ::KivoCheck* ToHandle(KivoCheck* check) {
    return reinterpret_cast<::KivoCheck*>(check);
}

inline TagPlaces* FromHandle(::TagPlaces* places) {
    return reinterpret_cast<TagPlaces*>(places);
}

inline ::TagPlaces* ToHandle(TagPlaces* places) {
    return reinterpret_cast<::TagPlaces*>(places);
}

} // namespace nkKivo::internal

#endif
