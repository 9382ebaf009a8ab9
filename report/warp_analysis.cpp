/*
 * A single pass over the warp lists records the faults of each sector and builds a graph of the
 * links that stay within the network. The later steps read that graph alone: one-way warps by
 * looking for each link's way back, reachability by walks over the graph and over its reversal,
 * groups by StrongGroups. Graph nodes count from 0 while the results count from 1, so a value
 * shifts down by one on its way in and up by one on its way out.
 */
#include "report/warp_analysis.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace kx {
namespace {

// Links by sector index 0..N-1, each list without repeats and in slot order.
using Graph = std::vector<std::vector<int>>;

// Comparing neighbours is enough: if an empty slot stands anywhere before a filled one, some empty
// slot stands directly before a filled one. {3, 0, 5, 0, 0, 0} is caught at index 2.
bool HasGap(const WarpList& list) {
  for (int slot = 1; slot < 6; ++slot) {
    if (list[slot - 1] == 0 && list[slot] != 0) return true;
  }
  return false;
}

bool HasRepeat(const WarpList& list) {
  for (int i = 0; i < 6; ++i) {
    for (int j = i + 1; j < 6; ++j) {
      if (list[i] != 0 && list[i] == list[j]) return true;
    }
  }
  return false;
}

Graph Reversed(const Graph& graph) {
  Graph reversed(graph.size());
  for (size_t from = 0; from < graph.size(); ++from) {
    for (const int to : graph[from]) reversed[to].push_back(static_cast<int>(from));
  }
  return reversed;
}

// Every node that can be reached from `start`, by a breadth-first walk.
std::vector<bool> ReachableFrom(const Graph& graph, int start) {
  std::vector<bool> seen(graph.size(), false);
  std::vector<int> queue{start};
  seen[start] = true;
  // Nothing is taken off the queue; `next` moves along it while it grows, so its size must be read
  // anew each round. Marking a node when it is queued, not when it is visited, keeps it from
  // entering twice.
  for (size_t next = 0; next < queue.size(); ++next) {
    for (const int to : graph[queue[next]]) {
      if (!seen[to]) {
        seen[to] = true;
        queue.push_back(to);
      }
    }
  }
  return seen;
}

// The nodes in the order in which a depth-first walk finishes them, with an explicit stack of
// (node, index of the next link to follow).
std::vector<int> FinishOrder(const Graph& graph) {
  std::vector<int> order;
  std::vector<bool> seen(graph.size(), false);
  std::vector<std::pair<int, size_t>> stack;
  for (size_t root = 0; root < graph.size(); ++root) {
    if (seen[root]) continue;
    seen[root] = true;
    stack.emplace_back(static_cast<int>(root), 0);
    while (!stack.empty()) {
      // These are references into the stack, and the emplace_back below may move its elements. So
      // `next` is advanced before the push, and neither name is used after it.
      auto& [node, next] = stack.back();
      if (next < graph[node].size()) {
        const int to = graph[node][next++];
        if (!seen[to]) {
          seen[to] = true;
          stack.emplace_back(to, 0);
        }
      } else {
        order.push_back(node);
        stack.pop_back();
      }
    }
  }
  return order;
}

// Strongly connected parts by Kosaraju's two walks. Returns the number of parts and the
// largest one, sorted; of parts of equal size the one with the lowest sector wins.
std::pair<int, std::vector<int>> StrongGroups(const Graph& graph) {
  const std::vector<int> order = FinishOrder(graph);
  const Graph reversed = Reversed(graph);
  std::vector<bool> seen(graph.size(), false);
  std::vector<int> largest;
  int count = 0;
  // The last node to finish lies in a part that no other unseen part leads into, so a walk along
  // reversed links from it stays within that part. With links 0 <-> 1 and 1 -> 2 the finish order
  // is 2, 1, 0: root 0 collects {0, 1}, then 2 stands alone, which makes two parts.
  for (auto root = order.rbegin(); root != order.rend(); ++root) {
    if (seen[*root]) continue;
    ++count;
    std::vector<int> group{*root};
    seen[*root] = true;
    for (size_t next = 0; next < group.size(); ++next) {
      for (const int to : reversed[group[next]]) {
        if (!seen[to]) {
          seen[to] = true;
          group.push_back(to);
        }
      }
    }
    std::sort(group.begin(), group.end());
    // The sort above makes front() the lowest sector, which the tie rule relies on. The first
    // group wins by size, so front() is not called on an empty `largest`.
    if (group.size() > largest.size() ||
        (group.size() == largest.size() && group.front() < largest.front())) {
      largest = std::move(group);
    }
  }
  return {count, largest};
}

std::vector<int> SectorsNotIn(const std::vector<bool>& set) {
  std::vector<int> sectors;
  for (size_t i = 0; i < set.size(); ++i) {
    if (!set[i]) sectors.push_back(static_cast<int>(i) + 1);
  }
  return sectors;
}

}  // namespace

WarpAnalysis AnalyseWarps(std::span<const WarpList> warps, int sector_count) {
  WarpAnalysis result;
  // A negative count is analysed as zero sectors, though the result still reports the number as
  // given.
  const int n = std::max(sector_count, 0);
  result.sector_count = sector_count;
  result.sectors_with_record = std::min<int>(n, static_cast<int>(warps.size()));
  Graph graph(n);
  for (int sector = 1; sector <= n; ++sector) {
    // A sector without a record stays a node with no links: others can lead to it, and it counts
    // as a group of its own.
    if (sector > result.sectors_with_record) {
      result.no_warp_out.push_back(sector);
      continue;
    }
    const WarpList& list = warps[sector - 1];
    bool any = false;
    for (int slot = 1; slot <= 6; ++slot) {
      const int16_t value = list[slot - 1];
      if (value == 0) continue;
      // Set before the range check, so a sector whose warps are all out of range is not listed as
      // having no warp out.
      any = true;
      ++result.warp_count;
      if (value < 0 || value > n) {
        result.out_of_range.push_back({sector, slot, value});
        continue;
      }
      // No `continue` here: the target lies within 1..N, so the warp is reported and still becomes
      // a link.
      if (value > result.sectors_with_record) {
        result.to_missing_record.push_back({sector, slot, value});
      }
      auto& links = graph[sector - 1];
      if (std::find(links.begin(), links.end(), value - 1) == links.end()) {
        links.push_back(value - 1);
      }
    }
    if (!any) result.no_warp_out.push_back(sector);
    if (HasGap(list)) result.gaps.push_back(sector);
    if (HasRepeat(list)) result.repeats.push_back(sector);
  }
  for (int from = 0; from < n; ++from) {
    for (const int to : graph[from]) {
      if (to == from) continue;
      const auto& back = graph[to];
      if (std::find(back.begin(), back.end(), from) != back.end()) continue;
      // The count rises for each one-way link, but only old values 0 to 9 add an entry: 19 links
      // give a count of 19 and a list of 10.
      if (result.one_way_count++ < kOneWayShown) {
        result.one_way_first.push_back({from + 1, to + 1});
      }
    }
  }
  // The walks below start at node 0, which an empty graph does not have.
  if (n == 0) return result;
  result.unreachable = SectorsNotIn(ReachableFrom(graph, 0));
  // On reversed links, the nodes reached from sector 1 are those that can reach it, so one walk
  // answers for all sectors.
  result.cannot_reach_first = SectorsNotIn(ReachableFrom(Reversed(graph), 0));
  std::tie(result.group_count, result.largest_group) = StrongGroups(graph);
  for (int& sector : result.largest_group) ++sector;
  return result;
}

}  // namespace kx
