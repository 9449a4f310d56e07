/*
 * Passes each request on to the manager it was given, writing a trace line first for each
 * addition; without a manager, an addition writes a notice and stops.
 */
#include "MyController.h"

#include "MyManager.h"

#include <cstdio>

CMyController::CMyController(CMyManager* manager) : m_myManager(manager) {}

void CMyController::AddEntity(unsigned int index, int number)
{
    // The trace comes before the null check, so a call with no manager still writes it.
    std::printf("CMyController::AddEntity(%d, %d)\n", static_cast<int>(index), number);
    if (m_myManager == nullptr) {
        std::printf("m_myManager == NULL\n");
        return;
    }
    m_myManager->AddEntity(index, number);
}

void CMyController::AddEntity(CMyEntity* myEntity)
{
    std::printf("CMyController::AddEntity( CMyEntity * myEntity )\n");
    if (m_myManager == nullptr) {
        std::printf("m_myManager == NULL\n");
        return;
    }
    // The caller's pointer is filed as it is; the other overload has the manager make a new entity
    // instead.
    m_myManager->AddEntity(myEntity);
}

// Without a manager there is nothing to list, so nothing is written.
void CMyController::Print()
{
    if (m_myManager == nullptr) {
        return;
    }
    m_myManager->Print();
}
