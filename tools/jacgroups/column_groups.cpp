/*
 * Splits matrix columns into groups in which no two columns have a non-zero in the same row. The
 * row conflicts become an adjacency list, a first-fit colouring runs over it in four column
 * orders, and the result with the fewest groups is returned. The validity check works from the
 * pattern itself, not from the adjacency list.
 */
#include "column_groups.h"

#include <algorithm>
#include <numeric>

namespace jacgroups {

namespace {

// Columns sharing a row with column j (j itself excluded), from the rows.
std::vector<std::vector<int>> neighbours(const Pattern& columns, int rowCount) {
  const int n = (int)columns.size();
  std::vector<std::vector<int>> byRow(rowCount);
  for (int j = 0; j < n; ++j)
    for (int r : columns[j]) byRow[r].push_back(j);
  std::vector<std::vector<int>> adj(n);
  // Holds the last j that met each column, so it needs no clearing between columns; stamping j
  // first keeps it out of its own list.
  std::vector<int> seen(n, -1);
  for (int j = 0; j < n; ++j) {
    seen[j] = j;
    for (int r : columns[j])
      for (int k : byRow[r])
        if (seen[k] != j) {
          seen[k] = j;
          adj[j].push_back(k);
        }
  }
  return adj;
}

std::vector<int> greedy(const std::vector<std::vector<int>>& adj, const std::vector<int>& order) {
  const int n = (int)adj.size();
  // mark[g] == j means a neighbour of j holds group g. With at most n - 1 neighbours, the search
  // below stays inside mark.
  std::vector<int> group(n, -1), mark(n + 1, -1);
  for (int j : order) {
    for (int k : adj[j])
      if (group[k] >= 0) mark[group[k]] = j;
    // Neighbours in groups 0, 1 and 3 give g = 2.
    int g = 0;
    while (mark[g] == j) ++g;
    group[j] = g;
  }
  return group;
}

// Smallest-last ordering: repeatedly remove a column of least remaining
// degree; colour in reverse removal order.
std::vector<int> smallestLast(const std::vector<std::vector<int>>& adj) {
  const int n = (int)adj.size();
  std::vector<int> degree(n), removed(n, 0), order;
  for (int j = 0; j < n; ++j) degree[j] = (int)adj[j].size();
  for (int step = 0; step < n; ++step) {
    int best = -1;
    for (int j = 0; j < n; ++j)
      if (!removed[j] && (best < 0 || degree[j] < degree[best])) best = j;
    removed[best] = 1;
    order.push_back(best);
    for (int k : adj[best])
      if (!removed[k]) --degree[k];
  }
  std::reverse(order.begin(), order.end());
  return order;
}

// Incidence-degree ordering: next the column with most already ordered
// neighbours.
std::vector<int> incidenceDegree(const std::vector<std::vector<int>>& adj) {
  const int n = (int)adj.size();
  std::vector<int> incidence(n, 0), done(n, 0), order;
  for (int step = 0; step < n; ++step) {
    int best = -1;
    for (int j = 0; j < n; ++j)
      if (!done[j] && (best < 0 || incidence[j] > incidence[best] ||
                       (incidence[j] == incidence[best] && adj[j].size() > adj[best].size())))
        best = j;
    done[best] = 1;
    order.push_back(best);
    // Columns already ordered are counted up too, without effect, since done excludes them.
    for (int k : adj[best]) ++incidence[k];
  }
  return order;
}

}  // namespace

int groupCount(const std::vector<int>& group) {
  int g = 0;
  // Ungrouped columns (-1) add nothing; an empty vector gives 0.
  for (int v : group) g = std::max(g, v + 1);
  return g;
}

std::vector<int> colourColumns(const Pattern& columns, int rowCount) {
  const auto adj = neighbours(columns, rowCount);
  const int n = (int)adj.size();
  std::vector<int> natural(n);
  std::iota(natural.begin(), natural.end(), 0);
  std::vector<int> largest = natural;
  // Stable, so columns of equal degree stay in index order.
  std::stable_sort(largest.begin(), largest.end(), [&](int a, int b) { return adj[a].size() > adj[b].size(); });
  std::vector<int> best;
  for (const auto& order : {largest, smallestLast(adj), incidenceDegree(adj), natural}) {
    std::vector<int> g = greedy(adj, order);
    // On a tie the earlier ordering wins.
    if (best.empty() || groupCount(g) < groupCount(best)) best = g;
  }
  return best;
}

bool validColouring(const Pattern& columns, int rowCount, const std::vector<int>& group) {
  std::vector<std::vector<int>> owner(groupCount(group), std::vector<int>(rowCount, -1));
  for (int j = 0; j < (int)columns.size(); ++j) {
    // Must precede the indexing of owner below.
    if (group[j] < 0) return false;
    for (int r : columns[j]) {
      // A row listed twice in one column also fails here.
      if (owner[group[j]][r] >= 0) return false;
      owner[group[j]][r] = j;
    }
  }
  return true;
}

}  // namespace jacgroups
