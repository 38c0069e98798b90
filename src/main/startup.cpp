#include "main/startup.h"

boost::asio::awaitable<std::expected<void, std::string>> qw::main::async_main() {
  co_return std::expected<void, std::string>{};
}
