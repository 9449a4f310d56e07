#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>

// An ordered multimap kept in a red-black tree, defined for any predicate that returns a bool.
//
// insert descends once from the root, going left exactly where pred(newKey, nodeKey) holds and
// right otherwise, and links the new node as a red leaf at the empty link it reaches. The
// standard fix-up then recolours, and rotates once or twice where the new node's uncle is black.
// Rotations move nodes but keep their in-order sequence, so the descent alone decides where an
// entry lists. Iteration is in order, from the leftmost node. The predicate is called nowhere
// else, so it need not be a strict weak ordering: with equality a new entry lands immediately
// before the last equal key its path meets, and so before every equal key on that path.
template <class Key, class Value, class Pred = std::less<Key>> class RedBlackMultimap {
public:
    using key_type = Key;
    using mapped_type = Value;
    using value_type = std::pair<const Key, Value>;
    using size_type = std::size_t;

private:
    struct Node {
        std::uintptr_t parentAndColour;  // the parent's address, with the lowest bit set if red
        Node* left;
        Node* right;
        value_type entry;
    };
    static constexpr std::uintptr_t kRed = 1;
    static_assert(alignof(Node) > kRed, "the colour bit must be free in a node's address");

    // A node on its own would cost a heap chunk of 48 bytes for its 40; in a block it costs 40.
    // Small enough that a short run's one block stays within a page or two.
    // Entries are only ever added, so slots fill in order and none is freed alone: every block
    // but the newest is full, and the destructor ends just the first m_usedInBlock slots of that
    // one. An erase would have to keep this true, or tell the destructor which slots hold nodes.
    static constexpr std::size_t kNodesPerBlock = 32;
    union Slot {
        Slot() {}   // NOLINT(modernize-use-equals-default): leaves the node unmade
        ~Slot() {}  // NOLINT(modernize-use-equals-default): the map ends the nodes it made
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        Slot(Slot&&) = delete;
        Slot& operator=(Slot&&) = delete;
        Node node;
    };
    struct Block {
        explicit Block(Block* older) : next(older) {}
        Block* next;
        std::array<Slot, kNodesPerBlock> slots;
    };

public:
    static constexpr std::size_t kNodeBytes = sizeof(Node);

    // Entries are only added and walked, so iteration is read-only.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = RedBlackMultimap::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = const value_type*;
        using reference = const value_type&;

        const_iterator() = default;

        reference operator*() const { return m_node->entry; }
        pointer operator->() const { return &m_node->entry; }

        // The in-order successor, climbing parent links: no stack, however deep the tree.
        const_iterator& operator++()
        {
            if (m_node->right != nullptr) {
                m_node = m_node->right;
                while (m_node->left != nullptr) {
                    m_node = m_node->left;
                }
                return *this;
            }
            const Node* child = m_node;
            m_node = Parent(m_node);
            while (m_node != nullptr && child == m_node->right) {
                child = m_node;
                m_node = Parent(m_node);
            }
            return *this;
        }

        const_iterator operator++(int)
        {
            const const_iterator before = *this;
            ++*this;
            return before;
        }

        friend bool operator==(const const_iterator& a, const const_iterator& b)
        {
            return a.m_node == b.m_node;
        }
        friend bool operator!=(const const_iterator& a, const const_iterator& b)
        {
            return !(a == b);
        }

    private:
        friend class RedBlackMultimap;
        explicit const_iterator(const Node* node) : m_node(node) {}

        const Node* m_node = nullptr;
    };
    using iterator = const_iterator;

    RedBlackMultimap() = default;
    explicit RedBlackMultimap(const Pred& pred) : m_pred(pred) {}

    // Ends the nodes and frees them block by block rather than down the tree, so there is no
    // recursion at all: a million entries cost the same stack as ten, as does walking them.
    ~RedBlackMultimap()
    {
        std::size_t made = m_usedInBlock;
        while (m_blocks != nullptr) {
            for (std::size_t i = 0; i < made; ++i) {
                // The first `made` slots hold nodes.
                // NOLINTNEXTLINE(*-constant-array-index,*-union-access)
                std::destroy_at(&m_blocks->slots[i].node);
            }
            const Block* spent = m_blocks;
            m_blocks = m_blocks->next;
            delete spent;
            made = kNodesPerBlock;
        }
    }

    RedBlackMultimap(const RedBlackMultimap&) = delete;
    RedBlackMultimap& operator=(const RedBlackMultimap&) = delete;
    RedBlackMultimap(RedBlackMultimap&&) = delete;
    RedBlackMultimap& operator=(RedBlackMultimap&&) = delete;

    // Always adds an entry. If the predicate, the allocation or a copy throws, the map is as it
    // was before the call.
    const_iterator insert(const value_type& entry)
    {
        // 1. Descend by the predicate.
        Node* parent = nullptr;
        bool toLeft = false;
        for (Node* at = m_root; at != nullptr; at = Child(at, toLeft)) {
            parent = at;
            toLeft = static_cast<bool>(m_pred(entry.first, at->entry.first));
        }

        // 2. Link a red leaf at the empty link reached.
        Node* node = NewNode(parent, entry);
        if (parent == nullptr) {
            m_root = node;
            m_leftmost = node;
        } else {
            Child(parent, toLeft) = node;
            if (toLeft && parent == m_leftmost) {
                m_leftmost = node;
            }
        }
        ++m_size;

        // 3. Restore the colour rules; the order is settled.
        Rebalance(node);
        return const_iterator(node);
    }

    [[nodiscard]] const_iterator begin() const { return const_iterator(m_leftmost); }
    [[nodiscard]] const_iterator end() const { return const_iterator(); }
    [[nodiscard]] size_type size() const { return m_size; }
    [[nodiscard]] bool empty() const { return m_size == 0; }

private:
    // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr): the
    // colour shares the parent's word; an address turned into an integer and back is unchanged.
    static Node* Parent(const Node* node)
    {
        return reinterpret_cast<Node*>(node->parentAndColour & ~kRed);
    }

    static void SetParent(Node* node, const Node* parent)
    {
        node->parentAndColour =
            reinterpret_cast<std::uintptr_t>(parent) | (node->parentAndColour & kRed);
    }
    // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)

    static bool IsRed(const Node* node)
    {
        return node != nullptr && (node->parentAndColour & kRed) != 0;
    }

    static void SetRed(Node* node, bool red)
    {
        node->parentAndColour = (node->parentAndColour & ~kRed) | (red ? kRed : 0);
    }

    static Node*& Child(Node* node, bool left) { return left ? node->left : node->right; }

    // A red leaf under `parent`, not yet linked from it.
    Node* NewNode(Node* parent, const value_type& entry)
    {
        if (m_blocks == nullptr || m_usedInBlock == kNodesPerBlock) {
            m_blocks = new Block(m_blocks);
            m_usedInBlock = 0;
        }
        // Plain indexing: the bound is the test above, and a checked one would bring a whole
        // exception type into every program that uses the map.
        // NOLINTBEGIN(*-constant-array-index,*-union-access): the next free slot becomes a node
        Slot& slot = m_blocks->slots[m_usedInBlock];
        Node* node = ::new (&slot.node) Node{0, nullptr, nullptr, entry};
        // NOLINTEND(*-constant-array-index,*-union-access)
        ++m_usedInBlock;
        SetParent(node, parent);
        SetRed(node, true);
        return node;
    }

    // Lifts the child of `node` on the side opposite `toLeft` into its place; `node` goes down
    // on the `toLeft` side. The in-order sequence does not change.
    void Rotate(Node* node, bool toLeft)
    {
        Node* lifted = Child(node, !toLeft);
        Node* moved = Child(lifted, toLeft);
        Child(node, !toLeft) = moved;
        if (moved != nullptr) {
            SetParent(moved, node);
        }
        Node* parent = Parent(node);
        SetParent(lifted, parent);
        if (parent == nullptr) {
            m_root = lifted;
        } else {
            Child(parent, parent->left == node) = lifted;
        }
        Child(lifted, toLeft) = node;
        SetParent(node, lifted);
    }

    // The mirror cases are one case with the side as a flag.
    void Rebalance(Node* node)
    {
        while (node != m_root && IsRed(Parent(node))) {
            Node* parent = Parent(node);
            Node* grand = Parent(parent);  // a red node is never the root
            const bool parentIsLeft = grand->left == parent;
            Node* uncle = Child(grand, !parentIsLeft);
            if (IsRed(uncle)) {
                SetRed(parent, false);
                SetRed(uncle, false);
                SetRed(grand, true);
                node = grand;
                continue;
            }
            if (node == Child(parent, !parentIsLeft)) {
                // Inner grandchild: turn it outward first.
                node = parent;
                Rotate(node, parentIsLeft);
                parent = Parent(node);
            }
            SetRed(parent, false);
            SetRed(grand, true);
            Rotate(grand, !parentIsLeft);
        }
        SetRed(m_root, false);
    }

    // The tests read the nodes through this to check the colour rules; nothing else does.
    friend struct RedBlackMultimapTestView;

    Node* m_root = nullptr;
    Node* m_leftmost = nullptr;  // where iteration starts
    Block* m_blocks = nullptr;   // owned: newest first, each linked to the one before
    std::size_t m_usedInBlock = 0;
    std::size_t m_size = 0;
    Pred m_pred{};
};
