#pragma once

#include "server/ServerConfig.h"

// The commands tevrin-server runs instead of serving, on the configured
// store: backup FILE, restore FILE, and the admin commands (block NUMBER,
// unblock NUMBER, remove-post ID, posts NUMBER), each of which, like a
// restore, adds a line to the audit log.
namespace ServerCommands {

// Runs config.command; the exit status (0 done, 1 failed, 2 misused).
// Reports go to standard output, errors to standard error.
int run(const ServerConfig& config);

}  // namespace ServerCommands
