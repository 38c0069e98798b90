/*
 * Hands answers over through a lock-free stack: deliver pushes, complete_arrived takes the whole
 * list at once and reverses it into arrival order, and shutdown discards what is left.
 */
#include "db/answer_inbox.h"

namespace qw::db {

AnswerInbox::AnswerInbox(boost::asio::execution_context& context)
    : boost::asio::execution_context::service(context) {}

AnswerInbox::~AnswerInbox() { shutdown(); }

void AnswerInbox::deliver(Answer& answer) {
  Answer* newest = arrived_.load(std::memory_order_relaxed);
  do {
    // Set again on each try, because a failed exchange reloads `newest`. The release order
    // publishes the link to the thread that takes the list.
    answer.next_ = newest;
  } while (!arrived_.compare_exchange_weak(newest, &answer, std::memory_order_release,
                                           std::memory_order_relaxed));
  if (newest == nullptr) answer.wake(*this);
}

void AnswerInbox::complete_arrived() {
  Answer* taken = arrived_.exchange(nullptr, std::memory_order_acquire);
  Answer* oldest_first = nullptr;
  while (taken != nullptr) {
    Answer* next = taken->next_;
    taken->next_ = oldest_first;
    oldest_first = taken;
    taken = next;
  }
  struct Rest {
    AnswerInbox& inbox;
    Answer* first;
    ~Rest() {
      while (first != nullptr) {
        Answer* next = first->next_;
        inbox.deliver(*first);
        first = next;
      }
    }
  } rest{*this, oldest_first};
  while (rest.first != nullptr) {
    Answer* answer = rest.first;
    // Steps on before the call: complete() may end the answer's life, and if it throws, Rest must
    // redeliver only the later ones.
    rest.first = answer->next_;
    answer->complete();
  }
}

void AnswerInbox::shutdown() {
  Answer* answer = arrived_.exchange(nullptr, std::memory_order_acquire);
  while (answer != nullptr) {
    Answer* next = answer->next_;
    answer->discard();
    answer = next;
  }
}

}  // namespace qw::db
