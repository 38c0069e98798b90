#pragma once

#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>

namespace qw::main {

// The life of the server after the logger is installed: .env, configuration, database, state,
// router, bind, serve until the stop signal, then the drain of the run tasks. Gives the one-line
// description of whatever ended the start or the stop.
boost::asio::awaitable<std::expected<void, std::string>> async_main();

}  // namespace qw::main
