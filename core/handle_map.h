// Objects of one kind under handles: each handle is an id from an increasing counter (never 0,
// never reused while the process runs), so a handle that was closed can never name a newer
// object. Objects are held as shared_ptr: a lookup hands out a reference of its own, and an
// object taken out of the map is destroyed by its last holder, never under the map's lock.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

template <class T>
class HandleMap {
  public:
    // Puts object under a new handle and returns the handle (> 0).
    long Add(std::shared_ptr<T> object) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const long handle = ++m_last;
        m_objects.emplace(handle, std::move(object));
        return handle;
    }

    // The object of handle, or null.
    std::shared_ptr<T> Find(long handle) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_objects.find(handle);
        return it == m_objects.end() ? nullptr : it->second;
    }

    // Takes the object of handle out of the map (null when absent); the caller holds the last
    // reference the map gave up.
    std::shared_ptr<T> Take(long handle) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_objects.find(handle);
        if (it == m_objects.end()) return nullptr;
        auto object = std::move(it->second);
        m_objects.erase(it);
        return object;
    }

    // Takes every object out, in handle order.
    std::vector<std::shared_ptr<T>> TakeAll() {
        std::map<long, std::shared_ptr<T>> all;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            all.swap(m_objects);
        }
        std::vector<std::shared_ptr<T>> out;
        out.reserve(all.size());
        for (auto& [handle, object] : all) out.push_back(std::move(object));
        return out;
    }

    // References to every object, in handle order (the map is unchanged).
    std::vector<std::shared_ptr<T>> Snapshot() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::shared_ptr<T>> out;
        out.reserve(m_objects.size());
        for (const auto& [handle, object] : m_objects) out.push_back(object);
        return out;
    }

    // The newest handle handed out (0 before the first Add): a larger one was never valid.
    long LastHandle() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_last;
    }

    size_t Size() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_objects.size();
    }

  private:
    mutable std::mutex m_mutex;
    std::map<long, std::shared_ptr<T>> m_objects;
    long m_last = 0;
};
