// A window program on Windows has no console of its own: started from one
// (a Command Prompt, PowerShell), it writes its --help, --version and its
// messages there, as a Linux program writes to the terminal it was started
// from. Output the caller sent elsewhere (a file, a pipe) stays there.
#pragma once

namespace korvale {

// Does nothing outside Windows, and where no console started the program.
void useParentConsole();

} // namespace korvale
