#include "main/shutdown_signal.h"

#include <csignal>
#include <cstdio>
#include <string>

#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace qw::main {
namespace {

void report_watcher_failure(const char* what, const boost::system::error_code& error) {
  std::string line = std::string(what) + ": " + error.message() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

boost::asio::awaitable<void> shutdown_signal(app::ShutdownToken token) {
  auto executor = co_await boost::asio::this_coro::executor;
  boost::asio::signal_set signals(executor);
  boost::system::error_code error;
  signals.add(SIGTERM, error);
  if (error) {
    report_watcher_failure("无法安装 Ctrl+Break 信号处理器", error);
    co_return;
  }
  signals.add(SIGINT, error);
  if (error) {
    report_watcher_failure("无法接收 Ctrl+C 信号", error);
    co_return;
  }
  try {
    co_await signals.async_wait(boost::asio::use_awaitable);
  } catch (const boost::system::system_error& failure) {
    report_watcher_failure("无法接收 Ctrl+C 信号", failure.code());
    co_return;
  }
  token.cancel();
  // Removing the last registration restores the default action for both signals.
  signals.clear(error);
}

}  // namespace qw::main
