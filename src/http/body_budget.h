#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace qw::http {

// The bytes of request bodies that may be buffered at once across every connection and stream.
// A body claims its expected size before it is read; a claim that does not fit waits, in arrival
// order, until earlier claims are given back, and meanwhile its connection reads nothing (the
// client's sending stalls). A claim larger than the whole budget is cut to the budget, so it waits
// for everything but is never refused. Safe to use from any thread.
class BodyBudget : public std::enable_shared_from_this<BodyBudget> {
 public:
  // A share of the budget, given back when destroyed (or reset).
  class Claim {
   public:
    Claim() = default;
    Claim(Claim&& other) noexcept;
    Claim& operator=(Claim&& other) noexcept;
    ~Claim();
    void reset();

   private:
    friend class BodyBudget;
    Claim(std::shared_ptr<BodyBudget> budget, std::uint64_t bytes) : budget_(std::move(budget)), bytes_(bytes) {}
    std::shared_ptr<BodyBudget> budget_;
    std::uint64_t bytes_ = 0;
  };

  // A claim waiting its turn; withdraw() ends the wait without a claim.
  struct Pending;

  // `capacity` 0 means no budget: every claim is granted at once.
  static std::shared_ptr<BodyBudget> create(std::uint64_t capacity);

  // Queues a claim of `bytes`, to be awaited on `executor`.
  std::shared_ptr<Pending> enqueue(boost::asio::any_io_executor executor, std::uint64_t bytes);
  // Completes once the claim is granted, or with none when it was withdrawn.
  static boost::asio::awaitable<std::optional<Claim>> wait(std::shared_ptr<Pending> pending);
  // Ends a wait that has not been granted yet; a granted claim is left to its holder.
  void withdraw(const std::shared_ptr<Pending>& pending);

  // enqueue and wait in one.
  boost::asio::awaitable<Claim> claim(std::uint64_t bytes);

  // The bytes currently claimed.
  std::uint64_t claimed() const;

 private:
  explicit BodyBudget(std::uint64_t capacity) : capacity_(capacity) {}
  void give_back(std::uint64_t bytes);
  // REQUIRES: mutex_ held.
  void grant_in_order();

  const std::uint64_t capacity_;
  mutable std::mutex mutex_;
  std::uint64_t claimed_ = 0;
  std::deque<std::shared_ptr<Pending>> queue_;
};

}  // namespace qw::http
