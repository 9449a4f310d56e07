#pragma once

class CMyArray;
class CMyEntity;

// Owns the collection and is the one place where entities are made from an index and a number.
class CMyManager {
public:
    explicit CMyManager(CMyArray* array);
    ~CMyManager();

    CMyManager(const CMyManager&) = delete;
    CMyManager& operator=(const CMyManager&) = delete;
    CMyManager(CMyManager&&) = delete;
    CMyManager& operator=(CMyManager&&) = delete;

    void AddEntity(unsigned int index, int number);
    void AddEntity(CMyEntity* myEntity);
    void Print();

private:
    CMyArray* m_myArray;  // owned: freed in the destructor
};
