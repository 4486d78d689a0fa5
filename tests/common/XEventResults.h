// The "RESULT name value" lines that a test script driving windows with real X events prints
// (tests/common/dialog_x_events.sh), read by name.
#pragma once

#include <map>
#include <sstream>
#include <string>

namespace x_event_test
{
inline std::map<std::string, std::string> Results(const std::string& output)
{
    std::map<std::string, std::string> results;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("RESULT ", 0) == 0)
        {
            const size_t space = line.find(' ', 7);
            results[line.substr(7, space - 7)] = space == std::string::npos ? "" : line.substr(space + 1);
        }
    return results;
}
} // namespace x_event_test
