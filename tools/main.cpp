/*
 * Runs the tool with standard output, standard error and whether stderr is a terminal.
 */
#include <iostream>

#include "terminal_progress.h"
#include "tool.h"

int main(int argc, char** argv) {
    using namespace ravurevare::tool;
    return runTool(argc, argv, {std::cout, std::cerr, isTerminal(stderr)});
}
