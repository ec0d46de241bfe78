// Size limits that keep the code readable: every source file under 450 lines, the shell's files
// under 300, and no class or struct of the shell holding more than a dozen members of state.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int MAX_LINES = 450;
constexpr int MAX_SHELL_LINES = 300;
constexpr int MAX_SHELL_MEMBERS = 12;

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool is_source(const fs::path& file) {
  const auto ext = file.extension();
  return ext == ".h" || ext == ".cpp" || ext == ".mm";
}

int line_count(const std::string& text) {
  int lines = 0;
  for (const char c : text) lines += c == '\n';
  return lines + (!text.empty() && text.back() != '\n');
}

// The text without comments and with string and character literals emptied, so that neither
// can hold a brace or a semicolon.
std::string code_only(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "//") == 0) {
      i = text.find('\n', i);
      if (i == std::string::npos) break;
      out += '\n';
    } else if (text.compare(i, 2, "/*") == 0) {
      i = text.find("*/", i + 2);
      if (i == std::string::npos) break;
      ++i;
    } else if (text[i] == '"' || text[i] == '\'') {
      const char quote = text[i];
      for (++i; i < text.size() && text[i] != quote; ++i)
        if (text[i] == '\\') ++i;
      out += quote;
      out += quote;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool has_word(const std::string& text, const std::string& word) {
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const auto end = at + word.size();
    const bool starts =
        at == 0 || !(std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_');
    const bool ends = end == text.size() ||
                      !(std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_');
    if (starts && ends) return true;
  }
  return false;
}

// Drops what stands inside <...> (template arguments may hold parentheses and commas).
std::string without_template_arguments(const std::string& text) {
  std::string out;
  int depth = 0;
  for (const char c : text) {
    if (c == '<') ++depth;
    if (depth == 0) out += c;
    if (c == '>' && depth > 0) --depth;
  }
  return out;
}

// Spelled in two pieces: written whole, it would have moc look for a class in this file.
constexpr const char* QT_OBJECT_MACRO =
    "Q_"
    "OBJECT";

// How many data members one declaration at class level makes: none for functions, types,
// aliases, friends and static members; one per declarator otherwise ("int a = 0, b;" is two).
int data_members_in(std::string statement) {
  for (const char* label : {"public:", "protected:", "private:", "signals:", "public slots:",
                            "private slots:", QT_OBJECT_MACRO})
    for (auto at = statement.find(label); at != std::string::npos; at = statement.find(label))
      statement.erase(at, std::string(label).size());
  statement = trimmed(without_template_arguments(statement));
  if (statement.empty()) return 0;
  for (const char* word : {"using", "typedef", "friend", "static", "enum", "class", "struct",
                           "template", "operator", "Q_PROPERTY", "Q_ENUM"})
    if (has_word(statement, word)) return 0;
  // A function's parameter list comes before any initializer; a member's initializer may call.
  int members = 0;
  int depth = 0;
  std::string declarator;
  for (const char c : statement + ",") {
    if (c == '(' || c == '{') ++depth;
    if (c == ')' || c == '}') --depth;
    if (c == ',' && depth == 0) {
      const std::string name = declarator.substr(0, declarator.find('='));
      if (name.find('(') != std::string::npos && name.find('{') == std::string::npos) return 0;
      ++members;
      declarator.clear();
    } else {
      declarator += c;
    }
  }
  return members;
}

// Whether a brace after this text opens a function's body (after its parameter list, its
// qualifiers or its constructor's initializers) rather than a member's initializer or a type.
bool opens_a_function_body(const std::string& statement) {
  const std::string text = trimmed(statement);
  if (text.empty()) return false;
  if (text.back() == ')' || text.back() == '}') return true;
  for (const char* word : {"const", "override", "final", "noexcept"})
    if (text.size() >= std::string(word).size() &&
        text.compare(text.size() - std::string(word).size(), std::string::npos, word) == 0)
      return true;
  return false;
}

struct ClassSize {
  std::string name;
  int members = 0;
};

// Every class and struct defined in a header, with its non-static data members counted.
std::vector<ClassSize> class_sizes(const std::string& header) {
  const std::string code = code_only(header);
  std::vector<ClassSize> found;
  for (const char* keyword : {"class", "struct"}) {
    for (auto at = code.find(keyword); at != std::string::npos; at = code.find(keyword, at + 1)) {
      if (!has_word(code.substr(at > 0 ? at - 1 : 0, std::string(keyword).size() + 2), keyword))
        continue;
      const auto before = code.find_last_not_of(" \t\n", at == 0 ? 0 : at - 1);
      if (at > 0 && before != std::string::npos && before >= 3 &&
          code.compare(before - 3, 4, "enum") == 0)
        continue;
      const auto open = code.find_first_of("{;()", at);
      if (open == std::string::npos || code[open] != '{') continue;  // declared, not defined
      const std::size_t after = at + std::string(keyword).size();
      const std::string head = trimmed(code.substr(after, open - after));
      ClassSize size{head.substr(0, head.find_first_of(" :\n")), 0};
      // Walk the body: a statement ends at a semicolon, or at the closing brace of a function
      // body; nested braces (bodies, initializers, nested types) are stepped over whole.
      std::string statement;
      int depth = 0;
      bool function_body = false;
      for (auto i = open + 1; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '{') {
          if (depth++ == 0) {
            function_body = opens_a_function_body(statement);
            if (!function_body) statement += '{';
          }
        } else if (c == '}') {
          if (depth == 0) break;
          if (--depth > 0) continue;
          if (function_body)
            statement.clear();
          else
            statement += '}';
        } else if (depth == 0 && c == ';') {
          size.members += data_members_in(statement);
          statement.clear();
        } else if (depth == 0) {
          statement += c;
        }
      }
      found.push_back(size);
    }
  }
  return found;
}

std::vector<fs::path> sources_under(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file() && is_source(entry.path())) files.push_back(entry.path());
  return files;
}

const fs::path SRC = fs::path(PELLWYN_SOURCE_DIR) / "src";

TEST(Sizes, NoSourceFileIsLongerThanItsLimit) {
  for (const fs::path& file : sources_under(SRC)) {
    const fs::path rel = fs::relative(file, SRC);
    const int limit = *rel.begin() == "app" ? MAX_SHELL_LINES : MAX_LINES;
    const int lines = line_count(read(file));
    EXPECT_LE(lines, limit) << "src/" << rel.generic_string() << " has " << lines
                            << " lines; split it by seam";
  }
}

TEST(Sizes, NoClassOfTheShellHoldsMoreThanADozenMembers) {
  for (const fs::path& file : sources_under(SRC / "app")) {
    if (file.extension() != ".h") continue;
    for (const ClassSize& c : class_sizes(read(file)))
      EXPECT_LE(c.members, MAX_SHELL_MEMBERS)
          << c.name << " in src/app/" << file.filename().string() << " has " << c.members
          << " data members; give some of them to a collaborator";
  }
}

TEST(Sizes, MembersAreCountedAsTheCompilerSeesThem) {
  const std::string header = std::string(R"(
class Forward;
enum class Kind { a, b };
class Shown : public QObject {
  )") + QT_OBJECT_MACRO + R"(
 public:
  Shown(int a, int b = 0) : a_(a), stop_{false} { if (a) { b_ = b; } }
  void set(int a = 1) { a_ = a; }
  ~Shown() override = default;
  Shown& operator=(const Shown&) = delete;
  int a() const { return a_; }
  std::function<void(int, int)> on_done;
  static constexpr int LIMIT = 3;  // static: not state of one object
 signals:
  void changed(const std::map<int, int>& what);
 private:
  struct Row { int x = 0, y = 0; };
  int a_ = 0, b_ = f(1, 2);
  std::atomic<bool> stop_{false};
  std::string text_ = "{;}";
  Kind kind_ = Kind::a;
};
)";
  const std::vector<ClassSize> sizes = class_sizes(header);
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[0].name, "Shown");
  EXPECT_EQ(sizes[0].members, 6) << "on_done, a_, b_, stop_, text_, kind_";
  EXPECT_EQ(sizes[1].name, "Row");
  EXPECT_EQ(sizes[1].members, 2);
}

}  // namespace
