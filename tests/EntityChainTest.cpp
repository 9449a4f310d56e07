#include "MyArray.h"
#include "MyController.h"
#include "MyEntity.h"
#include "MyManager.h"
#include "StdoutCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <deque>
#include <random>
#include <string>
#include <vector>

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
    std::string listing;
    CaptureStdout([&] {
        std::deque<CMyEntity> entities;
        CMyArray array;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            entities.emplace_back(keys[i], static_cast<int>(i));
            array.AddEntity(&entities.back());
        }
        listing = CaptureStdout([&] { array.PrintEntity(); });
    });
    return listing;
}

std::string ExpectedListing(const std::vector<unsigned int>& keys,
                            const std::vector<std::size_t>& listedPositions)
{
    std::string listing;
    for (const std::size_t position : listedPositions) {
        listing += ListingLine(static_cast<int>(keys[position]), static_cast<int>(position));
    }
    return listing;
}

TEST(Entity, TracesConstructionWithItsValuesAndDestruction)
{
    const std::string out = CaptureStdout([] {
        const CMyEntity entity(7, -70);
        EXPECT_EQ(entity.m_index, 7U);
        EXPECT_EQ(entity.m_number, -70);
    });
    EXPECT_EQ(out, "CMyEntity::CMyEntity(7, -70)\n~CMyEntity\n");
}

TEST(Entity, IndexAboveIntMaxIsWrittenAsSignedDecimal)
{
    std::string added;
    const std::string out = CaptureStdout([&] {
        CMyEntity entity(UINT_MAX, 1);
        CMyArray array;
        added = CaptureStdout([&] { array.AddEntity(&entity); });
        EXPECT_EQ(CaptureStdout([&] { array.PrintEntity(); }), ListingLine(-1, 1));
    });
    EXPECT_EQ(added, "CMyArray::AddEntity() -1 1\n");
    EXPECT_EQ(out, "CMyEntity::CMyEntity(-1, 1)\n~CMyEntity\n");
}

struct ListingCase {
    const char* name;
    std::vector<unsigned int> keys;
    std::vector<std::size_t> listedPositions;  // addition order of each listed entry
};

std::vector<ListingCase> ListingCases()
{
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
    };
}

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
    for (std::size_t i = 0; i < 100; ++i) {
        distinct.push_back(static_cast<unsigned int>(i));
        equal.push_back(42);
        forward.push_back(i);
        backward.insert(backward.begin(), i);
    }
    EXPECT_EQ(ListingAfterAdding(distinct), ExpectedListing(distinct, forward));
    EXPECT_EQ(ListingAfterAdding(equal), ExpectedListing(equal, backward));
}

// An independent red-black tree that files by the same descent, to check the listing order
// for arbitrary keys against the standard insertion fix-up.
class ReferenceTree {
public:
    void Insert(int key)
    {
        const std::size_t node = m_nodes.size();
        m_nodes.push_back({key, kNone, kNone, kNone, true});
        std::size_t parent = kNone;
        bool left = false;
        for (std::size_t at = m_root; at != kNone;) {
            parent = at;
            left = key == m_nodes[at].key;
            at = left ? m_nodes[at].left : m_nodes[at].right;
        }
        m_nodes[node].parent = parent;
        if (parent == kNone) {
            m_root = node;
        } else {
            (left ? m_nodes[parent].left : m_nodes[parent].right) = node;
        }
        Rebalance(node);
    }

    // Addition order of the entries, walked in order.
    [[nodiscard]] std::vector<std::size_t> InOrder() const
    {
        std::vector<std::size_t> order;
        Walk(m_root, order);
        return order;
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    struct Node {
        int key;
        std::size_t parent, left, right;
        bool red;
    };

    [[nodiscard]] bool IsRed(std::size_t n) const { return n != kNone && m_nodes[n].red; }

    std::size_t& Child(std::size_t n, bool left)
    {
        return left ? m_nodes[n].left : m_nodes[n].right;
    }

    // Lifts n's child on the other side of `toLeft` into n's place.
    void Rotate(std::size_t n, bool toLeft)
    {
        const std::size_t up = Child(n, !toLeft);
        Child(n, !toLeft) = Child(up, toLeft);
        if (Child(up, toLeft) != kNone) {
            m_nodes[Child(up, toLeft)].parent = n;
        }
        const std::size_t parent = m_nodes[n].parent;
        m_nodes[up].parent = parent;
        if (parent == kNone) {
            m_root = up;
        } else {
            Child(parent, m_nodes[parent].left == n) = up;
        }
        Child(up, toLeft) = n;
        m_nodes[n].parent = up;
    }

    void Rebalance(std::size_t x)
    {
        while (x != m_root && IsRed(m_nodes[x].parent)) {
            std::size_t parent = m_nodes[x].parent;
            const std::size_t grand = m_nodes[parent].parent;
            const bool parentIsLeft = m_nodes[grand].left == parent;
            const std::size_t uncle = Child(grand, !parentIsLeft);
            if (IsRed(uncle)) {
                m_nodes[parent].red = false;
                m_nodes[uncle].red = false;
                m_nodes[grand].red = true;
                x = grand;
                continue;
            }
            if (x == Child(parent, !parentIsLeft)) {
                x = parent;
                Rotate(x, parentIsLeft);
                parent = m_nodes[x].parent;
            }
            m_nodes[parent].red = false;
            m_nodes[grand].red = true;
            Rotate(grand, !parentIsLeft);
        }
        m_nodes[m_root].red = false;
    }

    void Walk(std::size_t n, std::vector<std::size_t>& order) const
    {
        if (n == kNone) {
            return;
        }
        Walk(m_nodes[n].left, order);
        order.push_back(n);
        Walk(m_nodes[n].right, order);
    }

    std::vector<Node> m_nodes;
    std::size_t m_root = kNone;
};

TEST(ArrayListing, MatchesAReferenceTreeForRandomKeys)
{
    std::mt19937 random(20261215);  // NOLINT(cert-msc32-c,cert-msc51-cpp): a repeatable run
    for (int round = 0; round < 300; ++round) {
        std::uniform_int_distribution<unsigned int> length(1, 64);
        std::uniform_int_distribution<unsigned int> key(0, 1U + static_cast<unsigned>(round % 8));
        std::vector<unsigned int> keys(length(random));
        ReferenceTree reference;
        for (unsigned int& k : keys) {
            k = key(random);
            reference.Insert(static_cast<int>(k));
        }
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(ListingAfterAdding(keys), ExpectedListing(keys, reference.InOrder()));
    }
}

TEST(ArrayListing, ReadsEachEntityThroughItsPointerAtListingTime)
{
    const std::string out = CaptureStdout([] {
        CMyEntity entity(1, 10);
        CMyArray array;
        array.AddEntity(&entity);
        array.AddEntity(&entity);
        array.AddEntity(&entity);
        entity.m_index = 4;
        entity.m_number = 99;
        EXPECT_EQ(CaptureStdout([&] { array.PrintEntity(); }),
                  ListingLine(4, 99) + ListingLine(4, 99) + ListingLine(4, 99));
    });
    EXPECT_NE(out.find("CMyArray::AddEntity() 1 10\n"), std::string::npos);
}

TEST(Chain, AdditionByValuePassesEveryLayerAndMakesAnEntity)
{
    CMyManager manager(new CMyArray());
    CMyController controller(&manager);
    EXPECT_EQ(CaptureStdout([&] { controller.AddEntity(5, 50); }),
              "CMyController::AddEntity(5, 50)\n"
              "CMyManager::AddEntity(5, 50)\n"
              "CMyEntity::CMyEntity(5, 50)\n"
              "CMyArray::AddEntity() 5 50\n");
    EXPECT_EQ(CaptureStdout([&] { controller.Print(); }), ListingLine(5, 50));
}

TEST(Chain, AdditionByPointerPassesEveryLayerAndMakesNoEntity)
{
    CaptureStdout([] {
        CMyEntity entity(1, 10);
        CMyManager manager(new CMyArray());
        CMyController controller(&manager);
        EXPECT_EQ(CaptureStdout([&] { controller.AddEntity(&entity); }),
                  "CMyController::AddEntity( CMyEntity * myEntity )\n"
                  "CMyManager::AddEntity( CMyEntity* myEntity )\n"
                  "CMyArray::AddEntity() 1 10\n");
        EXPECT_EQ(CaptureStdout([&] { controller.Print(); }), ListingLine(1, 10));
    });
}

TEST(Chain, ManagerAlonePassesBothAdditionsDown)
{
    CaptureStdout([] {
        CMyEntity entity(2, 20);
        CMyManager manager(new CMyArray());
        EXPECT_EQ(CaptureStdout([&] { manager.AddEntity(&entity); }),
                  "CMyManager::AddEntity( CMyEntity* myEntity )\n"
                  "CMyArray::AddEntity() 2 20\n");
        const std::string byValue = CaptureStdout([&] { manager.AddEntity(6, 60); });
        EXPECT_EQ(byValue, "CMyManager::AddEntity(6, 60)\n"
                           "CMyEntity::CMyEntity(6, 60)\n"
                           "CMyArray::AddEntity() 6 60\n");
        EXPECT_EQ(CaptureStdout([&] { manager.Print(); }), ListingLine(2, 20) + ListingLine(6, 60));
    });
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
    std::size_t constructed = 0;
    for (std::size_t at = adds.find("CMyEntity::CMyEntity(5, 50)\n"); at != std::string::npos;
         at = adds.find("CMyEntity::CMyEntity(5, 50)\n", at + 1)) {
        ++constructed;
    }
    EXPECT_EQ(constructed, 3U);
    EXPECT_EQ(CaptureStdout([&] { controller.Print(); }),
              ListingLine(5, 50) + ListingLine(5, 50) + ListingLine(5, 50));
}

TEST(Chain, EmptyChainPrintsNothing)
{
    CMyManager manager(new CMyArray());
    CMyController controller(&manager);
    EXPECT_EQ(CaptureStdout([&] { controller.Print(); }), "");
}

TEST(Chain, ControllerWithoutManagerReportsItAndDoesNothingElse)
{
    CMyController controller(nullptr);
    EXPECT_EQ(CaptureStdout([&] { controller.AddEntity(5, 50); }),
              "CMyController::AddEntity(5, 50)\nm_myManager == NULL\n");
    CaptureStdout([&] {
        CMyEntity entity(1, 10);
        EXPECT_EQ(CaptureStdout([&] { controller.AddEntity(&entity); }),
                  "CMyController::AddEntity( CMyEntity * myEntity )\nm_myManager == NULL\n");
    });
    EXPECT_EQ(CaptureStdout([&] { controller.Print(); }), "");
}

}  // namespace
