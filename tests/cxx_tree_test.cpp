/*
 * Parses small documents or builds trees by hand, edits or walks them, and compares a text dump of
 * the result with the expected one. A Tree owns its tags and frees them, while Tag, SubTags, Attrs
 * and Walk only look into it, so a test keeps the Tree alive as long as it uses them. Refused
 * edits are checked by dumping the tree before and after. Heap checks arm a counting allocator
 * around the code under test and disarm it before any expectation runs. The deep test works on a
 * small stack and carries its results out in plain variables.
 */
#include "nkKivo.hpp"
#include "testkit/SmallStackThread.h"
#include "testkit/TreeDump.h"

#ifdef NKKIVO_COUNTING_ALLOCATOR
#include "testkit/CountingAllocator.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// The C++ layer's trees: who owns what as trees move, the views and their
// ranges, the walk, and what it refuses.

namespace {

using nkKivo::Attr;
using nkKivo::Tag;
using nkKivo::Tree;

// Four sub tags, and the tests below rely on their indices: 0 is the item a1, 1 the note, 2 the
// item b2, 3 the item c3, whose only sub tag is the box at depth 3. Changing the text means
// changing the dumps, counts and indices throughout.
const char* const kShop = "<shop id='7' city='Oulu'>"
                          "<item sku='a1'>apple</item><note/><item sku='b2'>pear</item>"
                          "<item sku='c3'><box/></item></shop>";

// Copies each name into a string of its own, so the list stays usable after the tree is edited or
// destroyed.
std::vector<std::string> Names(nkKivo::SubTags tags) {
    std::vector<std::string> names;
    std::transform(tags.begin(), tags.end(), std::back_inserter(names),
                   [](Tag tag) { return std::string(tag.name()); });
    return names;
}

// Runs `scenario` and checks that it left no block of the heap behind; with
// the counting allocator this is checked here, under AddressSanitizer its
// leak check at exit does it.
void ExpectNoLeak(const std::function<void()>& scenario) {
#ifdef NKKIVO_COUNTING_ALLOCATOR
    // The last test passes 1 and up here to choose which allocation fails. With 0 a scenario is
    // expected to complete, as nothing here catches a bad_alloc.
    CountingAllocator::StartScenario(0);
    CountingAllocator::Arm();
    scenario();
    // Disarmed before the check, so that whatever Google Test allocates for its report falls
    // outside the armed stretch.
    CountingAllocator::Disarm();
    EXPECT_EQ(CountingAllocator::LiveCount(), 0U) << "blocks left behind";
#else
    scenario();
#endif
}

} // namespace

TEST(CxxTree, OwnershipMovesWhereTheCInterfaceMovesIt) {
    // Room made before the scenario: copied into it, what the test keeps is
    // no block of the scenario's.
    std::string shopAfter(256, ' ');
    std::string detachedDump(256, ' ');
    // Takes the text by const reference so that assign copies it into the room already there;
    // moving it in could hand over a block allocated by the scenario, which would then count as
    // left behind. The longest dump kept is 85 characters, well within the 256.
    const auto keep = [](std::string& room, const std::string& text) { room.assign(text); };
    bool movedFromIsEmpty = false;
    bool appendEmptiedSource = false;
    ExpectNoLeak([&] {
        // The trees are locals of the scenario, so their destructors run before the live blocks
        // are counted.
        Tree shop = nkKivo::parse(kShop);
        Tree moved = std::move(shop);
        // What a move leaves behind is the point of the test.
        movedFromIsEmpty = !shop && moved; // NOLINT(bugprone-use-after-move)

        Tree extra("extra");
        extra->setAttr("k", "v");
        // append takes the whole tree, and the view it returns is the same data in its new place,
        // now with the shop's top tag as parent.
        const Tag added = moved->append(std::move(extra));
        // NOLINTNEXTLINE(bugprone-use-after-move): append consumed it
        appendEmptiedSource = !extra && added.parent() == moved.root();

        Tree detached = moved->detach(0); // the first item: now ours
        keep(detachedDump, DumpTree(detached.root().handle()));
        Tree assigned("other");
        assigned = std::move(detached); // destroys "other"
        // After release no Tree owns the handle, so it would leak if Tree::own did not take it up
        // again on the next line.
        KivoTagHandle const raw = assigned.release();
        Tree again = Tree::own(raw);
        keep(shopAfter, DumpTree(moved.root().handle()));
        moved.reset();
    });
    EXPECT_TRUE(movedFromIsEmpty);
    EXPECT_TRUE(appendEmptiedSource);
    EXPECT_EQ(detachedDump, R"(item[sku="a1"]="apple")");
    // The first item is gone because it was detached, and extra comes last because it was
    // appended.
    EXPECT_EQ(shopAfter, R"(shop[id="7" city="Oulu"]{note item[sku="b2"]="pear" )"
                         R"(item[sku="c3"]{box} extra[k="v"]})");
}

TEST(CxxTree, ARefusedAddKeepsTheTreeAndItsOwner) {
    Tree shop = nkKivo::parse(kShop);
    // A leaf two levels below the top, so that adding the shop or its item c3 under it would close
    // a cycle.
    const Tag box = shop->subTag(3).subTag(0);
    const std::string before = DumpTree(shop.root().handle());

    // The tree under its own leaf, and a top tag moved as a view.
    EXPECT_THROW(box.append(std::move(shop)), std::invalid_argument);
    // NOLINTNEXTLINE(bugprone-use-after-move): a refused add leaves it whole
    ASSERT_TRUE(shop) << "a refused add must not consume the tree";
    EXPECT_THROW(box.adopt(0, shop.root()), std::invalid_argument);
    EXPECT_THROW(box.adopt(0, shop->subTag(3)), std::invalid_argument) << "under its own child";
    // An empty Tree has no tag to add, and in the next line a null Tag has no place to add one to;
    // both are reported as bad arguments.
    EXPECT_THROW(box.append(Tree()), std::invalid_argument);
    EXPECT_THROW(Tag().append(Tree("x")), std::invalid_argument);
    // The dump shows whether content or order changed, and CheckInvariants answers with an empty
    // string when it has nothing to report about the structure.
    EXPECT_EQ(DumpTree(shop.root().handle()), before);
    EXPECT_EQ(CheckInvariants(shop.root().handle()), "");
}

TEST(CxxTree, AdoptMovesASubTagBetweenTrees) {
    Tree shop = nkKivo::parse(kShop);
    Tree cart("cart");
    const Tag pear = shop->subTag(2);
    // Adopting moves the tag itself instead of copying it, so the view taken from the shop still
    // names it after the move.
    EXPECT_EQ(cart->adopt(0, pear), pear);
    EXPECT_EQ(pear.parent(), cart.root());
    // The index 5 lies past the cart's single sub tag, and pear is already in place, so the call
    // succeeds without changing anything.
    EXPECT_EQ(cart->adopt(5, pear), pear) << "already there: stays";
    EXPECT_EQ(DumpTree(cart.root().handle()), R"(cart{item[sku="b2"]="pear"})");
    EXPECT_EQ(Names(shop->subTags()), (std::vector<std::string>{"item", "note", "item"}));
    EXPECT_EQ(CheckInvariants(shop.root().handle()), "");
    EXPECT_EQ(CheckInvariants(cart.root().handle()), "");
}

TEST(CxxTree, EraseCloneAndClear) {
    Tree shop = nkKivo::parse(kShop);
    Tree copy = shop->clone();
    EXPECT_NE(copy.root(), shop.root());
    EXPECT_FALSE(copy->parent());
    EXPECT_EQ(DumpTree(copy.root().handle()), DumpTree(shop.root().handle()));

    // The copy's first item has the same content as the shop's, yet erase refuses it: it goes by
    // which tag it is, not by what it holds.
    EXPECT_FALSE(shop->erase(copy->subTag(0))) << "a tag of another tree";
    EXPECT_FALSE(shop->erase(shop->subTag(3).subTag(0))) << "a grandchild";
    EXPECT_TRUE(shop->erase(shop->subTag(1)));
    shop->clearAttrs();
    // Erasing the note moved the later items down by one, so index 2 is now the item c3, and this
    // removes its box.
    shop->subTag(2).clearSubTags();
    EXPECT_EQ(DumpTree(shop.root().handle()),
              R"(shop{item[sku="a1"]="apple" item[sku="b2"]="pear" item[sku="c3"]})");
    shop->clearSubTags();
    EXPECT_EQ(DumpTree(shop.root().handle()), "shop");
    EXPECT_FALSE(Tag().clone());
}

TEST(CxxTree, ReadsAndSetsNamesValuesAndAttributes) {
    Tree tag("a");
    tag->setName("renamed");
    tag->setValue("text");
    tag->setAttr("x", "1");
    tag->setAttr("empty", "");
    tag->setAttr("x", "2"); // keeps its place
    EXPECT_EQ(tag->name(), "renamed");
    EXPECT_EQ(tag->value(), "text");
    EXPECT_EQ(tag->attr("x"), std::optional<std::string_view>("2"));
    // An attribute with an empty value is present, which differs from the nullopt of a missing
    // one.
    EXPECT_EQ(tag->attr("empty"), std::optional<std::string_view>(""));
    EXPECT_EQ(tag->attr("missing"), std::nullopt);
    // The explicit length keeps the NUL in the view. A lookup that stopped at the NUL would see
    // just "x" and wrongly answer "2"; the removal below would likewise take away x.
    EXPECT_EQ(tag->attr(std::string_view("x\0y", 3)), std::nullopt);
    EXPECT_TRUE(tag->removeAttr("empty"));
    EXPECT_FALSE(tag->removeAttr("empty"));
    EXPECT_FALSE(tag->removeAttr(std::string_view("x\0", 2)));
    EXPECT_EQ(DumpTree(tag.root().handle()), R"(renamed[x="2"]="text")");
}

TEST(CxxTree, ANulInsideAStringIsRefusedAndChangesNothing) {
    Tree tag = nkKivo::parse("<t a='1'>v</t>");
    const std::string before = DumpTree(tag.root().handle());
    // Built with its length, since a view made from the literal alone would end at the NUL and
    // hold just "ab".
    const std::string_view withNul("ab\0cd", 5);
    struct Case {
        const char* label;
        std::function<void()> call;
    };
    // The last two cases build a tree of their own. The very last has no NUL at all: an empty name
    // is refused with the same exception.
    const Case cases[] = {
        {"setName", [&] { tag->setName(withNul); }},
        {"setValue", [&] { tag->setValue(withNul); }},
        {"setAttr name", [&] { tag->setAttr(withNul, "v"); }},
        {"setAttr value", [&] { tag->setAttr("a", withNul); }},
        {"new tree", [&] { Tree t(withNul); }},
        {"new tree, empty name", [&] { Tree t(""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_THROW(c.call(), std::invalid_argument);
        // Compared after each call, so that a change is reported under the label of the call that
        // made it.
        EXPECT_EQ(DumpTree(tag.root().handle()), before);
    }
}

TEST(CxxTree, ANullTagReadsAsEmptyAndRefusesEdits) {
    const Tag none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.name(), "");
    EXPECT_EQ(none.value(), "");
    EXPECT_EQ(none.attr("a"), std::nullopt);
    EXPECT_TRUE(none.attrs().empty());
    EXPECT_TRUE(none.subTags().empty());
    EXPECT_FALSE(none.parent());
    EXPECT_FALSE(none.subTag(0));
    EXPECT_FALSE(none.find("a"));
    // Removing from a null tag finds nothing to remove and says so in its result, whereas the
    // setters below throw, because the value they were given would otherwise be lost silently.
    EXPECT_FALSE(none.detach(0));
    EXPECT_FALSE(none.removeAttr("a"));
    // Two null tags are equal, but that does not make one a sub tag of the other.
    EXPECT_FALSE(none.erase(none));
    EXPECT_THROW(none.setName("a"), std::invalid_argument);
    EXPECT_THROW(none.setValue("a"), std::invalid_argument);
    EXPECT_THROW(none.setAttr("a", "b"), std::invalid_argument);
    EXPECT_FALSE(Tree());
}

TEST(CxxTree, OutOfRangeIndicesGiveNothing) {
    Tree shop = nkKivo::parse(kShop);
    const std::size_t huge = std::numeric_limits<std::size_t>::max();
    // 4 is just past the last sub tag. The other two would turn negative if narrowed to a 32-bit
    // signed integer, so they show that a large index is not mistaken for a small or special one.
    for (const std::size_t index : {std::size_t{4}, std::size_t{1} << 31, huge}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(shop->subTag(index));
        EXPECT_FALSE(shop->subTags()[index]);
        EXPECT_EQ(shop->attrs()[index].name, "");
        // Nothing may be detached here, since the insertion below counts on the four sub tags
        // still being there.
        EXPECT_FALSE(shop->detach(index));
    }
    // With four sub tags present, the new one lands at index 4. It is checked before the insertion
    // at 0, which moves it to 5.
    const Tag last = shop->insert(huge, Tree("last"));
    EXPECT_EQ(last, shop->subTag(4)) << "inserting past the end appends";
    const Tag first = shop->insert(0, Tree("first"));
    EXPECT_EQ(first, shop->subTag(0));
}

TEST(CxxTree, SubTagsAndAttributesWorkWithStandardAlgorithms) {
    Tree shop = nkKivo::parse(kShop);
    const nkKivo::SubTags items = shop->subTags();
    // Checked at compile time: the category lets standard algorithms jump and measure distances
    // directly instead of stepping through the range.
    static_assert(std::is_same_v<std::iterator_traits<nkKivo::SubTags::iterator>::iterator_category,
                                 std::random_access_iterator_tag>);
    ASSERT_EQ(items.size(), 4U);
    EXPECT_EQ(std::distance(items.begin(), items.end()), 4);
    EXPECT_EQ(std::count_if(items.begin(), items.end(), [](Tag t) { return t.name() == "item"; }),
              3);
    EXPECT_EQ(items.begin()[2].value(), "pear");
    EXPECT_EQ((items.end() - 1)->name(), "item");
    EXPECT_EQ((2 + items.begin())->attr("sku"), std::optional<std::string_view>("b2"));
    EXPECT_LT(items.begin(), items.end());

    std::vector<std::string> reversed;
    // A reverse iterator reads the element before its base, so starting from end() gives c3 first,
    // then b2, the note and a1.
    for (auto at = std::make_reverse_iterator(items.end());
         at != std::make_reverse_iterator(items.begin()); ++at) {
        reversed.emplace_back(at->name());
    }
    EXPECT_EQ(reversed, (std::vector<std::string>{"item", "item", "note", "item"}));

    // A sorted copy of the views, searched by binary search.
    std::vector<Tag> bySku(items.begin(), items.end());
    // The note has no sku and must go before the sort, whose comparison dereferences the optional
    // without testing it.
    bySku.erase(std::remove_if(bySku.begin(), bySku.end(), [](Tag t) { return !t.attr("sku"); }),
                bySku.end());
    // Descending order, so c3 comes to the front. Only the views change places; the tree keeps its
    // order.
    std::sort(bySku.begin(), bySku.end(),
              [](Tag a, Tag b) { return *a.attr("sku") > *b.attr("sku"); });
    EXPECT_EQ(bySku.front().attr("sku"), std::optional<std::string_view>("c3"));

    const nkKivo::Attrs attrs = shop->attrs();
    std::vector<std::string> pairs;
    for (const Attr attr : attrs) {
        pairs.push_back(std::string(attr.name) + "=" + std::string(attr.value));
    }
    EXPECT_EQ(pairs, (std::vector<std::string>{"id=7", "city=Oulu"}));
    EXPECT_TRUE(std::any_of(attrs.begin(), attrs.end(), [](Attr a) { return a.value == "Oulu"; }));
    // The iterators' difference gives the position of city, which is 1 because attributes keep the
    // order of the document.
    EXPECT_EQ(std::find_if(attrs.begin(), attrs.end(), [](Attr a) { return a.name == "city"; }) -
                  attrs.begin(),
              1);
}

TEST(CxxTree, FindsSubTagsByName) {
    Tree shop = nkKivo::parse(kShop);
    EXPECT_EQ(shop->find("item"), shop->subTag(0));
    EXPECT_EQ(shop->find("note"), shop->subTag(1));
    EXPECT_FALSE(shop->find("box")) << "only direct sub tags";
    const std::vector<Tag> items = shop->findAll("item");
    ASSERT_EQ(items.size(), 3U);
    // The third match is sub tag 3, not 2, because the note between the items is skipped.
    EXPECT_EQ(items[2], shop->subTag(3));
    EXPECT_TRUE(shop->findAll("none").empty());
}

TEST(CxxTree, TheWalkVisitsEveryTagInDocumentOrder) {
    Tree shop = nkKivo::parse(kShop);
    std::string visited;
    for (const nkKivo::WalkStep step : nkKivo::Walk(shop.root())) {
        // The depth counts from 1 at the tag the walk starts from, so the shop is 1, its items 2
        // and the box 3.
        visited += std::to_string(step.depth) + std::string(step.tag.name()) + " ";
    }
    EXPECT_EQ(visited, "1shop 2item 2note 2item 2item 3box ");

    // A walk from a tag inside the tree stays below it.
    const nkKivo::Walk below(shop->subTag(3));
    // The item and its box make 2; leaving the subtree would lead back up to the shop.
    EXPECT_EQ(std::distance(below.begin(), below.end()), 2);
    // A walk from a null tag is an empty range, so a loop over it needs no test beforehand.
    EXPECT_EQ(nkKivo::Walk(Tag()).begin(), nkKivo::Walk(Tag()).end());
}

TEST(CxxTree, AWalksIteratorCopiesMovesAndAssignsOnItsOwn) {
    Tree shop = nkKivo::parse(kShop);
    const nkKivo::Walk walk(shop.root());
    // Takes the iterator by value and advances just that copy, so the caller's iterator can be
    // used again afterwards.
    auto Rest = [&walk](nkKivo::Walk::iterator at) {
        std::string names;
        for (; at != walk.end(); ++at) {
            names += std::string((*at).tag.name()) + " ";
        }
        return names;
    };
    // From the first item the walk must climb back to the shop for the rest.
    const std::string rest = "item note item item box ";
    nkKivo::Walk::iterator at = std::next(walk.begin());
    nkKivo::Walk::iterator copy = at;
    EXPECT_EQ(Rest(at), rest);
    ++at;
    // at has moved on to the note by now, so levels shared between the two would show up as a
    // shorter or different rest.
    EXPECT_EQ(Rest(copy), rest) << "a copy keeps its own levels";
    EXPECT_EQ((*copy).depth, 2U);

    nkKivo::Walk::iterator assigned = walk.begin();
    assigned = copy;
    EXPECT_EQ(assigned, copy);
    nkKivo::Walk::iterator moved = std::move(assigned);
    EXPECT_EQ(Rest(std::move(moved)), rest);
    assigned = walk.end(); // NOLINT(bugprone-use-after-move): a moved-from iterator takes a new one
    EXPECT_EQ(assigned, walk.end());

    // The value returned stays on the first item while copy goes on to the note, and it can still
    // walk the whole rest.
    const nkKivo::Walk::iterator before = copy++;
    EXPECT_EQ((*before).tag.name(), "item");
    EXPECT_EQ((*copy).tag.name(), "note");
    EXPECT_EQ(Rest(before), rest);
}

TEST(CxxTree, ContainsAnswersForTheTagAndEveryTagBelowIt) {
    Tree shop = nkKivo::parse(kShop);
    Tree other("other");
    const Tag item = shop->subTag(3);
    const Tag box = item.subTag(0);
    struct Case {
        const char* label;
        Tag tag;
        Tag other;
        bool contains;
    };
    // Containment runs downwards only: the item contains its box but not the shop above it, and a
    // null tag on either side gives false.
    const Case cases[] = {
        {"itself", item, item, true},
        {"its sub tag", item, box, true},
        {"a tag two levels down", shop.root(), box, true},
        {"its parent", item, shop.root(), false},
        {"a sibling", item, shop->subTag(0), false},
        {"a tag of another tree", shop.root(), other.root(), false},
        {"a null tag", shop.root(), Tag(), false},
        {"from a null tag", Tag(), box, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(test.tag.contains(test.other), test.contains);
    }
}

TEST(CxxTree, ARefusedAddSaysWhy) {
    Tree shop = nkKivo::parse(kShop);
    const Tag item = shop->subTag(3);
    const Tag box = item.subTag(0);
    // The C interface reports a refusal only as a null result. whyAddRefused is then given the
    // same two tags, the intended parent first, and works out the reason from how they are
    // related.
    ASSERT_EQ(nkAddKivoTagSubTag(box.handle(), 0, item.handle()), nullptr);
    EXPECT_EQ(nkKivo::whyAddRefused(box, item), nkKivo::AddRefusal::UnderItself);
    EXPECT_EQ(nkKivo::whyAddRefused(box, box), nkKivo::AddRefusal::UnderItself);
    EXPECT_EQ(nkKivo::whyAddRefused(Tag(), item), nkKivo::AddRefusal::NullTag);
    EXPECT_EQ(nkKivo::whyAddRefused(box, Tag()), nkKivo::AddRefusal::NullTag);
    // What is left once neither explains it.
    EXPECT_EQ(nkKivo::whyAddRefused(item, shop->subTag(0)), nkKivo::AddRefusal::OutOfMemory);
    EXPECT_STREQ(nkKivo::describe(nkKivo::AddRefusal::UnderItself),
                 "a tag cannot go under itself or its own descendant");
    EXPECT_STREQ(nkKivo::describe(nkKivo::AddRefusal::OutOfMemory), "out of memory");
    // adopt must throw with the very text describe gives, so the two cannot drift apart.
    try {
        box.adopt(0, item);
        ADD_FAILURE() << "a tag went under its own sub tag";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), nkKivo::describe(nkKivo::AddRefusal::UnderItself));
    }
}

TEST(CxxTree, AParserMovesWithItsDocument) {
    nkKivo::Parser first;
    // The document is left half read, with a still open, so the move has to carry the parser's
    // state along for the closing tag to fit.
    first.feed("<a><b/>");
    nkKivo::Parser second = std::move(first);
    // The true marks this as the last piece, which ends the document and lets take hand out the
    // finished tree.
    second.feed("</a>", true);
    EXPECT_EQ(DumpTree(second.take().root().handle()), "a{b}");
    // What a moved-from parser does is part of its contract.
    // NOLINTBEGIN(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
    EXPECT_THROW(first.feed("<c/>"), std::logic_error) << "the moved-from parser has no document";
    // Unlike feed, take on a parser without a document does not throw but gives an empty Tree.
    EXPECT_FALSE(first.take());
    // NOLINTEND(bugprone-use-after-move,clang-analyzer-cplusplus.Move)

    nkKivo::Parser third;
    // The state that moves here is that of a finished document, so the new owner refuses more
    // input just as the old one would.
    third = std::move(second);
    EXPECT_THROW(third.feed("<c/>"), std::logic_error) << "the document it took had ended";
}

TEST(CxxTree, AMillionLevelsWalkCloneAndDestroyOnASmallStack) {
    constexpr std::size_t kMillion = 1000000;
    std::string document;
    // Each level takes 3 bytes to open and 4 to close, 7 together, so the text is built without
    // growing the string again.
    document.reserve(7 * kMillion);
    for (std::size_t i = 0; i < kMillion; ++i) {
        document += "<d>";
    }
    for (std::size_t i = 0; i < kMillion; ++i) {
        document += "</d>";
    }
    std::size_t tags = 0;
    std::size_t deepest = 0;
    bool cloneMatches = false;
    // The trees live and die inside the thread, so their destruction runs on the small stack too;
    // one call frame per level would overflow it.
    const bool ran = RunOnSmallStack([&] {
        Tree chain = nkKivo::parse(document);
        for (const nkKivo::WalkStep step : nkKivo::Walk(chain.root())) {
            ++tags;
            deepest = std::max(deepest, step.depth);
        }
        Tree copy = chain->clone();
        const nkKivo::Walk walk(copy.root());
        cloneMatches =
            std::distance(walk.begin(), walk.end()) == static_cast<std::ptrdiff_t>(kMillion);
    });
    // Must stop the test here, since without the thread the counters below would still be zero and
    // their failures would mislead.
    ASSERT_TRUE(ran) << "could not start a thread with a small stack";
    EXPECT_EQ(tags, kMillion);
    // The innermost tag's depth equals the number of tags, because the chain never branches and
    // depth starts at 1.
    EXPECT_EQ(deepest, kMillion);
    EXPECT_TRUE(cloneMatches);
}

#ifdef NKKIVO_COUNTING_ALLOCATOR
// Every allocation of an editing script fails in turn: each run either
// completes or throws std::bad_alloc, never anything else, and leaves no
// block behind.
TEST(CxxTree, EveryFailedAllocationThrowsBadAllocAndLeaksNothing) {
    // Each round moves the failure one allocation further: the first run fails at its first
    // allocation, the next at its second, and so on until a run gets through.
    std::uint64_t failAt = 1;
    for (;; ++failAt) {
        CountingAllocator::StartScenario(failAt);
        CountingAllocator::Arm();
        // This string is made while the allocator is armed and still lives when blocks are
        // counted. Both expected outcomes are nine characters, short enough for the inline buffer
        // of the common standard libraries.
        std::string outcome = "completed";
        try {
            // Declared inside the try block, so that unwinding destroys both trees before the
            // count, wherever the failure struck.
            Tree shop = nkKivo::parse(kShop);
            // The long texts here and below are meant to need heap blocks of their own, which
            // gives more places to fail.
            shop->setAttr("a-long-attribute-name-for-a-heap-block", "and a long value as well");
            shop->setValue("a value long enough that copying it has to allocate memory");
            shop->subTag(0).append(Tree("an-element-name-longer-than-any-inline-buffer"));
            Tree copy = shop->clone();
            // Moves the note from one tree to the other, so a failure here must still leave each
            // tag with exactly one owner.
            copy->adopt(0, shop->subTag(1));
        } catch (const std::bad_alloc&) {
            // This handler has to come before the one for std::exception, the base of bad_alloc,
            // which would otherwise catch it and report it as unexpected.
            outcome = "bad_alloc";
        } catch (const std::exception& e) {
            outcome = std::string("unexpected: ") + e.what();
        }
        CountingAllocator::Disarm();
        SCOPED_TRACE(failAt);
        EXPECT_TRUE(outcome == "completed" || outcome == "bad_alloc") << outcome;
        EXPECT_EQ(CountingAllocator::LiveCount(), 0U);
        // No failure was injected, so failAt has passed the script's last allocation. Such a run
        // has no excuse not to complete, and later rounds would only repeat it.
        if (CountingAllocator::Injected() == 0) {
            EXPECT_EQ(outcome, "completed");
            break;
        }
    }
    // Guards against an empty success: if the allocator never injected a failure, the loop would
    // end in its first round with failAt still 1.
    EXPECT_GT(failAt, 10U);
}
#endif
