// The layers of src/ as the build promises them: every folder includes only from the folders
// src/layers.txt lets it use.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Table = std::map<std::string, std::set<std::string>>;

Table read_table(const fs::path& file) {
  Table table;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    auto& allowed = table[line.substr(0, colon)];
    std::istringstream rest(line.substr(colon + 1));
    for (std::string folder; rest >> folder;) allowed.insert(folder);
  }
  return table;
}

// The folder named by an include line such as `#include "data/catalog.h"`, or "" for any other.
std::string included_folder(const std::string& line) {
  std::size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line.compare(at, 8, "#include") != 0) return {};
  const auto open = line.find('"', at);
  if (open == std::string::npos) return {};
  const auto slash = line.find('/', open);
  const auto close = line.find('"', open + 1);
  if (slash == std::string::npos || close == std::string::npos || slash > close) return {};
  return line.substr(open + 1, slash - open - 1);
}

struct Violation {
  std::string file;
  int line;
  std::string target;
};

std::vector<Violation> violations(const fs::path& src, const Table& table) {
  std::vector<Violation> found;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension();
    if (ext != ".h" && ext != ".cpp" && ext != ".mm") continue;
    const fs::path rel = fs::relative(entry.path(), src);
    if (rel.begin() == rel.end() || std::next(rel.begin()) == rel.end()) continue;  // main.cpp
    const std::string folder = rel.begin()->string();
    const auto allowed = table.find(folder);
    std::ifstream in(entry.path());
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      const std::string target = included_folder(line);
      if (target.empty() || target == folder || !fs::is_directory(src / target)) continue;
      if (allowed == table.end() || !allowed->second.count(target))
        found.push_back({rel.generic_string(), number, target});
    }
  }
  return found;
}

TEST(Layers, EveryFolderIncludesOnlyFromTheFoldersItsLayerMayUse) {
  const fs::path src = fs::path(PELLWYN_SOURCE_DIR) / "src";
  const Table table = read_table(src / "layers.txt");
  ASSERT_FALSE(table.empty()) << "src/layers.txt is missing or empty";
  for (const auto& entry : fs::directory_iterator(src)) {
    if (!entry.is_directory()) continue;
    EXPECT_TRUE(table.count(entry.path().filename().string()))
        << entry.path().filename() << " has no row in src/layers.txt";
  }
  for (const auto& v : violations(src, table))
    ADD_FAILURE() << v.file << ":" << v.line << " includes from " << v.target
                  << "/, which its layer may not use (src/layers.txt)";
}

TEST(Layers, AnIncludeOutsideTheTableIsCaught) {
  const fs::path dir = fs::temp_directory_path() / "pellwyn-layers-test";
  fs::remove_all(dir);
  fs::create_directories(dir / "core");
  fs::create_directories(dir / "ui");
  std::ofstream(dir / "core" / "a.h") << "#include \"ui/b.h\"\n#include <vector>\n";
  std::ofstream(dir / "ui" / "b.h") << "  #include \"core/a.h\"\n#include \"ui/c.h\"\n";
  const Table table = {{"core", {}}, {"ui", {"core"}}};
  const auto found = violations(dir, table);
  fs::remove_all(dir);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].file, "core/a.h");
  EXPECT_EQ(found[0].line, 1);
  EXPECT_EQ(found[0].target, "ui");
}

}  // namespace
