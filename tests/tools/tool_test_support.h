#pragma once
// Running the tool as a shell would, on simulated plates and the virtual clock, and reading what
// it wrote.

#include <map>
#include <string>
#include <vector>

#include "tool.h"

namespace ravurevare::tool::testing {

struct ToolRun {
    int exitCode;
    std::string out;
    std::string err;
};

ToolRun run(std::vector<std::string> args, const ToolSetup& setup = {true, nullptr, nullptr});

std::string readFile(const std::string& path);
std::vector<std::string> lines(const std::string& text);
std::vector<std::string> split(const std::string& line, char separator);

// A CSV recording: its comment lines and its sample rows by column name.
struct Csv {
    std::vector<std::string> comments;
    std::map<std::string, std::size_t> column;
    std::vector<std::vector<double>> rows;

    double at(std::size_t row, const std::string& name) const { return rows[row][column.at(name)]; }
    std::string comment(const std::string& start) const;  // the first comment line that starts so
};

// Fails the current test (and returns what it could read) when a line is neither a comment, the
// column names nor a whole sample row.
Csv readCsv(const std::string& path);

std::string tempPath(const std::string& name);

}  // namespace ravurevare::tool::testing
