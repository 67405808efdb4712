#include "team/account_lock.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace dremo {

namespace asio = boost::asio;

AccountLocks::Guard& AccountLocks::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::exchange(other.owner_, nullptr);
    key_ = std::move(other.key_);
  }
  return *this;
}

void AccountLocks::Guard::release() {
  if (owner_ == nullptr) return;
  std::exchange(owner_, nullptr)->release(key_);
}

asio::awaitable<AccountLocks::Guard> AccountLocks::acquire(std::string key) {
  // The waiter resumes through its own executor, never inside the
  // releasing request's call stack.
  auto initiate = [this, &key](auto handler) {
    auto resume = [h = std::move(handler)]() mutable {
      auto ex = asio::get_associated_executor(h);
      asio::post(ex, std::move(h));
    };
    std::unique_lock lock(mutex_);
    Slot& slot = slots_[key];
    if (!slot.held) {
      slot.held = true;
      lock.unlock();
      resume();
      return;
    }
    slot.waiters.emplace_back(std::move(resume));
  };
  // Named rather than a temporary of the co_await expression: GCC 12
  // destroys such a class-type temporary twice.
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(initiate, asio::use_awaitable);
  co_return Guard(this, std::move(key));
}

void AccountLocks::release(const std::string& key) {
  std::move_only_function<void()> next;
  {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(key);
    if (it == slots_.end()) return;
    if (it->second.waiters.empty()) {
      slots_.erase(it);
      return;
    }
    // The lock passes straight to the next waiter: it stays held.
    next = std::move(it->second.waiters.front());
    it->second.waiters.pop_front();
  }
  next();
}

std::size_t AccountLocks::size() const {
  std::lock_guard lock(mutex_);
  return slots_.size();
}

std::string name_lock_key(std::string_view username) {
  std::string key = "name:";
  for (char ch : username) key.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
  return key;
}

AccountLocks& password_sign_in_locks() {
  static AccountLocks locks;
  return locks;
}

}  // namespace dremo
