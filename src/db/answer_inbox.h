#pragma once

#include <boost/asio/execution_context.hpp>

#include <atomic>

namespace qw::db {

// Finished work on its way back to the event loop that awaits it. A pool thread leaves each answer
// here; the answer that finds the inbox empty asks the loop, once, to complete what has arrived,
// and everything that arrives before the loop gets to it rides along. A busy loop so takes many
// answers for one wake-up, and the pool thread hands an answer over without allocating or
// touching the loop's own queue. One inbox per execution context, made on first use.
class AnswerInbox : public boost::asio::execution_context::service {
 public:
  // An answer waiting in the inbox. Exactly one of complete() or discard() is called on it, once.
  class Answer {
   public:
    // On the loop: gives the awaiting caller its result; the answer is done with itself after.
    virtual void complete() = 0;
    // The loop is shutting down with the answer undelivered.
    virtual void discard() noexcept = 0;
    // Has the loop call `inbox.complete_arrived()` (post it to the answer's own executor).
    virtual void wake(AnswerInbox& inbox) = 0;

   protected:
    Answer() = default;
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
    virtual ~Answer() = default;

   private:
    friend class AnswerInbox;
    Answer* next_ = nullptr;
  };

  static inline boost::asio::execution_context::id id;

  explicit AnswerInbox(boost::asio::execution_context& context);
  ~AnswerInbox() override;

  // Thread-safe; the answer must not be in an inbox already.
  void deliver(Answer& answer);

  // On the loop: completes, in arrival order, every answer that has arrived. An answer whose
  // completion throws has been completed; those after it go back to the inbox before the exception
  // passes on.
  void complete_arrived();

 private:
  void shutdown() override;

  // The arrived answers, newest first.
  std::atomic<Answer*> arrived_{nullptr};
};

}  // namespace qw::db
