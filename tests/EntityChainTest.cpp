/*
 * Tests for the entity chain, and for the red-black multimap that its collection keeps. Standard
 * output is captured around each call, and the traces and listings written there are compared with
 * expected text. Expected listings are built from the keys and from the order in which entities
 * were added, because each entity's number is its addition position. The tree is checked against
 * its structural rules after every insertion, and against a standard multimap: always with strict
 * orderings, and with the collection's own predicate only where libstdc++ or libc++ is in use and
 * accepts that predicate in a child process.
 */
#include "MyArray.h"
#include "MyController.h"
#include "MyEntity.h"
#include "MyManager.h"
#include "QuietEntities.h"
#include "RedBlackMultimap.h"
#include "SystemHelpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

// The one reader of a tree's nodes besides the tree itself. A listing shows only the order of
// the entries, and where no library stands for that order, a broken fix-up could go unseen;
// these are the rules that every correct fix-up keeps.
struct RedBlackMultimapTestView {
    // The first rule the tree breaks, or "" where it keeps them all.
    template <class Key, class Value, class Pred>
    static std::string BrokenRule(const RedBlackMultimap<Key, Value, Pred>& map)
    {
        using Map = RedBlackMultimap<Key, Value, Pred>;
        // An empty tree passes only if it also reports itself empty and has no cached leftmost
        // node. Otherwise the root's own rules are checked before the walk.
        const typename Map::Node* root = map.m_root;
        if (root == nullptr) {
            return map.empty() && map.m_leftmost == nullptr ? "" : "an empty tree is not empty";
        }
        if (Map::Parent(root) != nullptr) {
            return "the root has a parent";
        }
        if (Map::IsRed(root)) {
            return "the root is red";
        }
        std::string broken;
        std::size_t nodes = 0;
        // The walk counts every node it reaches into `nodes` and stops descending once `broken` is
        // set. The map's size is passed in so that links forming a cycle end the walk instead of
        // recursing forever.
        BlackHeight<Map>(root, map.size(), nodes, broken);
        if (!broken.empty()) {
            return broken;
        }
        // If a subtree has been lost, fewer nodes are reachable than the size claims. For example,
        // a size of 3 with only 2 reachable nodes gives "the tree holds 2 nodes for 3 entries".
        if (nodes != map.size()) {
            return "the tree holds " + std::to_string(nodes) + " nodes for " +
                   std::to_string(map.size()) + " entries";
        }
        // The cached leftmost node must be the one reached by following left links down from the
        // root, since the message ties it to where iteration starts.
        const typename Map::Node* leftmost = root;
        while (leftmost->left != nullptr) {
            leftmost = leftmost->left;
        }
        return map.m_leftmost == leftmost ? "" : "iteration does not start at the leftmost node";
    }

private:
    // The number of black nodes on each path down from `node`, counting the empty links; where
    // the paths disagree, or a link or colour is wrong, `broken` says so.
    template <class Map>
    static int BlackHeight(const typename Map::Node* node, std::size_t entries, std::size_t& nodes,
                           std::string& broken)
    {
        // An empty link counts as one black node. Once a rule is broken, the heights no longer
        // matter, so every call returns at once and the walk unwinds.
        if (node == nullptr || !broken.empty()) {
            return 1;
        }
        // Counting before recursing caps the walk at one node more than the size, even where a
        // node is reached twice.
        if (++nodes > entries) {
            broken = "more nodes than entries: a node is reached twice";
            return 1;
        }
        // Both children are checked before either subtree is walked. A later child's finding
        // replaces an earlier one.
        for (const typename Map::Node* child : {node->left, node->right}) {
            if (child != nullptr && Map::Parent(child) != node) {
                broken = "a child's parent link does not lead back to its parent";
            } else if (Map::IsRed(node) && Map::IsRed(child)) {
                broken = "a red node has a red child";
            }
        }
        // Both subtrees must hold the same black height, and a red node adds nothing to it. For
        // example, a black node with two empty links returns 1 + 1 = 2, while a red leaf returns
        // 1.
        const int left = BlackHeight<Map>(node->left, entries, nodes, broken);
        const int right = BlackHeight<Map>(node->right, entries, nodes, broken);
        if (left != right && broken.empty()) {
            broken = "two paths down from a node hold different numbers of black nodes";
        }
        return left + (Map::IsRed(node) ? 0 : 1);
    }
};

namespace {

// The listing line for one entity, as the collection writes it ("인덱스 : %d  번호 : %d\n").
std::string ListingLine(int index, int number)
{
    return "\xC0\xCE\xB5\xA6\xBD\xBA : " + std::to_string(index) +
           "  \xB9\xF8\xC8\xA3 : " + std::to_string(number) + "\n";
}

// Adds one entity per key straight to a collection, numbering each by its position in the
// addition order, and returns what the listing writes.
std::string ListingAfterAdding(const std::vector<unsigned int>& keys)
{
    // A deque keeps each entity at its address as more are added, so the pointers handed to the
    // collection stay valid.
    std::deque<CMyEntity> entities;
    CMyArray array;
    // The construction and addition traces are captured and dropped, so that only the listing is
    // returned.
    CaptureStdout([&] {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // Each entity's number is its addition position, which is how ExpectedListing recovers
            // the order of the entries.
            entities.emplace_back(keys[i], static_cast<int>(i));
            array.AddEntity(&entities.back());
        }
    });
    std::string listing = CaptureStdout([&] { array.PrintEntity(); });
    // The entities are destroyed inside a capture so that their destructor traces are dropped too.
    CaptureStdout([&] { entities.clear(); });
    return listing;
}

// Each listed position names an addition: that addition's key is written as the index and the
// position as the number. For example, keys {1, 2, 1} with positions {2, 0, 1} give the lines (1,
// 2), (1, 0), (2, 1).
std::string ExpectedListing(const std::vector<unsigned int>& keys,
                            const std::vector<std::size_t>& listedPositions)
{
    std::string listing;
    for (const std::size_t position : listedPositions) {
        listing += ListingLine(static_cast<int>(keys[position]), static_cast<int>(position));
    }
    return listing;
}

TEST(Entity, TracesConstructionAndDestructionWithItsValuesAsSignedDecimal)
{
    struct Case {
        unsigned int index;
        int number;
        const char* trace;
    };
    // The second case shows that the trace writes the unsigned index as signed: UINT_MAX appears
    // as -1 and INT_MIN in full.
    for (const Case& c : {Case{7, -70, "CMyEntity::CMyEntity(7, -70)\n"},
                          Case{UINT_MAX, INT_MIN, "CMyEntity::CMyEntity(-1, -2147483648)\n"}}) {
        SCOPED_TRACE(c.trace);
        std::unique_ptr<CMyEntity> entity;
        const std::string made =
            CaptureStdout([&] { entity = std::make_unique<CMyEntity>(c.index, c.number); });
        ASSERT_NE(entity, nullptr);
        EXPECT_EQ(entity->m_index, c.index);
        EXPECT_EQ(entity->m_number, c.number);
        const std::string ended = CaptureStdout([&] { entity.reset(); });
        EXPECT_EQ(made, c.trace);
        EXPECT_EQ(ended, "~CMyEntity\n");
    }
}

// A key of UINT_MAX appears as -1 both in the addition trace and in the listing.
TEST(ArrayAddition, TracesTheEntityAsSignedDecimalAndListsIt)
{
    QuietEntities entities;
    CMyEntity& entity = entities.Make(UINT_MAX, 1);
    CMyArray array;
    const std::string added = CaptureStdout([&] { array.AddEntity(&entity); });
    const std::string listed = CaptureStdout([&] { array.PrintEntity(); });
    EXPECT_EQ(added, "CMyArray::AddEntity() -1 1\n");
    EXPECT_EQ(listed, ListingLine(-1, 1));
}

struct ListingCase {
    const char* name;
    std::vector<unsigned int> keys;
    std::vector<std::size_t> listedPositions;  // addition order of each listed entry
};

std::vector<ListingCase> ListingCases()
{
    // Each case gives the addition positions in the order they are listed. For example, {1, 2, 1}
    // lists the second 1 first, while {1, 2, 3, 1} lists it last.
    return {
        {"empty collection writes nothing", {}, {}},
        {"single entry", {7}, {0}},
        {"distinct keys keep the order added", {1, 2}, {0, 1}},
        {"descending distinct keys keep the order added", {3, 2, 1}, {0, 1, 2}},
        {"equal keys list newest first", {3, 3, 3}, {2, 1, 0}},
        {"repeat whose path meets no equal key goes last", {1, 2, 3, 1}, {0, 1, 2, 3}},
        {"repeat meeting its equal lands before it", {1, 2, 1}, {2, 0, 1}},
        {"repeat of the root lands before it", {1, 2, 3, 2}, {0, 3, 1, 2}},
        {"runs of equal keys stay in the order first seen",
         {5, 5, 5, 1, 1, 1, 2, 2, 3, 3},
         {2, 1, 0, 5, 4, 3, 7, 6, 9, 8}},
        // Where the fix-up decides the order: a tree that did not rebalance, or rebalanced
        // otherwise, would list these differently. As libstdc++ and libc++ list them.
        {"a double rotation", {2, 1, 1}, {0, 2, 1}},
        {"a double rotation, then recolouring", {1, 2, 2, 1}, {0, 2, 1, 3}},
        {"recolouring", {1, 2, 1, 3, 2, 1}, {5, 2, 0, 4, 1, 3}},
        {"recolouring, then a right rotation", {1, 2, 1, 1, 2, 1}, {5, 3, 2, 0, 4, 1}},
        {"a left rotation, then recolouring", {3, 1, 2, 2, 1}, {0, 4, 1, 3, 2}},
        {"rotations, and recolouring that climbs", {1, 3, 3, 1, 2, 2, 1}, {0, 2, 1, 6, 3, 5, 4}},
        {"every kind of fix-up step, several times",
         {2, 2, 4, 3, 4, 4, 1, 1, 3, 4, 2, 2},
         {1, 0, 9, 5, 4, 2, 3, 7, 6, 8, 11, 10}},
    };
}

// SCOPED_TRACE names the failing case, and an EXPECT lets the remaining cases run after a failure.
TEST(ArrayListing, FollowsTheEqualityDescent)
{
    for (const ListingCase& c : ListingCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ListingAfterAdding(c.keys), ExpectedListing(c.keys, c.listedPositions));
    }
}

TEST(ArrayListing, LongRunsOfDistinctOrEqualKeys)
{
    std::vector<unsigned int> distinct;
    std::vector<unsigned int> equal;
    std::vector<std::size_t> forward;
    std::vector<std::size_t> backward;
    // Building `backward` by inserting each position at its front yields 99 down to 0. One hundred
    // equal keys should list newest first, while distinct ascending keys keep the order they were
    // added.
    for (std::size_t i = 0; i < 100; ++i) {
        distinct.push_back(static_cast<unsigned int>(i));
        equal.push_back(42);
        forward.push_back(i);
        backward.insert(backward.begin(), i);
    }
    EXPECT_EQ(ListingAfterAdding(distinct), ExpectedListing(distinct, forward));
    EXPECT_EQ(ListingAfterAdding(equal), ExpectedListing(equal, backward));
}

// Addition positions in the order that a standard multimap with the same predicate lists them.
template <class Pred> std::vector<std::size_t> StandardOrder(const std::vector<unsigned int>& keys)
{
    // The keys are stored as int, as in the tree, so the predicate sees the same values the
    // collection compares.
    std::multimap<int, std::size_t, Pred> standard;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        standard.emplace(static_cast<int>(keys[i]), i);
    }
    std::vector<std::size_t> order;
    for (const auto& entry : standard) {
        order.push_back(entry.second);
    }
    return order;
}

// The length is drawn from 1 to 200 and each key from 0 to distinctKeys - 1. Callers pass at least
// 1, since with 0 the upper bound would wrap to UINT_MAX.
std::vector<unsigned int> RandomKeys(std::mt19937& random, unsigned int distinctKeys)
{
    std::uniform_int_distribution<std::size_t> length(1, 200);
    std::uniform_int_distribution<unsigned int> key(0, distinctKeys - 1);
    std::vector<unsigned int> keys(length(random));
    for (unsigned int& k : keys) {
        k = key(random);
    }
    return keys;
}

// An equality predicate in a standard multimap is undefined behaviour, but what libstdc++ and
// libc++ do with it is exactly the order the collection must keep; here the standard multimap
// stands for the measured behaviour of those two libraries. Any other library may check its
// comparators and stop.
constexpr bool kLibraryIsTheOracle =
#if defined(__GLIBCXX__) || defined(_LIBCPP_VERSION)
    true;
#else
    false;
#endif

using Equality = CMyArray::KeyPredicate;

// Equal keys met on the path make a library that checks its comparators stop. Doing this in a
// child process takes down only the child.
void FileEqualKeysInAStandardMultimap()
{
    StandardOrder<Equality>({5, 5, 1, 5});
}

void ExpectListingsAsTheStandardMultimap()
{
    // An empty failure means the child was started and watched. A nonzero status, whether from an
    // exit or a signal, means this library refuses the predicate, so the comparison is skipped.
    const RunResult trial = RunInChildProcess(FileEqualKeysInAStandardMultimap);
    ASSERT_EQ(trial.failure, "") << "cannot try the standard multimap in a child process";
    if (trial.status != 0) {
        GTEST_SKIP() << "this standard library stops a multimap ordered by equality (it checks "
                        "its comparators; the child that tried it ended with "
                     << (trial.signal != 0 ? "signal " + std::to_string(trial.signal)
                                           : "status " + std::to_string(trial.status))
                     << "), so it cannot stand for the order to keep";
    }
    // The fixed seed repeats the same key sequences on each run. ASSERT stops the test at the
    // first of the 8 × 40 runs that differs.
    std::mt19937 random(20261215);  // NOLINT(cert-msc32-c,cert-msc51-cpp): a repeatable run
    // Fewer distinct keys give more repeats, where the order of equal keys decides the listing.
    for (const unsigned int distinctKeys : {2U, 3U, 4U, 6U, 8U, 16U, 64U, 1000U}) {
        for (int round = 0; round < 40; ++round) {
            const std::vector<unsigned int> keys = RandomKeys(random, distinctKeys);
            SCOPED_TRACE(std::to_string(distinctKeys) + " keys, round " + std::to_string(round));
            ASSERT_EQ(ListingAfterAdding(keys),
                      ExpectedListing(keys, StandardOrder<Equality>(keys)));
        }
    }
}

TEST(ArrayListing, ListsAsTheStandardMultimapOfLibstdcxxAndLibcxx)
{
    // The choice is made at compile time, so on other libraries the comparison code is not
    // instantiated.
    if constexpr (kLibraryIsTheOracle) {
        ExpectListingsAsTheStandardMultimap();
    } else {
        GTEST_SKIP() << "only libstdc++ and libc++ are known to list a multimap ordered by "
                        "equality as the collection does; other libraries may stop on it";
    }
}

// In-order (key, addition position) pairs of the tree filled with the keys in order.
template <class Pred>
std::vector<std::pair<int, std::size_t>> TreeOrder(const std::vector<unsigned int>& keys)
{
    RedBlackMultimap<int, std::size_t, Pred> tree;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Every insert must return an iterator to the entry just added, checked through its value,
        // which is the addition position.
        const auto added = tree.insert({static_cast<int>(keys[i]), i});
        EXPECT_EQ(added->second, i) << "insert must return the entry it added";
    }
    EXPECT_EQ(tree.size(), keys.size());
    std::vector<std::pair<int, std::size_t>> order;
    // Iteration uses postfix increment and compares against end(), walking the entries in order.
    for (auto at = tree.begin(); at != tree.end(); at++) {
        order.emplace_back(at->first, at->second);
    }
    return order;
}

template <class Pred>
std::vector<std::pair<int, std::size_t>> StandardPairs(const std::vector<unsigned int>& keys)
{
    std::vector<std::pair<int, std::size_t>> order;
    // The standard order's positions are turned back into (key, position) pairs so they can be
    // compared with TreeOrder directly.
    for (const std::size_t position : StandardOrder<Pred>(keys)) {
        order.emplace_back(static_cast<int>(keys[position]), position);
    }
    return order;
}

// With a strict weak ordering the standard multimap is defined everywhere: sorted, and equal
// keys in the order added.
TEST(RedBlackMultimap, WithAStrictOrderingListsAsTheStandardMultimap)
{
    std::mt19937 random(7);  // NOLINT(cert-msc32-c,cert-msc51-cpp): a repeatable run
    for (const unsigned int distinctKeys : {2U, 8U, 1000U}) {
        for (int round = 0; round < 20; ++round) {
            const std::vector<unsigned int> keys = RandomKeys(random, distinctKeys);
            SCOPED_TRACE(std::to_string(distinctKeys) + " keys, round " + std::to_string(round));
            // NOLINTBEGIN(modernize-use-transparent-functors): the same types as the collection's
            ASSERT_EQ(TreeOrder<std::less<int>>(keys), StandardPairs<std::less<int>>(keys));
            // Both directions are checked, so that the tree neither hard-codes ascending order nor
            // breaks ties by key.
            ASSERT_EQ(TreeOrder<std::greater<int>>(keys), StandardPairs<std::greater<int>>(keys));
            // NOLINTEND(modernize-use-transparent-functors)
        }
    }
    // A default-constructed map must report itself empty and have begin equal to end.
    const RedBlackMultimap<int, int> empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.begin(), empty.end());
}

// Builds the failure message, naming the keys added so far. For example, {3, 1} gives "keys 3 1".
std::string Describe(const std::vector<unsigned int>& keys)
{
    std::string text = "keys";
    for (const unsigned int key : keys) {
        text += ' ';
        text += std::to_string(key);
    }
    return text;
}

// Checked after every insertion, with the collection's predicate and with a strict ordering:
// these hold whatever the standard library, so a wrong fix-up fails here everywhere.
TEST(RedBlackMultimap, KeepsTheRedBlackRulesAfterEveryInsertion)
{
    std::mt19937 random(11);  // NOLINT(cert-msc32-c,cert-msc51-cpp): a repeatable run
    // With a single distinct key, every insertion meets an equal key.
    for (const unsigned int distinctKeys : {1U, 2U, 3U, 5U, 8U, 1000U}) {
        for (int round = 0; round < 25; ++round) {
            const std::vector<unsigned int> keys = RandomKeys(random, distinctKeys);
            RedBlackMultimap<int, std::size_t, Equality> byEquality;
            RedBlackMultimap<int, std::size_t> byLess;
            std::vector<unsigned int> added;
            for (std::size_t i = 0; i < keys.size(); ++i) {
                byEquality.insert({static_cast<int>(keys[i]), i});
                byLess.insert({static_cast<int>(keys[i]), i});
                added.push_back(keys[i]);
                // Checking after each insertion names the first insertion that breaks a rule,
                // together with the keys that led to it.
                ASSERT_EQ(RedBlackMultimapTestView::BrokenRule(byEquality), "")
                    << "ordered by equality, after " << Describe(added);
                ASSERT_EQ(RedBlackMultimapTestView::BrokenRule(byLess), "")
                    << "ordered by less-than, after " << Describe(added);
            }
        }
    }
}

// Values that own something: every entry must be ended with the map, across several blocks.
TEST(RedBlackMultimap, EndsEveryEntryItHolds)
{
    // Each entry holds a copy of the pointer, so use_count counts the entries plus this one: 300 +
    // 1 = 301 inside the block, and 1 once the map is gone. Keys i % 7 repeat, so equal keys are
    // held too.
    const auto shared = std::make_shared<int>(0);
    {
        RedBlackMultimap<int, std::shared_ptr<int>> tree;
        for (int i = 0; i < 300; ++i) {
            tree.insert({i % 7, shared});
        }
        EXPECT_EQ(shared.use_count(), 301);
    }
    EXPECT_EQ(shared.use_count(), 1) << "entries left alive after the map was destroyed";
}

TEST(ArrayListing, ReadsEachEntityThroughItsPointerAtListingTime)
{
    QuietEntities entities;
    CMyEntity& entity = entities.Make(1, 10);
    CMyArray array;
    const std::string added = CaptureStdout([&] {
        array.AddEntity(&entity);
        array.AddEntity(&entity);
        array.AddEntity(&entity);
    });
    // The entity is changed after being added. The listing shows the new values while the addition
    // trace shows the old ones, so the collection reads through the pointer when it lists.
    entity.m_index = 4;
    entity.m_number = 99;
    const std::string listed = CaptureStdout([&] { array.PrintEntity(); });
    EXPECT_EQ(added, "CMyArray::AddEntity() 1 10\n"
                     "CMyArray::AddEntity() 1 10\n"
                     "CMyArray::AddEntity() 1 10\n");
    EXPECT_EQ(listed, ListingLine(4, 99) + ListingLine(4, 99) + ListingLine(4, 99));
}

struct AdditionCase {
    const char* name;
    // The callback enters the chain either at the controller or at the manager, using the pointer
    // only for pointer additions.
    std::function<void(CMyController&, CMyManager&, CMyEntity*)> add;
    const char* trace;
    std::string listing;
};

// The existing entity handed to pointer additions is (1, 10).
std::vector<AdditionCase> AdditionCases()
{
    // An addition by value makes its entity at the manager, whose trace precedes the
    // constructor's. An addition by pointer makes none and passes the existing (1, 10) down.
    return {
        {"controller, by index and number",
         [](CMyController& controller, CMyManager&, CMyEntity*) { controller.AddEntity(5, 50); },
         "CMyController::AddEntity(5, 50)\n"
         "CMyManager::AddEntity(5, 50)\n"
         "CMyEntity::CMyEntity(5, 50)\n"
         "CMyArray::AddEntity() 5 50\n",
         ListingLine(5, 50)},
        {"controller, by pointer",
         [](CMyController& controller, CMyManager&, CMyEntity* entity) {
             controller.AddEntity(entity);
         },
         "CMyController::AddEntity( CMyEntity * myEntity )\n"
         "CMyManager::AddEntity( CMyEntity* myEntity )\n"
         "CMyArray::AddEntity() 1 10\n",
         ListingLine(1, 10)},
        {"manager, by index and number",
         [](CMyController&, CMyManager& manager, CMyEntity*) { manager.AddEntity(6, 60); },
         "CMyManager::AddEntity(6, 60)\n"
         "CMyEntity::CMyEntity(6, 60)\n"
         "CMyArray::AddEntity() 6 60\n",
         ListingLine(6, 60)},
        {"manager, by pointer",
         [](CMyController&, CMyManager& manager, CMyEntity* entity) { manager.AddEntity(entity); },
         "CMyManager::AddEntity( CMyEntity* myEntity )\n"
         "CMyArray::AddEntity() 1 10\n",
         ListingLine(1, 10)},
    };
}

TEST(Chain, AnAdditionPassesEveryLayerBelowWhereItEnters)
{
    for (const AdditionCase& c : AdditionCases()) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh entity, manager and controller, so the listing holds only that
        // case's entry.
        QuietEntities entities;
        CMyEntity& entity = entities.Make(1, 10);
        CMyManager manager(new CMyArray());
        CMyController controller(&manager);
        const std::string trace = CaptureStdout([&] { c.add(controller, manager, &entity); });
        // Printing at the controller writes the collection's listing, as the expected listings
        // show.
        const std::string listing = CaptureStdout([&] { controller.Print(); });
        EXPECT_EQ(trace, c.trace);
        EXPECT_EQ(listing, c.listing);
    }
}

TEST(Chain, RepeatedAdditionsByValueMakeDistinctEntities)
{
    CMyManager manager(new CMyArray());
    CMyController controller(&manager);
    const std::string adds = CaptureStdout([&] {
        controller.AddEntity(5, 50);
        controller.AddEntity(5, 50);
        controller.AddEntity(5, 50);
    });
    const std::string listing = CaptureStdout([&] { controller.Print(); });
    std::size_t constructed = 0;
    // The search resumes one character past each hit, counting every constructor trace for (5,
    // 5050)
    for (std::size_t at = adds.find("CMyEntity::CMyEntity(5, 50)\n"); at != std::string::npos;
         at = adds.find("CMyEntity::CMyEntity(5, 50)\n", at + 1)) {
        // Each match is one constructor trace for (5, 50).
        ++constructed;
    }
    // Three constructions for three identical additions show that each addition by value makes its
    // own entity.
    EXPECT_EQ(constructed, 3U);
    EXPECT_EQ(listing, ListingLine(5, 50) + ListingLine(5, 50) + ListingLine(5, 50));
}

TEST(Chain, EmptyChainPrintsNothing)
{
    CMyManager manager(new CMyArray());
    CMyController controller(&manager);
    EXPECT_EQ(CaptureStdout([&] { controller.Print(); }), "");
}

TEST(Chain, ControllerWithoutManagerReportsItAndDoesNothingElse)
{
    QuietEntities entities;
    CMyEntity& entity = entities.Make(1, 10);
    // Without a manager, each addition writes its own trace and then the missing-manager line. No
    // entity is constructed and Print writes nothing.
    CMyController controller(nullptr);
    const std::string byValue = CaptureStdout([&] { controller.AddEntity(5, 50); });
    const std::string byPointer = CaptureStdout([&] { controller.AddEntity(&entity); });
    const std::string printed = CaptureStdout([&] { controller.Print(); });
    EXPECT_EQ(byValue, "CMyController::AddEntity(5, 50)\nm_myManager == NULL\n");
    EXPECT_EQ(byPointer, "CMyController::AddEntity( CMyEntity * myEntity )\nm_myManager == NULL\n");
    EXPECT_EQ(printed, "");
}

}  // namespace
