// The orders frames and inputs can be listed in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sheet {

enum class SortOrder {
    Natural,  // runs of digits compare as numbers: walk_2 before walk_10
    Name,     // byte by byte
    None,     // as given
};

// natural, name or none.
bool ParseSortOrder(const std::string& text, SortOrder& out);

// A strict weak order that is also total: texts that differ never compare equal
// (walk_02 and walk_2 fall back to their bytes).
bool NaturalLess(std::string_view a, std::string_view b);

// Sorts texts in place; None keeps them as they are. Stable.
void SortTexts(std::vector<std::string>& texts, SortOrder order);

}  // namespace sheet
