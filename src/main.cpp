/*
 * Hands the arguments after the program name to run(), which never returns.
 */
#include <string>
#include <vector>

#include "lib/run.hpp"

int main(int argc, char** argv) { halvora::lib::run(std::vector<std::string>(argv + 1, argv + argc)); }
