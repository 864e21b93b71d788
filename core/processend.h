// The last step of a program's main(), once everything of its own has been
// closed and destroyed.
#pragma once

namespace korvale {

// Returns status for main() to return. On Windows it ends the process
// right here instead, with that status, after flushing the C streams.
int endProcess(int status);

} // namespace korvale
