#pragma once

class CMyEntity;
class CMyManager;

// The layer the run talks to; forwards every request to its manager.
class CMyController {
public:
    explicit CMyController(CMyManager* manager);

    void AddEntity(unsigned int index, int number);
    void AddEntity(CMyEntity* myEntity);
    void Print();

private:
    CMyManager* m_myManager;  // not owned
};
