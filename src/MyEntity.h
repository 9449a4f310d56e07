#pragma once

// One record passed down the chain: the index it is filed under and a number.
class CMyEntity {
public:
    CMyEntity(unsigned int index, int number);
    ~CMyEntity();

    // A plain record, so copies are allowed; a copy writes no construction trace of its own.
    CMyEntity(const CMyEntity&) = default;
    CMyEntity& operator=(const CMyEntity&) = default;
    CMyEntity(CMyEntity&&) = default;
    CMyEntity& operator=(CMyEntity&&) = default;

    unsigned int m_index = 0;
    int m_number = 0;
};
