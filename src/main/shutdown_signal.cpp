/*
 * Turns the first SIGTERM or SIGINT into a cancelled shutdown token. The constructor registers
 * both signals and wait later consumes one; the installed flag carries the result of the first
 * step to the second.
 */
#include "main/shutdown_signal.h"

#include <csignal>
#include <cstdio>
#include <string>

#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace qw::main {
namespace {

void report_watcher_failure(const char* what, const boost::system::error_code& error) {
  std::string line = std::string(what) + ": " + error.message() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

struct ShutdownSignal::Impl {
  Impl(boost::asio::any_io_executor executor, app::ShutdownToken shutdown_token)
      : signals(std::move(executor)), token(std::move(shutdown_token)) {}

  boost::asio::signal_set signals;
  app::ShutdownToken token;
  bool installed = false;
};

ShutdownSignal::ShutdownSignal(boost::asio::any_io_executor executor, app::ShutdownToken token)
    : impl_(std::make_unique<Impl>(std::move(executor), std::move(token))) {
  boost::system::error_code error;
  impl_->signals.add(SIGTERM, error);
  if (error) {
    report_watcher_failure("无法安装 Ctrl+Break 信号处理器", error);
    return;
  }
  impl_->signals.add(SIGINT, error);
  if (error) {
    report_watcher_failure("无法接收 Ctrl+C 信号", error);
    return;
  }
  // Set only after both registrations succeeded; otherwise wait returns at once.
  impl_->installed = true;
}

// Defined here because unique_ptr needs the complete Impl to delete it.
ShutdownSignal::~ShutdownSignal() = default;

boost::asio::awaitable<void> ShutdownSignal::wait() {
  if (!impl_->installed) co_return;
  try {
    // A signal that came after the constructor but before this call is queued by the signal_set
    // and completes the wait at once.
    co_await impl_->signals.async_wait(boost::asio::use_awaitable);
  } catch (const boost::system::system_error& failure) {
    report_watcher_failure("无法接收 Ctrl+C 信号", failure.code());
    // A wait that fails, also by being aborted, ends without cancelling the token.
    co_return;
  }
  impl_->token.cancel();
  // Removing the last registration restores the default action of both signals.
  boost::system::error_code ignored;
  impl_->signals.clear(ignored);
}

}  // namespace qw::main
