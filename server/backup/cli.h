#pragma once
// The backup commands for the person at the server computer:
//   kavoru-server backups [--data-dir DIR]
//   kavoru-server restore NAME [--data-dir DIR]
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kavoru::server {

// Runs the command when args[0] names one, and returns its exit status; nullopt otherwise
// (then the arguments are the server's own). Messages go to `out` and `err`.
std::optional<int> run_backup_command(const std::vector<std::string>& args,
                                      const std::map<std::string, std::string>& env, std::FILE* out,
                                      std::FILE* err);

}  // namespace kavoru::server
