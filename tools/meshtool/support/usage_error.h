// The error of a command given bad arguments: the dispatcher reports it in one line with exit code 2.
#pragma once

#include <stdexcept>

namespace meshtool {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace meshtool
