#pragma once
// Locking helpers for the objects of this component that guard their state
// with a reader/writer lock and move it under that lock.
#include <shared_mutex>

namespace ostrel::fs::detail {

// Takes two locks without deadlock: lock one, try the other, else swap roles.
inline void lock_both(std::shared_mutex& a, std::shared_mutex& b) {
  for (;;) {
    a.lock();
    if (b.try_lock()) return;
    a.unlock();
    b.lock();
    if (a.try_lock()) return;
    b.unlock();
  }
}

// Runs take() with both locks held exclusively; the target's lock is released
// before the source's.
template <class Take>
void with_both_locked(std::shared_mutex& target, std::shared_mutex& source, Take&& take) {
  lock_both(target, source);
  take();
  target.unlock();
  source.unlock();
}

}  // namespace ostrel::fs::detail
