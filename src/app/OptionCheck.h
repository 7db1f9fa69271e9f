// The options tarnfetch knows, and a warning for every word of its command
// line that is none of them (the program ignores those and goes on).
#pragma once

#include <string>
#include <vector>

class cCmdLine;

// One line per word that is no known option, e.g. for "--frobnicate" or for
// "--config PATH", whose value should have followed "=".
std::vector<std::string> UnknownOptionWarnings(const cCmdLine& options,
                                               const std::string& commandLine);
