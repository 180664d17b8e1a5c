#pragma once
// Texts meant for a person (help, the --check listing, the stored runs, progress) are written in
// the character set of the locale the program was started in, so that a terminal shows "è" as
// "è". What programs read (the error report, the CSV, the summary file) keeps the configured code
// page.

#include <string>
#include <string_view>

// Reads the locale's character set once (LC_CTYPE from the environment) and puts the program's
// own locale back to "C", so that nothing else the program does depends on it.
void detectTerminalCharset();

// The character set the texts for a person are written in. A plain ASCII locale (C, POSIX, as
// cron and systemd start programs) gets UTF-8: the journal and today's terminals read it, while
// ASCII would lose every accented letter.
const std::string& terminalCharset();
std::string terminalCharsetFor(std::string_view codeset);

// UTF-8 to the terminal's character set; a character it lacks becomes "?".
std::string forTerminal(std::string_view utf8);
