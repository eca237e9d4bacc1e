#pragma once

#include <QString>

// The operator's record of what was done to the store by hand: one line
// per command, appended to a file readable by its owner only.
namespace AuditLog {

// Appends "TIME user=WHO WHAT" (UTC, the login that ran it and, under sudo,
// who called sudo); control characters in `what` become spaces. False with
// a message when the line cannot be written.
bool append(const QString& path, const QString& what, QString* error);

}  // namespace AuditLog
