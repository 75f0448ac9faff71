#pragma once

#include <mutex>

// A copy of some settings that the GUI thread publishes and workers read at
// any time: each read returns the whole record as last published, so a
// worker never sees the live configuration record or a half-written copy.
template <typename T>
class PublishedValue {
public:
    T get() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_value;
    }
    void set(const T& value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_value = value;
    }

private:
    mutable std::mutex m_mutex;  // std::mutex: visible to ThreadSanitizer, unlike the uninstrumented QMutex
    T m_value{};
};
