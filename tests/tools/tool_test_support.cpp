#include "tool_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace {
int processId() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(::getpid());
#endif
}
}  // namespace

namespace ravurevare::tool::testing {

ToolRun run(std::vector<std::string> args, const ToolSetup& setup) {
    args.insert(args.begin(), "ravurevare");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int code = runTool(static_cast<int>(argv.size()), argv.data(), {out, err, false}, setup);
    return {code, out.str(), err.str()};
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);) result.push_back(line);
    return result;
}

std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    for (std::string field; std::getline(stream, field, separator);) fields.push_back(field);
    return fields;
}

std::string Csv::comment(const std::string& start) const {
    for (const auto& line : comments)
        if (line.rfind(start, 0) == 0) return line;
    return {};
}

Csv readCsv(const std::string& path) {
    Csv csv;
    for (const auto& line : lines(readFile(path))) {
        if (line.rfind('#', 0) == 0) {
            csv.comments.push_back(line);
            continue;
        }
        const auto fields = split(line, ',');
        if (csv.column.empty()) {
            for (std::size_t i = 0; i < fields.size(); ++i) csv.column[fields[i]] = i;
            continue;
        }
        std::vector<double> row;
        try {
            for (const auto& field : fields) row.push_back(std::stod(field));
        } catch (const std::exception&) {
            ADD_FAILURE() << "not a sample row: " << line;
            return csv;
        }
        if (row.size() != csv.column.size()) {
            ADD_FAILURE() << "row of " << row.size() << " fields: " << line;
            return csv;
        }
        csv.rows.push_back(std::move(row));
    }
    return csv;
}

std::string tempPath(const std::string& name) {
    // Named after the process: two checkouts' suites running at once share the temporary
    // directory, and one would read the file the other is writing.
    const std::string path = ::testing::TempDir() + "ravurevare_" + std::to_string(processId()) + "_" + name;
    std::filesystem::remove(path);
    return path;
}

}  // namespace ravurevare::tool::testing

namespace {

// Zeros kept by `ravurevare zero` go to the test process's own directory, never the user's: CTest
// runs tests in parallel, and one that stores a zero in the plate forgets the kept one. The
// directory goes with the process.
struct StateDirectory {
    StateDirectory() : path(::testing::TempDir() + "ravurevare_state_" + std::to_string(processId())) {
#ifdef _WIN32
        _putenv_s("RAVUREVARE_STATE_DIR", path.c_str());
#else
        setenv("RAVUREVARE_STATE_DIR", path.c_str(), 1);
#endif
    }
    ~StateDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};
const StateDirectory stateDirectory;
}  // namespace
