#include "MyManager.h"

#include "MyArray.h"
#include "MyEntity.h"

#include <cstdio>

namespace {

// Entities made here are never freed: they live until the process ends. The allocation has
// a function of its own so that leak checks can name exactly these objects.
CMyEntity* MakeLifelongEntity(unsigned int index, int number)
{
    return new CMyEntity(index, number);
}

}  // namespace

CMyManager::CMyManager(CMyArray* array) : m_myArray(array) {}

CMyManager::~CMyManager()
{
    delete m_myArray;
}

void CMyManager::AddEntity(unsigned int index, int number)
{
    std::printf("CMyManager::AddEntity(%d, %d)\n", static_cast<int>(index), number);
    m_myArray->AddEntity(MakeLifelongEntity(index, number));
}

void CMyManager::AddEntity(CMyEntity* myEntity)
{
    std::printf("CMyManager::AddEntity( CMyEntity* myEntity )\n");
    m_myArray->AddEntity(myEntity);
}

void CMyManager::Print()
{
    m_myArray->PrintEntity();
}
