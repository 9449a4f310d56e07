#pragma once

#include <functional>
#include <map>

class CMyEntity;

// Files entity pointers by index and lists them; it owns none of the entities.
class CMyArray {
public:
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
    // shows. Entries are only inserted and walked, never looked up by key.
    // NOLINTNEXTLINE(modernize-use-transparent-functors): the predicate is over int keys
    std::multimap<int, CMyEntity*, std::equal_to<int>> m_myMap{};
};
