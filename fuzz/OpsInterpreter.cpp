/*
 * Turns input bytes into library calls and compares each answer with a prediction made from the
 * state before the call. An operation first reads its arguments, then records what it needs (child
 * lists, attribute names, or a dump where nothing may change), makes the call and checks the
 * outcome. Ownership changes go to the HostModel in the same operation, so later steps find only
 * live handles in the slots. Handles move between operations only through those slots, and null
 * ones are passed on purpose. After the last step the whole forest is checked once.
 */
#include "OpsInterpreter.h"

#include "FuzzCheck.h"
#include "testkit/TreeDump.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>

namespace {

// Bounds that keep one input fast: a program runs at most this many steps,
// and cloning stops once the trees hold this many tags (repeated cloning of
// a tree into itself doubles it each time).
constexpr std::size_t kMaxSteps = 512;
constexpr std::size_t kCloneLimit = 300;

// Names and values worth colliding on, plus the two null-ish ones.
const char* const kWords[] = {nullptr, "", "a", "b", "A", "id", "x:y", "a b", "\xC3\xA9", " "};

// Pieces of XML that assemble into documents, broken ones included.
const char* const kXmlPieces[] = {"<a>",
                                  "</a>",
                                  "<b>",
                                  "</b>",
                                  "<c/>",
                                  "<a x='1' y=\"2\">",
                                  "<b x='1' x='2'>",
                                  "text",
                                  " t ",
                                  "  ",
                                  "\n",
                                  "&amp;",
                                  "&#32;",
                                  "&#x20;",
                                  "<![CDATA[ cd ]]>",
                                  "<!-- note -->",
                                  "<?pi data?>",
                                  "<?xml version='1.0'?>",
                                  "<!DOCTYPE a [<!ENTITY e 'ent'><!ATTLIST a d CDATA 'def'>]>",
                                  "&e;",
                                  "<x:y xmlns:x='u'>",
                                  "</x:y>",
                                  "\xC3\xA9",
                                  "\xC3",
                                  "<",
                                  ">",
                                  "</",
                                  "=",
                                  "'",
                                  "&",
                                  "]]>"};

// A null tag counts as having no sub tags, so callers can pass a missing parent without testing
// it. The list is a copy of the handles and serves as the expected order after a later change.
std::vector<KivoTagHandle> ChildrenOf(KivoTagHandle tag) {
    std::vector<KivoTagHandle> children;
    const int count = nkGetKivoTagSubTagCount(tag);
    children.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        children.push_back(nkGetKivoTagSubTag(tag, i, 0));
    }
    return children;
}

// The names are copied into strings of their own, so the list stays valid after a call that
// removes attributes.
std::vector<std::string> AttrNamesOf(KivoTagHandle tag) {
    std::vector<std::string> names;
    const int count = nkGetKivoTagAttrCount(tag);
    names.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        names.emplace_back(nkGetKivoTagAttrName(tag, i));
    }
    return names;
}

// Finds the first match by a plain scan through the positional getters, which gives an expectation
// independent of the library's own lookup by name. A null name gives -1 and never reaches strcmp.
int PositionOfAttr(KivoTagHandle tag, const char* name) {
    const int count = nkGetKivoTagAttrCount(tag);
    for (int i = 0; name != nullptr && i < count; ++i) {
        if (std::strcmp(nkGetKivoTagAttrName(tag, i), name) == 0) {
            return i;
        }
    }
    return -1;
}

// Climbs from `tag` to its top. A true result means that putting `candidate` below `tag` would
// close a cycle; a tag counts as its own ancestor here.
bool IsAncestorOrSelf(KivoTagHandle candidate, KivoTagHandle tag) {
    for (KivoTagHandle walk = tag; walk != nullptr; walk = nkGetKivoTagParentTag(walk)) {
        if (walk == candidate) {
            return true;
        }
    }
    return false;
}

bool Contains(const std::vector<KivoTagHandle>& tags, KivoTagHandle tag) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

} // namespace

// Stops at the step limit or when the input is used up, whichever comes first. The final check
// also runs for an empty program, and it comes before the model's destructor starts deleting
// trees.
void OpsInterpreter::Run() {
    for (std::size_t step = 0; step < kMaxSteps && !reader_.Empty(); ++step) {
        Step();
    }
    model_.CheckForest();
}

void OpsInterpreter::Step() {
    using Operation = void (OpsInterpreter::*)();
    // The position in this table is the operation's code. Moving, inserting or removing an entry
    // makes saved inputs decode to other programs.
    static const Operation kOperations[] = {
        &OpsInterpreter::CreateParser,  &OpsInterpreter::DeleteParser,
        &OpsInterpreter::ParseBuffer,   &OpsInterpreter::GetParserTree,
        &OpsInterpreter::CreateTag,     &OpsInterpreter::DeleteTag,
        &OpsInterpreter::ReadName,      &OpsInterpreter::SetName,
        &OpsInterpreter::ReadValue,     &OpsInterpreter::SetValue,
        &OpsInterpreter::ReadAttrCount, &OpsInterpreter::ReadAttrAt,
        &OpsInterpreter::FindAttr,      &OpsInterpreter::SetAttr,
        &OpsInterpreter::DelAttr,       &OpsInterpreter::ClearAttrs,
        &OpsInterpreter::ReadParent,    &OpsInterpreter::ReadSubTagCount,
        &OpsInterpreter::GetSubTag,     &OpsInterpreter::AddSubTag,
        &OpsInterpreter::DelSubTag,     &OpsInterpreter::ClearSubTags,
        &OpsInterpreter::CloneTag};
    (this->*kOperations[reader_.Below(std::size(kOperations))])();
}

// Zero means off; 1, 2 and -1 all mean on, so the checks expect each non-zero value to act alike.
int OpsInterpreter::Flag() {
    static const int kFlags[] = {0, 1, 2, -1};
    return kFlags[reader_.Below(std::size(kFlags))];
}

// Favours the edges of the valid range. For a count of 3 the derived choices are 2, 3 and 4, the
// last valid position and two beyond it; for a count of 0 they are -1, 0 and 1, all outside.
int OpsInterpreter::Index(int count) {
    const int choices[] = {0, 1, 2, 3, -1, count - 1, count, count + 1, INT_MIN, INT_MAX};
    return choices[reader_.Below(std::size(choices))];
}

// No value stands for a null pointer, which differs from an empty string. Bytes below 0x80 pick a
// word: 12 modulo the 10 words is 2, giving "a". Higher bytes ask for 0 to 7 raw bytes: 0x85 asks
// for 5.
OpsInterpreter::Text OpsInterpreter::ReadText() {
    const std::uint8_t choice = reader_.Byte();
    if (choice < 0x80) {
        const char* word = kWords[choice % std::size(kWords)];
        return word != nullptr ? Text(word) : std::nullopt;
    }
    // Raw bytes, cut at an embedded NUL as the C string handed over would be.
    std::string raw = reader_.Bytes(choice % 8U);
    // Keeping bytes behind the NUL would make later comparisons fail, because the library never
    // receives them.
    raw.resize(std::strlen(raw.c_str()));
    return raw;
}

// Joins one to six parts. A byte below 0xE0 picks a ready piece: 32 modulo the 31 pieces is 1,
// giving "</a>". A higher byte asks for up to 15 raw bytes, so 0xE5 asks for 5. NUL bytes may stay
// in, since the parser is given an explicit length.
std::string OpsInterpreter::ReadDocumentPiece() {
    std::string piece;
    const std::size_t count = 1 + reader_.Below(6);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t choice = reader_.Byte();
        if (choice < 0xE0) {
            piece += kXmlPieces[choice % std::size(kXmlPieces)];
        } else {
            piece += reader_.Bytes(choice % 16U);
        }
    }
    return piece;
}

// The model takes ownership only after the checks. Whatever parser stood in the slot is deleted
// then, and its tree passes to the host.
void OpsInterpreter::CreateParser() {
    const std::size_t slot = Slot();
    KivoParserHandle parser = nkCreateKivoParser();
    Require(parser != nullptr, "no parser");
    Require(nkGetParserKivo(parser, 0) == nullptr, "a fresh parser holds a tree");
    model_.SetParser(slot, parser);
}

// No tag slot is retired, because the parser's tree outlives it as a top owned by the host.
void OpsInterpreter::DeleteParser() {
    model_.DeleteParser(Slot());
}

void OpsInterpreter::ParseBuffer() {
    KivoParserHandle parser = model_.Parser(Slot());
    const std::size_t mode = reader_.Below(8);
    // Most calls leave the document open, so that several steps can feed one parser before a final
    // piece ends it.
    const int isFinal = reader_.Below(4) == 0 ? Flag() : 0;
    if (mode < 2) {
        // A null buffer or a negative length is refused before the parser
        // sees it, so the tree built so far survives.
        const std::string before = HostModel::Snapshot({nkGetParserKivo(parser, 0)});
        const char text[] = "<a>";
        const int result = mode == 0 ? nkParserKivoBuffer(parser, nullptr, 0, isFinal)
                                     : nkParserKivoBuffer(parser, text, -1, isFinal);
        Require(result == 0, "a null buffer or negative length is accepted");
        Require(HostModel::Snapshot({nkGetParserKivo(parser, 0)}) == before,
                "a refused buffer changed a tree");
        return;
    }
    const std::string piece = ReadDocumentPiece();
    // A refusal destroys the tree in the root slot, which the host may hold
    // handles into; it holds none into an unfinished document.
    const std::vector<KivoTagHandle> held = HostModel::Subtree(nkGetParserKivo(parser, 0));
    const int result =
        nkParserKivoBuffer(parser, piece.data(), static_cast<int>(piece.size()), isFinal);
    Require(result == 0 || result == 1, "parse result is not 0 or 1");
    Require(parser != nullptr || result == 0, "a null parser parses");
    if (result == 0) {
        Require(nkGetParserKivo(parser, 0) == nullptr, "a failed parse leaves a tree");
        // Slots are cleared only on failure. After an accepted piece, handles into the tree in the
        // root slot remain usable.
        model_.RetireTags(held);
    }
    HostModel::CheckTreesOf({nkGetParserKivo(parser, 0)});
}

// Reads the root once without detaching, to know what the second call must return. Without
// detaching, the slot merely borrows from the parser's tree; with it, the host becomes the owner
// and must delete the tree. A parser without a tree puts null in the slot.
void OpsInterpreter::GetParserTree() {
    KivoParserHandle parser = model_.Parser(Slot());
    const int detach = Flag();
    const std::size_t slot = Slot();
    KivoTagHandle held = nkGetParserKivo(parser, 0);
    KivoTagHandle tree = nkGetParserKivo(parser, detach);
    Require(tree == held, "the parser hands out another tree");
    if (detach != 0 && tree != nullptr) {
        Require(nkGetParserKivo(parser, 0) == nullptr, "a detached tree stays in the parser");
        model_.AdoptTop(tree);
    }
    HostModel::CheckTreesOf({tree});
    model_.SetTag(slot, tree);
}

void OpsInterpreter::CreateTag() {
    const Text name = ReadText();
    const std::size_t slot = Slot();
    KivoTagHandle tag = nkCreateKivoTag(CString(name));
    const bool refused = !name || name->empty();
    // This works in both directions: null and empty names must be refused, and every other text
    // must be accepted, even one such as "a b" that is no XML name. After a refusal the slot keeps
    // its old tag.
    Require((tag == nullptr) == refused, "creation refuses the wrong names");
    if (tag == nullptr) {
        return;
    }
    Require(*name == nkGetKivoTagName(tag), "a new tag has another name");
    Require(nkGetKivoTagValue(tag)[0] == '\0' && nkGetKivoTagAttrCount(tag) == 0 &&
                nkGetKivoTagSubTagCount(tag) == 0 && nkGetKivoTagParentTag(tag) == nullptr,
            "a new tag is not empty");
    model_.AdoptTop(tag);
    HostModel::CheckTreesOf({tag});
    model_.SetTag(slot, tag);
}

// Deletes a top or a sub tag, and also passes null through. Parent and siblings are read
// beforehand, since the tag cannot be asked once it is gone.
void OpsInterpreter::DeleteTag() {
    KivoTagHandle tag = AnyTag();
    if (model_.IsParserRoot(tag)) {
        return; // the parser owns that tree; deleting it is the host's fault
    }
    KivoTagHandle parent = nkGetKivoTagParentTag(tag);
    std::vector<KivoTagHandle> siblings = ChildrenOf(parent);
    // Both steps belong before the deletion. A top left in tops_ would be deleted again by the
    // destructor, and the subtree can be walked only while it exists.
    model_.ForgetTop(tag);
    model_.RetireSubtree(tag);
    nkDeleteKivoTag(tag);
    if (parent != nullptr) {
        // The deleted handle serves only as a value to search for; it is not followed.
        siblings.erase(std::find(siblings.begin(), siblings.end(), tag));
        Require(ChildrenOf(parent) == siblings, "deleting a sub tag left its parent wrong");
        HostModel::CheckTreesOf({parent});
    }
}

void OpsInterpreter::ReadName() {
    KivoTagHandle tag = AnyTag();
    Require((nkGetKivoTagName(tag) == nullptr) == (tag == nullptr), "name null exactly for null");
}

// Unlike creation, renaming accepts a null or empty name and must then store an empty string. Only
// a null tag makes it return 0.
void OpsInterpreter::SetName() {
    KivoTagHandle tag = AnyTag();
    const Text name = ReadText();
    const int result = nkSetKivoTagName(tag, CString(name));
    Require(result == (tag != nullptr ? 1 : 0), "renaming gives the wrong result");
    if (tag != nullptr) {
        Require(name.value_or("") == nkGetKivoTagName(tag), "renaming stored another name");
        HostModel::CheckTreesOf({tag});
    }
}

void OpsInterpreter::ReadValue() {
    KivoTagHandle tag = AnyTag();
    Require((nkGetKivoTagValue(tag) == nullptr) == (tag == nullptr), "value null exactly for null");
}

// A null value is accepted and stored as an empty string, so reading it back gives "" rather than
// null.
void OpsInterpreter::SetValue() {
    KivoTagHandle tag = AnyTag();
    const Text value = ReadText();
    const int result = nkSetKivoTagValue(tag, CString(value));
    Require(result == (tag != nullptr ? 1 : 0), "setting the value gives the wrong result");
    if (tag != nullptr) {
        Require(value.value_or("") == nkGetKivoTagValue(tag), "the value stored differs");
        HostModel::CheckTreesOf({tag});
    }
}

void OpsInterpreter::ReadAttrCount() {
    KivoTagHandle tag = AnyTag();
    const int count = nkGetKivoTagAttrCount(tag);
    Require(count >= 0 && (tag != nullptr || count == 0), "attribute count out of bounds");
}

void OpsInterpreter::ReadAttrAt() {
    KivoTagHandle tag = AnyTag();
    const int count = nkGetKivoTagAttrCount(tag);
    const int index = Index(count);
    // A null tag has a count of 0, so no index is inside and both getters must return null.
    const bool inside = index >= 0 && index < count;
    Require((nkGetKivoTagAttrName(tag, index) != nullptr) == inside &&
                (nkGetKivoTagAttrValue(tag, index) != nullptr) == inside,
            "attribute read answers outside the count or not inside it");
}

// The lookup must return the very pointer that the positional getter gives for the first match, or
// null when the name is absent or null.
void OpsInterpreter::FindAttr() {
    KivoTagHandle tag = AnyTag();
    const Text name = ReadText();
    const int position = PositionOfAttr(tag, CString(name));
    const char* expected = position >= 0 ? nkGetKivoTagAttrValue(tag, position) : nullptr;
    Require(nkGetKivoTagAttr(tag, CString(name)) == expected, "lookup by name disagrees");
}

// Setting a name that exists replaces its value in place; a new name goes to the end. With
// attributes x and y, setting x keeps the count at 2 and position 0, while setting z gives a count
// of 3 with z at position 2. An empty name or value is valid; only null is refused.
void OpsInterpreter::SetAttr() {
    KivoTagHandle tag = AnyTag();
    const Text name = ReadText();
    const Text value = ReadText();
    // Dumps are costly: a tree is dumped only where the call must change
    // nothing.
    const bool refused = tag == nullptr || !name || !value;
    const std::string before = refused ? HostModel::Snapshot({tag}) : std::string();
    const int count = nkGetKivoTagAttrCount(tag);
    // Count and position have to be taken before the call, because afterwards a replaced attribute
    // could not be told from an added one.
    const int position = PositionOfAttr(tag, CString(name));
    const int result = nkSetKivoTagAttr(tag, CString(name), CString(value));
    if (refused) {
        Require(result == 0, "setting a null attribute succeeds");
        Require(HostModel::Snapshot({tag}) == before, "a refused attribute changed a tree");
        return;
    }
    Require(result == 1, "setting an attribute fails");
    const int expectedAt = position >= 0 ? position : count;
    Require(nkGetKivoTagAttrCount(tag) == (position >= 0 ? count : count + 1),
            "setting an attribute gives the wrong count");
    Require(*name == nkGetKivoTagAttrName(tag, expectedAt) &&
                *value == nkGetKivoTagAttrValue(tag, expectedAt),
            "the attribute is not where it belongs");
    HostModel::CheckTreesOf({tag});
}

// Expects the rest to move up in order: removing y from x, y, z leaves x, z. A missing name, a
// null name and a null tag all count as refusals, and only for those is the tree dumped and
// compared.
void OpsInterpreter::DelAttr() {
    KivoTagHandle tag = AnyTag();
    const Text name = ReadText();
    const int position = PositionOfAttr(tag, CString(name));
    const std::string before = position < 0 ? HostModel::Snapshot({tag}) : std::string();
    std::vector<std::string> names = AttrNamesOf(tag);
    const int result = nkDelKivoTagAttr(tag, CString(name));
    Require(result == (position >= 0 ? 1 : 0), "removing an attribute gives the wrong result");
    if (result == 0) {
        Require(HostModel::Snapshot({tag}) == before, "a refused removal changed a tree");
        return;
    }
    names.erase(names.begin() + position);
    Require(AttrNamesOf(tag) == names, "removal did not close the gap in order");
    HostModel::CheckTreesOf({tag});
}

void OpsInterpreter::ClearAttrs() {
    KivoTagHandle tag = AnyTag();
    // Success depends on the tag alone, so clearing a tag that has no attributes still returns 1.
    Require(nkClearKivoTagAttr(tag) == (tag != nullptr ? 1 : 0), "clearing gives the wrong result");
    Require(nkGetKivoTagAttrCount(tag) == 0, "clearing left attributes");
    HostModel::CheckTreesOf({tag});
}

void OpsInterpreter::ReadParent() {
    KivoTagHandle tag = AnyTag();
    const std::size_t slot = Slot();
    KivoTagHandle parent = nkGetKivoTagParentTag(tag);
    // Checks the link from both ends: the tag names its parent, and that parent must list the tag.
    // For a top, the slot receives null.
    Require(parent == nullptr || Contains(ChildrenOf(parent), tag),
            "the parent does not list the tag");
    model_.SetTag(slot, parent);
}

void OpsInterpreter::ReadSubTagCount() {
    KivoTagHandle tag = AnyTag();
    const int count = nkGetKivoTagSubTagCount(tag);
    Require(count >= 0 && (tag != nullptr || count == 0), "sub tag count out of bounds");
}

void OpsInterpreter::GetSubTag() {
    KivoTagHandle tag = AnyTag();
    std::vector<KivoTagHandle> children = ChildrenOf(tag);
    const int index = Index(static_cast<int>(children.size()));
    const int detach = Flag();
    const std::size_t slot = Slot();
    const bool inside = index >= 0 && static_cast<std::size_t>(index) < children.size();
    // Only a non-zero flag with a valid index may change the tree. In the other cases a dump is
    // taken, including when detaching is asked for at an index outside the range.
    const std::string before = detach == 0 || !inside ? HostModel::Snapshot({tag}) : std::string();
    KivoTagHandle child = nkGetKivoTagSubTag(tag, index, detach);
    Require(child == (inside ? children[static_cast<std::size_t>(index)] : nullptr),
            "the sub tag read is not the one at the index");
    if (detach != 0 && child != nullptr) {
        children.erase(children.begin() + index);
        Require(ChildrenOf(tag) == children, "detaching left the other sub tags wrong");
        Require(nkGetKivoTagParentTag(child) == nullptr, "a detached tag keeps its parent");
        // The detached child has become a top of its own. Unless it is recorded here, nothing
        // would delete it and CheckForest would not find it in any tree.
        model_.AdoptTop(child);
        HostModel::CheckTreesOf({tag, child});
    } else {
        Require(HostModel::Snapshot({tag}) == before, "reading a sub tag changed a tree");
    }
    model_.SetTag(slot, child);
}

// Moves a tag, with everything below it, from wherever it stands to a place under another tag.
// Both child lists are read first, so the new order and the gap left behind can be predicted.
void OpsInterpreter::AddSubTag() {
    KivoTagHandle tag = AnyTag();
    KivoTagHandle sub = AnyTag();
    if (model_.IsParserRoot(sub)) {
        return; // the parser owns that tree; moving it is the host's fault
    }
    std::vector<KivoTagHandle> children = ChildrenOf(tag);
    const int index = Index(static_cast<int>(children.size()));
    KivoTagHandle oldParent = nkGetKivoTagParentTag(sub);
    std::vector<KivoTagHandle> oldSiblings = ChildrenOf(oldParent);
    // Four cases must leave the trees alone: a null tag, a null sub tag, a sub tag already under
    // this tag, and a move that would put a tag below itself.
    const bool unchanged =
        tag == nullptr || sub == nullptr || Contains(children, sub) || IsAncestorOrSelf(sub, tag);
    const std::string before = unchanged ? HostModel::Snapshot({tag, sub}) : std::string();
    KivoTagHandle result = nkAddKivoTagSubTag(tag, index, sub);
    if (unchanged) {
        const bool alreadyThere = tag != nullptr && Contains(children, sub);
        // A sub tag that is already there is returned as it is, without being moved to the index;
        // the other refusals return null.
        Require(result == (alreadyThere ? sub : nullptr), "a refused move gives the wrong result");
        Require(HostModel::Snapshot({tag, sub}) == before, "a refused move changed a tree");
        return;
    }
    Require(result == sub && nkGetKivoTagParentTag(sub) == tag, "the move failed");
    // The cast turns a negative index into a very large number, and min then cuts it to the end.
    // With 3 children, index 1 stays 1, while 4 and -1 both become 3, which appends.
    const std::size_t position =
        std::min(static_cast<std::size_t>(static_cast<unsigned>(index)), children.size());
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(position), sub);
    Require(ChildrenOf(tag) == children, "the moved tag is not at its index");
    if (oldParent != nullptr) {
        oldSiblings.erase(std::find(oldSiblings.begin(), oldSiblings.end(), sub));
        Require(ChildrenOf(oldParent) == oldSiblings, "the former parent still lists the tag");
    }
    // The new parent's tree now holds the tag. Keeping it in tops_ as well would delete it twice
    // and count it in two trees.
    model_.ForgetTop(sub);
    HostModel::CheckTreesOf({tag, oldParent});
}

// Only a direct child may be deleted this way; a deeper descendant, an unrelated tag or null must
// be refused with both trees unchanged.
void OpsInterpreter::DelSubTag() {
    KivoTagHandle tag = AnyTag();
    KivoTagHandle sub = AnyTag();
    std::vector<KivoTagHandle> children = ChildrenOf(tag);
    const bool isChild = tag != nullptr && sub != nullptr && Contains(children, sub);
    const std::string before = isChild ? std::string() : HostModel::Snapshot({tag, sub});
    if (isChild) {
        // Slots are cleared only when the deletion is expected to happen. After a refusal the tags
        // live on and their handles stay in use.
        model_.RetireSubtree(sub);
    }
    const int result = nkDelKivoTagSubTag(tag, sub);
    Require(result == (isChild ? 1 : 0), "deleting a sub tag gives the wrong result");
    if (!isChild) {
        Require(HostModel::Snapshot({tag, sub}) == before, "a refused delete changed a tree");
        return;
    }
    children.erase(std::find(children.begin(), children.end(), sub));
    Require(ChildrenOf(tag) == children, "deleting left the other sub tags wrong");
    HostModel::CheckTreesOf({tag});
}

void OpsInterpreter::ClearSubTags() {
    KivoTagHandle tag = AnyTag();
    // Goes child by child because the tag itself survives; retiring its whole subtree would also
    // empty the slots that hold the tag.
    for (KivoTagHandle child : ChildrenOf(tag)) {
        model_.RetireSubtree(child);
    }
    Require(nkClearKivoTagSubTag(tag) == (tag != nullptr ? 1 : 0),
            "clearing sub tags gives the wrong result");
    Require(nkGetKivoTagSubTagCount(tag) == 0, "clearing left sub tags");
    HostModel::CheckTreesOf({tag});
}

void OpsInterpreter::CloneTag() {
    KivoTagHandle tag = AnyTag();
    const std::size_t slot = Slot();
    // The limit looks at the total before cloning, so one clone can pass it: a single tree of 300
    // tags is still copied and makes 600, after which cloning stops until tags are deleted. The
    // slot byte is read first, so skipping a clone does not shift the bytes of the next step.
    if (model_.TagCount() > kCloneLimit) {
        return;
    }
    KivoTagHandle copy = nkCloneKivoTag(tag);
    Require((copy == nullptr) == (tag == nullptr), "cloning failed");
    if (copy == nullptr) {
        return;
    }
    model_.AdoptTop(copy);
    HostModel::CheckTreesOf({copy});
    // The source may be a sub tag deep in a tree, but its copy must stand alone as a top, which is
    // why it was adopted above.
    Require(copy != tag && nkGetKivoTagParentTag(copy) == nullptr, "the clone is not a new top");
    // The dumps must match in full, so the copy is compared with the source at every level, not
    // just at its first tag.
    Require(DumpTree(copy) == DumpTree(tag), "the clone differs", DumpTree(copy));
    model_.SetTag(slot, copy);
}
