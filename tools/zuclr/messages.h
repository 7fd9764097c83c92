// Words for the library's result codes, and the failure the program reports.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zuclr_cli {

// The reason in words for a result code of the library, with the code.
std::string ResultText(int32_t code);

// A failure of one command or one file: the whole one-line message.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

// A bad command line (exit status 2).
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace zuclr_cli
