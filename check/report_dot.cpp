// What the last run changed as a Graphviz graph: the changed sectors and the sectors their warps
// lead to, removed and added warps drawn apart, the black hole and the worm hole marked.
#include <map>
#include <set>

#include "check/check_report.h"
#include "format/cp437.h"
#include "report/warp_changes.h"

namespace kx {
namespace {

// `text` (code page 437) in UTF-8 as it may stand between the quotes of a DOT string.
std::string DotEscaped(std::string_view text) {
  std::string escaped;
  for (const char c : Cp437ToUtf8(text)) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string Node(int sector) { return std::string(1, 's').append(std::to_string(sector)); }

// The copy that holds the sector file as it was before the last run's first change that kxcheck
// can see: the holes rewrite the sector file before PermaWarps reads it.
const ChangeSection* BaseOf(const CheckReport& r) {
  const ControlRecord& c = r.control;
  if ((c.WormHoleOn || c.BlackHoleOn) && r.before_holes.present) return &r.before_holes;
  if (c.PermaWarpsOn && r.before_permawarps.present) return &r.before_permawarps;
  if (r.before_holes.present) return &r.before_holes;
  if (r.before_permawarps.present) return &r.before_permawarps;
  return nullptr;
}

class DotGraph {
 public:
  void Changed(int sector) { changed_.insert(sector); }
  void Edge(int from, int to, const char* style) {
    edges_ += "  " + Node(from) + " -> " + Node(to) + " [" + style + "];\n";
    Touch(from);
    Touch(to);
  }
  void Mark(int sector, std::string label, std::string style) {
    marks_[sector] = {std::move(label), std::move(style)};
    Touch(sector);
  }
  // `title`: lines of code page 437 text.
  std::string Text(const std::vector<std::string>& title, int sector_count) const {
    std::string text = "digraph universe_changes {\n  label=\"";
    for (size_t i = 0; i < title.size(); ++i) text += (i == 0 ? "" : "\\n") + DotEscaped(title[i]);
    text += "\";\n  labelloc=t;\n";
    text += "  node [shape=circle, style=filled, fillcolor=white, fontsize=10];\n";
    text += "  edge [arrowsize=0.6];\n";
    for (const int sector : nodes_) {
      std::string label = std::to_string(sector);
      std::string style;
      if (sector < 1 || sector > sector_count) {
        label += "\\noutside";
        style = ", shape=box, fillcolor=\"#ffd0d0\"";
      }
      if (changed_.count(sector) != 0) style += ", fillcolor=\"#fff2a8\", penwidth=2";
      if (const auto mark = marks_.find(sector); mark != marks_.end()) {
        label += "\\n" + mark->second.first;
        style += ", " + mark->second.second;
      }
      text += "  " + Node(sector) + " [label=\"" + label + "\"" + style + "];\n";
    }
    return text + edges_ + "}\n";
  }

 private:
  void Touch(int sector) { nodes_.insert(sector); }

  std::set<int> nodes_;
  std::set<int> changed_;
  std::map<int, std::pair<std::string, std::string>> marks_;
  std::string edges_;
};

constexpr char kKept[] = "color=gray60";
constexpr char kRemoved[] = "color=red, style=dashed";
constexpr char kAdded[] = "color=darkgreen, penwidth=2";

}  // namespace

std::string RenderDot(const CheckReport& r) {
  DotGraph graph;
  const ChangeSection* base = BaseOf(r);
  std::string title = "What the last run changed in " + r.sector_file_name;
  if (base) {
    title += ", against " + base->file_name + ": " + std::to_string(base->changes.size()) +
             " sectors changed";
    for (const SectorChange& change : base->changes) {
      graph.Changed(change.sector);
      const WarpDelta delta = DeltaOf(change);
      for (const int to : delta.kept) graph.Edge(change.sector, to, kKept);
      for (const int to : delta.removed) graph.Edge(change.sector, to, kRemoved);
      for (const int to : delta.added) graph.Edge(change.sector, to, kAdded);
      if (delta.kept.empty() && delta.removed.empty() && delta.added.empty()) {
        graph.Mark(change.sector, "no warps", "shape=box");
      }
    }
  } else {
    title += ": no earlier copy to compare with";
  }
  std::vector<std::string> lines = {
      title, "added warps green, removed warps red and dashed, kept warps grey"};
  const int records = static_cast<int>(r.records.size());
  // A hole outside the sector file has no node to mark: the title names it.
  const auto mark = [&](int sector, const char* name, const char* style) {
    if (sector >= 1 && sector <= records) {
      graph.Mark(sector, name, style);
    } else {
      lines.push_back(std::string(name) + ": sector " + std::to_string(sector) +
                      ", outside the universe");
    }
  };
  mark(r.worm_hole.sector, "worm hole", "shape=doubleoctagon, fillcolor=\"#c8b4ff\"");
  const BlackHoleView& b = r.black_hole;
  if (b.data && b.data->values_read >= 1) {
    mark(b.data->values[0], "black hole", "shape=doublecircle, fillcolor=black, fontcolor=white");
  }
  return graph.Text(lines, r.warps.sector_count);
}

}  // namespace kx
