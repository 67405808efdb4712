// The server program from entry to exit: data folder, log, database and
// migrations, listener, serving until Ctrl+C, and a clean stop.
#pragma once

#include <utility>  // before Asio

#include <boost/asio/ip/tcp.hpp>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/route.h"
#include "platform/state.h"

namespace dremo {

// DREMO_DATA_DIR as given (empty: the working directory), else
// ProgramData/DremoVevud, else "data". A value that is not valid UTF-8
// counts as unset.
std::filesystem::path data_dir_from_env();

// A literal socket address: dotted IPv4 and a port, or a bracketed IPv6
// address and a port. Host names are refused.
std::optional<boost::asio::ip::tcp::endpoint> parse_bind(std::string_view text);

// How the address is shown: 127.0.0.1:8787, [::1]:8787.
std::string show_endpoint(const boost::asio::ip::tcp::endpoint& endpoint);

// Runs the whole program; gives the exit status.
int server_main(int argc, char** argv);

}  // namespace dremo
