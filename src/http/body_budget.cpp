/*
 * Shares a fixed number of bytes among waiting claims, first come, first served. enqueue adds a
 * Pending to the queue, grant_in_order books its bytes and signals its channel, and wait turns
 * that signal into a Claim that returns the bytes when reset or destroyed. The queue, the claimed
 * total and the granted flags change only under the budget's mutex, and whatever may let the head
 * proceed runs grant_in_order again.
 */
#include "http/body_budget.h"

#include <algorithm>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qw::http {

namespace asio = boost::asio;
using boost::system::error_code;

struct BodyBudget::Pending {
  // The channel buffers one outcome, so a grant made inside enqueue, before anyone awaits the
  // claim, is kept for the later wait.
  Pending(asio::any_io_executor executor, std::shared_ptr<BodyBudget> owner, std::uint64_t wanted)
      : budget(std::move(owner)), bytes(wanted), ready(executor, 1) {}
  std::shared_ptr<BodyBudget> budget;
  std::uint64_t bytes;
  bool granted = false;  // guarded by the budget's mutex
  // Carries the outcome: success once granted, operation_aborted when withdrawn.
  asio::experimental::concurrent_channel<void(error_code)> ready;
};

BodyBudget::Claim::Claim(Claim&& other) noexcept
    : budget_(std::move(other.budget_)), bytes_(std::exchange(other.bytes_, 0)) {}

BodyBudget::Claim& BodyBudget::Claim::operator=(Claim&& other) noexcept {
  if (this != &other) {
    // The share held so far goes back first. Without the self check, a self-move would give up the
    // claim's own bytes.
    reset();
    budget_ = std::move(other.budget_);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

BodyBudget::Claim::~Claim() { reset(); }

void BodyBudget::Claim::reset() {
  if (budget_) budget_->give_back(bytes_);
  // Dropping the pointer makes a second reset, or the destructor after a reset, do nothing, so the
  // bytes are given back once.
  budget_.reset();
  bytes_ = 0;
}

std::shared_ptr<BodyBudget> BodyBudget::create(std::uint64_t capacity) {
  return std::shared_ptr<BodyBudget>(new BodyBudget(capacity));
}

std::shared_ptr<BodyBudget::Pending> BodyBudget::enqueue(asio::any_io_executor executor, std::uint64_t bytes) {
  // With a capacity of 100, a claim of 250 becomes 100; uncut, it could never fit and would block
  // the queue for good. Without a budget the claim counts as 0 bytes.
  bytes = capacity_ == 0 ? 0 : std::min(bytes, capacity_);
  auto pending = std::make_shared<Pending>(std::move(executor), shared_from_this(), bytes);
  std::lock_guard lock(mutex_);
  queue_.push_back(pending);
  grant_in_order();
  return pending;
}

asio::awaitable<std::optional<BodyBudget::Claim>> BodyBudget::wait(std::shared_ptr<Pending> pending) {
  auto [ec] = co_await pending->ready.async_receive(asio::as_tuple(asio::use_awaitable));
  if (ec) co_return std::nullopt;
  co_return Claim(pending->budget, pending->bytes);
}

void BodyBudget::withdraw(const std::shared_ptr<Pending>& pending) {
  std::lock_guard lock(mutex_);
  // Checked under the mutex that grants are made under, so a claim is either granted or withdrawn,
  // not both.
  if (pending->granted) return;
  auto at = std::find(queue_.begin(), queue_.end(), pending);
  if (at == queue_.end()) return;
  queue_.erase(at);
  pending->ready.try_send(asio::error::operation_aborted);
  // The head of the queue may have been this one, holding back claims that fit.
  grant_in_order();
}

asio::awaitable<BodyBudget::Claim> BodyBudget::claim(std::uint64_t bytes) {
  auto pending = enqueue(co_await asio::this_coro::executor, bytes);
  auto granted = co_await wait(std::move(pending));
  co_return std::move(*granted);  // never withdrawn: only this coroutine knows the claim
}

std::uint64_t BodyBudget::claimed() const {
  std::lock_guard lock(mutex_);
  return claimed_;
}

void BodyBudget::give_back(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  claimed_ -= bytes;
  grant_in_order();
}

// Strictly in arrival order, so that a large claim is not passed over forever by small ones.
void BodyBudget::grant_in_order() {
  // With capacity 100 and 70 claimed, a queue of 50 and 10 stands still: 50 exceeds the 30 left,
  // and 10 waits behind it. Once 30 come back, 50 fits into 60 and then 10 into the last 10. The
  // subtraction cannot wrap, because a grant never exceeds what is left.
  while (!queue_.empty() && (capacity_ == 0 || queue_.front()->bytes <= capacity_ - claimed_)) {
    auto next = std::move(queue_.front());
    queue_.pop_front();
    claimed_ += next->bytes;
    next->granted = true;
    next->ready.try_send(error_code{});
  }
}

}  // namespace qw::http
