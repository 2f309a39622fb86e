#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// The log's copy of each line on stderr. A line logged on the thread of the application object,
// while that object exists, is held and goes out with the others in one write when the event loop
// is about to wait, and in any case before the held lines reach this many bytes, before a line
// from another thread or a message of Qt's own, at quitting, at exit, before a fork() and from a
// crash's signal handler. Any other line (no application object yet or any more, another thread)
// is written at once, after what is held; stderr gets every byte, in the order of the calls.
inline constexpr std::size_t kStderrBatchBytes = 64 * 1024;

// One line and its line feed, as stderr is to get them.
void writeLogLineToStderr(std::string_view lineAndFeed);

// Writes what is held now.
void flushLogStderr();

} // namespace platform
