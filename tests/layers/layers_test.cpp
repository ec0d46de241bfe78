// The layers of src/ as the build promises them: every folder includes only from the folders
// src/layers.txt lets it use, and only src/platform/ knows which operating system it runs on.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Table = std::map<std::string, std::set<std::string>>;

// Reads rows such as "ui: core data", which becomes "ui" with the set {core, data}. Blank lines,
// lines starting with '#' and lines without a colon are skipped, and a file that cannot be opened
// gives an empty table.
Table read_table(const fs::path& file) {
  Table table;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Looking the folder up creates its entry, so a row with nothing after the colon still counts
    // as a known folder that may use no other. Two rows for one folder are merged.
    auto& allowed = table[line.substr(0, colon)];
    std::istringstream rest(line.substr(colon + 1));
    for (std::string folder; rest >> folder;) allowed.insert(folder);
  }
  return table;
}

// The folder named by an include line such as `#include "data/catalog.h"`, or "" for any other.
std::string included_folder(const std::string& line) {
  // For `  #include "data/catalog.h"` the directive is at 2, the quote at 11 and the slash at 16,
  // so the four characters from 12 are returned: "data".
  std::size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line.compare(at, 8, "#include") != 0) return {};
  const auto open = line.find('"', at);
  if (open == std::string::npos) return {};
  const auto slash = line.find('/', open);
  const auto close = line.find('"', open + 1);
  // A slash past the closing quote belongs to something else, such as a trailing comment after
  // "a.h", so that line names no folder.
  if (slash == std::string::npos || close == std::string::npos || slash > close) return {};
  return line.substr(open + 1, slash - open - 1);
}

// One forbidden include: the including file relative to src/ with forward slashes, its line
// counted from 1, and the folder it reached for.
struct Violation {
  std::string file;
  int line;
  std::string target;
};

// Walks the whole tree, but judges a file by the first component of its path, so files in nested
// folders follow the rules of their top folder.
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
      // A folder may always include from itself. A first component that is no directory under src/
      // belongs to some other include path and is not a matter for the table.
      if (target.empty() || target == folder || !fs::is_directory(src / target)) continue;
      // A folder without a row may use nothing, so each of its includes from another folder is
      // reported.
      if (allowed == table.end() || !allowed->second.count(target))
        found.push_back({rel.generic_string(), number, target});
    }
  }
  return found;
}

// The cast matters: isalnum is undefined for negative values, which a plain char may hold for
// bytes outside ASCII.
bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether `word` stands in `text` as a whole identifier (or, ending in '_', as its start).
bool has_word(const std::string& text, const std::string& word) {
  // A rejected match does not end the search: in "MY_IS_WIN || IS_WIN" the first hit follows a
  // word character and fails, the second passes. `word` must not be empty, as its last character
  // is read.
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool starts = at == 0 || !word_char(text[at - 1]);
    const auto end = at + word.size();
    const bool ends = word.back() == '_' || end == text.size() || !word_char(text[end]);
    if (starts && ends) return true;
  }
  return false;
}

// Whether one line of C++ asks which operating system it is built for or runs on: an OS macro
// in a preprocessor condition, a Qt OS macro, the platform layer's IS_WIN / IS_MAC, a test of
// the build's platform identifier, or a system header of Windows or macOS.
bool asks_for_the_os(std::string line) {
  // Cuts the line at the comment first, so that prose mentioning a macro does not count. The line
  // is a copy, so the caller's text stays whole.
  if (const auto comment = line.find("//"); comment != std::string::npos) line.resize(comment);
  // These count anywhere in the code, not just in directives. "Q_OS_" ends in '_' and so matches
  // Q_OS_WIN, while "IS_WIN" must be whole and leaves IS_WINDOWED alone.
  for (const char* word : {"Q_OS_", "IS_WIN", "IS_MAC"})
    if (has_word(line, word)) return true;
  // Only a comparison counts; code that merely passes the identifier on does not branch on it.
  for (const char* test : {"current_platform() ==", "current_platform() !="})
    if (line.find(test) != std::string::npos) return true;
  // From here on only preprocessor directives and Objective-C module imports matter; any other
  // line is done.
  const auto at = line.find_first_not_of(" \t");
  if (at == std::string::npos || (line[at] != '#' && line.compare(at, 7, "@import") != 0))
    return false;
  // Drops the '#' and the blanks after it, so "  #  elif defined(__APPLE__)" is judged as "elif
  // defined(__APPLE__)".
  std::string directive = line.substr(at + 1);
  directive.erase(0, directive.find_first_not_of(" \t"));
  if (directive.starts_with("include") || directive.starts_with("import") ||
      line.compare(at, 7, "@import") == 0) {
    const char* const frameworks[] = {"Cocoa", "AppKit", "CoreGraphics", "ScreenCaptureKit",
                                      "Carbon"};
    // A module import has no quotes or brackets around its name, so the framework is looked for in
    // the line itself.
    if (line.compare(at, 7, "@import") == 0) {
      for (const char* framework : frameworks)
        if (line.find(framework) != std::string::npos) return true;
      return false;
    }
    // The header's own name, not a name that ends the same way ("overlay_windows.h").
    const auto open = line.find_first_of("<\"", at);
    // When no opening mark is found, `close` takes the same npos, so the one test below covers
    // both. Searching from open + 1 would otherwise wrap round to the start of the line.
    const auto close = open == std::string::npos ? open : line.find_first_of(">\"", open + 1);
    if (close == std::string::npos) return false;
    const std::string header = line.substr(open + 1, close - open - 1);
    if (header == "windows.h" || header == "Windows.h") return true;
    for (const char* framework : frameworks)
      if (header.starts_with(std::string(framework) + "/")) return true;
    // Other headers pass, even <unistd.h>: including it plainly is no question about the system,
    // while testing for it in a condition is, as checked further down.
    return false;
  }
  // The prefixes also cover ifdef and ifndef. Other directives, such as a define, are not
  // conditions and pass.
  if (!directive.starts_with("if") && !directive.starts_with("elif")) return false;
  // Matching is by whole identifier, so each spelling needs its own entry: "__linux" is not found
  // inside "__linux__", nor "WIN32" inside "_WIN32". "TARGET_OS_" alone works as a prefix.
  for (const char* word :
       {"_WIN32", "_WIN64", "WIN32", "__MINGW32__", "__MINGW64__", "__CYGWIN__", "__APPLE__",
        "__MACH__", "TARGET_OS_", "__linux__", "__linux", "__unix__", "__unix", "__FreeBSD__"})
    if (has_word(line, word)) return true;
  // Catches conditions such as __has_include(<unistd.h>), which learn the system from the headers
  // it has.
  for (const char* header : {"<unistd.h>", "<windows.h>", "<sys/"})
    if (line.find(header) != std::string::npos) return true;
  return false;
}

struct OsBranch {
  std::string file;
  int line;
};

// Every line outside platform/ that asks for the operating system.
std::vector<OsBranch> os_branches(const fs::path& src) {
  std::vector<OsBranch> found;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension();
    // Takes .in files as well, which violations() leaves out.
    if (ext != ".h" && ext != ".cpp" && ext != ".mm" && ext != ".in") continue;
    const fs::path rel = fs::relative(entry.path(), src);
    // Compares the first path component, so a folder named platform deeper in the tree gets no
    // exemption. Files directly in src/ are checked too, unlike in violations().
    if (*rel.begin() == "platform") continue;
    std::ifstream in(entry.path());
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      if (asks_for_the_os(line)) found.push_back({rel.generic_string(), number});
    }
  }
  return found;
}

TEST(Layers, EveryFolderIncludesOnlyFromTheFoldersItsLayerMayUse) {
  const fs::path src = fs::path(PELLWYN_SOURCE_DIR) / "src";
  const Table table = read_table(src / "layers.txt");
  ASSERT_FALSE(table.empty()) << "src/layers.txt is missing or empty";
  // Asks for a row for every folder, even one that includes nothing from the others, which
  // violations() would never report.
  for (const auto& entry : fs::directory_iterator(src)) {
    if (!entry.is_directory()) continue;
    EXPECT_TRUE(table.count(entry.path().filename().string()))
        << entry.path().filename() << " has no row in src/layers.txt";
  }
  for (const auto& v : violations(src, table))
    ADD_FAILURE() << v.file << ":" << v.line << " includes from " << v.target
                  << "/, which its layer may not use (src/layers.txt)";
}

// Checks violations() on a small tree where one of four includes is wrong: core may use nothing
// yet includes from ui. The angle-bracket include, ui's use of core and ui's use of itself must
// pass.
TEST(Layers, AnIncludeOutsideTheTableIsCaught) {
  const fs::path dir = fs::temp_directory_path() / "pellwyn-layers-test";
  fs::remove_all(dir);
  fs::create_directories(dir / "core");
  fs::create_directories(dir / "ui");
  // Each temporary stream closes at the end of its statement, so the text is on disk before
  // violations() reads it. Both folders must really exist, as targets that are no directory are
  // ignored.
  std::ofstream(dir / "core" / "a.h") << "#include \"ui/b.h\"\n#include <vector>\n";
  std::ofstream(dir / "ui" / "b.h") << "  #include \"core/a.h\"\n#include \"ui/c.h\"\n";
  const Table table = {{"core", {}}, {"ui", {"core"}}};
  const auto found = violations(dir, table);
  // Cleans up before the assertions, because a failing ASSERT leaves the test at once.
  fs::remove_all(dir);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].file, "core/a.h");
  EXPECT_EQ(found[0].line, 1);
  EXPECT_EQ(found[0].target, "ui");
}

TEST(Layers, OnlyThePlatformLayerAsksWhichSystemItRunsOn) {
  const fs::path src = fs::path(PELLWYN_SOURCE_DIR) / "src";
  for (const auto& b : os_branches(src))
    ADD_FAILURE() << b.file << ":" << b.line
                  << " asks which operating system it runs on; only src/platform/ may (move the "
                     "difference behind a platform function, or into a source file CMake picks)";
}

// One line of C++ and the expected answer. `name` becomes part of the test's name, so it must be
// unique and made of letters and digits.
struct BranchCase {
  const char* name;
  const char* line;
  bool asks;
};

class OsBranchLines : public testing::TestWithParam<BranchCase> {};

TEST_P(OsBranchLines, AreToldApartFromOtherConditions) {
  EXPECT_EQ(asks_for_the_os(GetParam().line), GetParam().asks) << GetParam().line;
}

// The cases expecting false are mostly near misses of those expecting true, such as a header
// ending in "windows.h" or a longer identifier. A new pattern in asks_for_the_os() is best given
// one case of each kind.
INSTANTIATE_TEST_SUITE_P(
    Layers, OsBranchLines,
    testing::Values(
        BranchCase{"IfdefWin32", "#ifdef _WIN32", true},
        BranchCase{"IndentedElifApple", "  #  elif defined(__APPLE__) && 1", true},
        BranchCase{"IfLinux", "#if __linux__", true},
        BranchCase{"HasUnistd", "#if __has_include(<unistd.h>)", true},
        BranchCase{"QtMacro", "#ifdef Q_OS_WIN", true},
        BranchCase{"PlatformFlag", "  if (platform::IS_WIN) return \"windows\";", true},
        BranchCase{"MacFlagNegated", "return !pellwyn::platform::IS_MAC;", true},
        BranchCase{"PlatformIdentifier", "const bool windows = current_platform() == \"win32\";",
                   true},
        BranchCase{"WindowsHeader", "#include <windows.h>", true},
        BranchCase{"CocoaHeader", "#import <Cocoa/Cocoa.h>", true},
        BranchCase{"OwnHeaderEndingInWindows", "#include \"app/overlay_windows.h\"", false},
        BranchCase{"SimdCondition", "#if defined(__SSE4_1__)", false},
        BranchCase{"CompilerCondition", "#elif defined(__GNUC__)", false},
        BranchCase{"BuildOption", "#ifdef PELLWYN_HAVE_TESSERACT", false},
        BranchCase{"InAComment", "x = 1;  // unlike _WIN32 and IS_WIN, this is fine", false},
        BranchCase{"LongerIdentifier", "int IS_WINDOWED = 0;", false},
        BranchCase{"PosixInclude", "#include <unistd.h>", false}),
    [](const testing::TestParamInfo<BranchCase>& info) { return std::string(info.param.name); });

}  // namespace
