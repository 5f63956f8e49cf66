/*
 * Defines the typed reads of attributes and values as templates, the fallback forms built on the
 * optional ones, and instantiates them for the listed types.
 */
#include <nkKivo/tree.hpp>

namespace nkKivo::detail {

template <typename T> std::optional<T> AttrAs(Tag tag, std::string_view name) {
    return Unwrap(tag.readAttr<T>(name));
}

template <typename T> T AttrAsOr(Tag tag, std::string_view name, T fallback) {
    // The fallback replaces an empty optional alone; an exception from the read passes through.
    return AttrAs<T>(tag, name).value_or(fallback);
}

template <typename T> std::optional<T> ValueAs(Tag tag) {
    return Unwrap(tag.readValue<T>());
}

template <typename T> T ValueAsOr(Tag tag, T fallback) {
    return ValueAs<T>(tag).value_or(fallback);
}

#define NKKIVO_DEFINE_TYPED_READS(T)                                                               \
    template std::optional<T> AttrAs<T>(Tag, std::string_view);                                    \
    template T AttrAsOr<T>(Tag, std::string_view, T);                                              \
    template std::optional<T> ValueAs<T>(Tag);                                                     \
    template T ValueAsOr<T>(Tag, T);
// Explicit instantiation emits the code here, so callers that see just the declarations can link.
NKKIVO_READABLE_TYPES(NKKIVO_DEFINE_TYPED_READS)
#undef NKKIVO_DEFINE_TYPED_READS

} // namespace nkKivo::detail
