#pragma once

#include "RedBlackMultimap.h"

#include <functional>

class CMyEntity;

// Files entity pointers by index and lists them; it owns none of the entities.
class CMyArray {
public:
    // The collection orders its keys by equality, not less-than (see m_myMap). Named once here
    // so that everything that stands beside the collection orders by the same predicate.
    // NOLINTNEXTLINE(modernize-use-transparent-functors): the predicate is over int keys
    using KeyPredicate = std::equal_to<int>;

    CMyArray() = default;
    ~CMyArray() = default;

    CMyArray(const CMyArray&) = delete;
    CMyArray& operator=(const CMyArray&) = delete;
    CMyArray(CMyArray&&) = delete;
    CMyArray& operator=(CMyArray&&) = delete;

    void AddEntity(CMyEntity* myEntity);
    void PrintEntity();

private:
    // Ordered by equality, not less-than, on purpose: an insert descends left only past an
    // equal key, so the listing is neither sorted nor grouped. That order is what the program
    // shows. A tree of our own, because a standard ordered container may assume a strict weak
    // ordering (a checking library stops the program); this one is defined for any predicate.
    RedBlackMultimap<int, CMyEntity*, KeyPredicate> m_myMap{};
    // An entry costs its node and its entity's 32-byte heap chunk; a standard node costs 64.
    static_assert(decltype(m_myMap)::kNodeBytes <= 40, "a tree node grew past 40 bytes");
};
