#include "MyArray.h"

#include "MyEntity.h"

#include <cstdio>

void CMyArray::AddEntity(CMyEntity* myEntity)
{
    const int key = static_cast<int>(myEntity->m_index);
    std::printf("CMyArray::AddEntity() %d %d\n", key, myEntity->m_number);
    m_myMap.insert({key, myEntity});
}

void CMyArray::PrintEntity()
{
    for (const auto& entry : m_myMap) {
        // Read through the pointer, not the key: the entity's current values are listed.
        const CMyEntity* entity = entry.second;
        // "인덱스 : %d  번호 : %d\n" in CP949
        std::printf("\xC0\xCE\xB5\xA6\xBD\xBA : %d  \xB9\xF8\xC8\xA3 : %d\n",
                    static_cast<int>(entity->m_index), entity->m_number);
    }
}
