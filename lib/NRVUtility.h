#pragma once
// Text helpers shared by the installation's programs.

#include <string>

// Replaces every line break of S by NewText: CR LF pairs first, then lone CRs, then lone LFs. With
// StripTrailingBreak, at most one line break at the very end is removed first.
std::string ReplaceLineBreaks(const std::string& S, const std::string& NewText,
                              bool StripTrailingBreak);

// S with every single quote replaced by NewText.
std::string ReplaceQuotes(const std::string& S, const std::string& NewText);
