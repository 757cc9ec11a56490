// Sparsity pattern of the state Jacobian and its column groups: a greedy
// colouring of the column intersection graph under several orderings, the
// best kept.
#pragma once

#include <vector>

namespace jacgroups {

// rows[j]: the rows (0-based, ascending) in which column j has a non-zero.
using Pattern = std::vector<std::vector<int>>;

// group[j] for every column; groups numbered 0.. without gaps.
std::vector<int> colourColumns(const Pattern& columns, int rowCount);
// Number of groups of a colouring.
int groupCount(const std::vector<int>& group);
// True when no two columns of a group share a row.
bool validColouring(const Pattern& columns, int rowCount, const std::vector<int>& group);

}  // namespace jacgroups
