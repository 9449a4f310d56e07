#pragma once

#include "MyEntity.h"
#include "SystemHelpers.h"

#include <cstddef>
#include <deque>

// Entities whose construction and destruction traces are captured and dropped, so that they
// stay out of the test's report.
class QuietEntities {
public:
    QuietEntities() = default;
    ~QuietEntities()
    {
        try {
            CaptureStdout([this] { m_entities.clear(); });
        } catch (...) {  // NOLINT(bugprone-empty-catch): only the traces would be lost
        }
    }
    QuietEntities(const QuietEntities&) = delete;
    QuietEntities& operator=(const QuietEntities&) = delete;
    QuietEntities(QuietEntities&&) = delete;
    QuietEntities& operator=(QuietEntities&&) = delete;

    CMyEntity& Make(unsigned int index, int number)
    {
        CaptureStdout([&] { m_entities.emplace_back(index, number); });
        return m_entities.back();
    }

    CMyEntity& operator[](std::size_t i) { return m_entities.at(i); }

private:
    std::deque<CMyEntity> m_entities;
};
