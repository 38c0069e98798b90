/*
 * Delivers recording answers to the inbox service of an io_context and compares the journal of
 * what happened to them. The tests call complete_arrived themselves instead of running the loop,
 * as wake here merely counts. An answer is passed by reference and ends up either completed or,
 * when the context is destroyed first, discarded.
 */
#include "db/answer_inbox.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <deque>
#include <stdexcept>
#include <string>

namespace qw::db {
namespace {

namespace asio = boost::asio;

// What happened to the answers of one test, in order.
struct Journal {
  // A completion adds the answer's name, a discard adds "~" and the name: "a~b" means that a
  // completed and b was discarded.
  std::string events;
  int wakes = 0;
};

class Recorded final : public AnswerInbox::Answer {
 public:
  Recorded(Journal& journal, char name, bool throws = false) : journal_(journal), name_(name), throws_(throws) {}
  void complete() override {
    // The name is noted before the throw, so a completion that fails still shows in the journal.
    journal_.events += name_;
    if (throws_) throw std::runtime_error("completion failed");
  }
  void discard() noexcept override {
    journal_.events += '~';
    journal_.events += name_;
  }
  void wake(AnswerInbox&) override { ++journal_.wakes; }

 private:
  Journal& journal_;
  char name_;
  bool throws_;
};

TEST(AnswerInbox, CompletesInArrivalOrderAndWakesOnlyWhenItWasEmpty) {
  asio::io_context io;
  auto& inbox = asio::use_service<AnswerInbox>(io);
  Journal journal;
  // A deque leaves its elements in place when it grows at the end; a vector could move answers
  // that the inbox still refers to.
  std::deque<Recorded> answers;
  for (char name : std::string("abc")) inbox.deliver(answers.emplace_back(journal, name));
  // The first delivery found the inbox empty and woke the loop; b and c joined an answer already
  // waiting.
  EXPECT_EQ(journal.wakes, 1);
  inbox.complete_arrived();
  EXPECT_EQ(journal.events, "abc");

  inbox.deliver(answers.emplace_back(journal, 'd'));
  EXPECT_EQ(journal.wakes, 2);
  inbox.complete_arrived();
  inbox.complete_arrived();  // a wake that finds nothing does nothing
  EXPECT_EQ(journal.events, "abcd");
}

TEST(AnswerInbox, AnswersAfterAThrowingCompletionWaitForTheNextRun) {
  asio::io_context io;
  auto& inbox = asio::use_service<AnswerInbox>(io);
  Journal journal;
  Recorded first(journal, 'a'), failing(journal, 'b', true), third(journal, 'c'), fourth(journal, 'd');
  inbox.deliver(first);
  inbox.deliver(failing);
  inbox.deliver(third);
  inbox.deliver(fourth);
  // The exception leaves complete_arrived after a and b have had their turn. Neither is completed
  // again by the next call, which takes up c and d.
  EXPECT_THROW(inbox.complete_arrived(), std::runtime_error);
  EXPECT_EQ(journal.events, "ab");
  EXPECT_EQ(journal.wakes, 2);  // the rest went back into an empty inbox
  inbox.complete_arrived();
  EXPECT_EQ(journal.events, "abcd");
}

TEST(AnswerInbox, AnswersTheLoopNeverReachedAreDiscardedWhenItShutsDown) {
  Journal journal;
  // Declared outside the block so that both outlive the io_context, whose destruction shuts the
  // inbox down and calls discard on the answer still waiting.
  Recorded early(journal, 'a'), late(journal, 'b');
  {
    asio::io_context io;
    auto& inbox = asio::use_service<AnswerInbox>(io);
    inbox.deliver(early);
    inbox.complete_arrived();
    inbox.deliver(late);
  }
  EXPECT_EQ(journal.events, "a~b");
}

}  // namespace
}  // namespace qw::db
