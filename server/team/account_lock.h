// One in-process lock per sign-in account, so parallel attempts on one
// account read the failure count, check the secret and write the count one
// after another: they never get more guesses than attempts made in turn.
// Waiting for the lock holds no thread.
#pragma once

#include <utility>  // before Asio

#include <boost/asio/awaitable.hpp>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace dremo {

class AccountLocks {
 public:
  // Held until destroyed or released; then the next waiter of its key, in
  // arrival order, gets the lock.
  class Guard {
   public:
    Guard() = default;
    Guard(AccountLocks* owner, std::string key) : owner_(owner), key_(std::move(key)) {}
    Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), key_(std::move(other.key_)) {}
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    ~Guard() { release(); }
    void release();

   private:
    AccountLocks* owner_ = nullptr;
    std::string key_;
  };

  // Resumes the caller on its own executor once it holds `key`.
  boost::asio::awaitable<Guard> acquire(std::string key);

  // Keys held or waited for right now (entries are dropped when free).
  std::size_t size() const;

 private:
  struct Slot {
    bool held = false;
    std::deque<std::move_only_function<void()>> waiters;
  };
  void release(const std::string& key);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Slot> slots_;
};

// The process's locks for password sign-in, keyed by name_lock_key.
AccountLocks& password_sign_in_locks();

// The key of an account's lock by its user name: the name as the case-blind
// `username` column compares it (ASCII letters lower-cased).
std::string name_lock_key(std::string_view username);

}  // namespace dremo
