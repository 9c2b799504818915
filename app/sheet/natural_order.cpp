#include "app/sheet/natural_order.h"

#include <algorithm>

namespace sheet {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Compares the digit runs starting at a[i] and b[j] by value; moves i and j past them.
// A run of any length compares without overflow: leading zeros off, then the longer
// run is the larger number, then the digits.
int CompareNumbers(std::string_view a, size_t& i, std::string_view b, size_t& j) {
    while (i < a.size() && a[i] == '0' && i + 1 < a.size() && IsDigit(a[i + 1])) ++i;
    while (j < b.size() && b[j] == '0' && j + 1 < b.size() && IsDigit(b[j + 1])) ++j;
    size_t endA = i, endB = j;
    while (endA < a.size() && IsDigit(a[endA])) ++endA;
    while (endB < b.size() && IsDigit(b[endB])) ++endB;
    const size_t lengthA = endA - i, lengthB = endB - j;
    int order = lengthA < lengthB ? -1 : lengthA > lengthB ? 1 : a.substr(i, lengthA).compare(b.substr(j, lengthB));
    i = endA;
    j = endB;
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

}  // namespace

bool ParseSortOrder(const std::string& text, SortOrder& out) {
    if (text == "natural") out = SortOrder::Natural;
    else if (text == "name") out = SortOrder::Name;
    else if (text == "none") out = SortOrder::None;
    else return false;
    return true;
}

bool NaturalLess(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            if (const int order = CompareNumbers(a, i, b, j); order != 0) return order < 0;
            continue;
        }
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) return j < b.size();
    return a < b;  // equal as numbers (walk_02, walk_2): the bytes decide
}

void SortTexts(std::vector<std::string>& texts, SortOrder order) {
    if (order == SortOrder::Natural)
        std::stable_sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) {
            return NaturalLess(a, b);
        });
    else if (order == SortOrder::Name)
        std::stable_sort(texts.begin(), texts.end());
}

}  // namespace sheet
