#pragma once
// Rows of printable text aligned into columns for a terminal, by display width (a wide character takes two
// columns), two spaces between columns, no trailing spaces.

#include <string>
#include <vector>

// `rightAligned[c]` puts column c's text at its right edge (numbers); a missing entry means left. Rows shorter
// than the longest one are filled with empty cells.
std::string alignedColumns(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& rightAligned);
