#include "MyEntity.h"

#include <cstdio>

// The trace comes before the fields are stored, so it reports the arguments.
CMyEntity::CMyEntity(unsigned int index, int number)
{
    std::printf("CMyEntity::CMyEntity(%d, %d)\n", static_cast<int>(index), number);
    // NOLINTBEGIN(cppcoreguidelines-prefer-member-initializer): stored only after the trace
    m_index = index;
    m_number = number;
    // NOLINTEND(cppcoreguidelines-prefer-member-initializer)
}

CMyEntity::~CMyEntity()
{
    std::printf("~CMyEntity\n");
}
