// pellwyn-tool's commands run as a user runs them: a real process, real files, exit status and
// messages.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "run_tool.h"
#include "support/frame_gen.h"
#include "vision/identify.h"
#include "vision/phash.h"

namespace pellwyn {
namespace {

using tool_test::Outcome;

// Wraps `arg` in single quotes so the shell takes each character literally. A quote inside has to
// close the string, add an escaped quote and open it again: it's becomes 'it'\''s'. An empty
// argument becomes '' and so still reaches the tool as an argument.
std::string shell_quoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Gives each test its own temporary directory. Tests put their input files there with write() and
// then name them by bare file name in run(), which starts the tool in that directory.
class Tool : public testing::Test {
 protected:
  std::string path(const std::string& name) const {
    return dir_.filePath(name.c_str()).toStdString();
  }

  // Creates or overwrites a file and returns its full path. The stream is a temporary that ends
  // with its statement, so the content is flushed and closed before a caller starts the tool on
  // it. Binary mode keeps image bytes unchanged.
  std::string write(const std::string& name, const std::string& content) const {
    std::ofstream(path(name), std::ios::binary) << content;
    return path(name);
  }

  // Runs pellwyn-tool in the temporary directory, with `input` as its standard input.
  Outcome run(const std::vector<std::string>& args, const std::string& input = "") const {
    // The tool starts only if the cd succeeds, so relative names can't resolve against some other
    // directory.
    std::string command =
        "cd " + shell_quoted(dir_.path().toStdString()) + " && " + shell_quoted(PELLWYN_TOOL);
    for (const auto& arg : args) command += ' ' + shell_quoted(arg);
    // Standard input is a file even when `input` is empty, so a command that reads it meets end of
    // file instead of waiting on a terminal. run_shell() captures standard output alone, hence the
    // file for standard error. Both files share the directory with the test's own, so tests must
    // not use the names "stdin" and "stderr" for anything else.
    command += " <" + shell_quoted(write("stdin", input)) + " 2>" + shell_quoted(path("stderr"));
    // run_shell() returns after the shell has ended, so the error file is complete when it is read
    // below.
    Outcome result = tool_test::run_shell(command);
    std::ifstream err(path("stderr"));
    result.err.assign(std::istreambuf_iterator<char>(err), {});
    return result;
  }

  // Deletes the directory and everything in it when the fixture is destroyed.
  QTemporaryDir dir_;
};

// A generated pack, the cards' reference hashes as the cache stores them (under the cache's
// lower-case key), the slots and the pack's names.
class ToolIdentify : public Tool {
 protected:
  // Draws one frame of six cards and derives all the inputs from it. The reference hashes come
  // from the same pixels the tool will see, and the slots are the generator's true positions, so a
  // wrong name points at the matching and not at the data.
  void SetUp() override {
    testgen::FrameSpec want;
    want.cards = 6;
    const testgen::DraftFrame f = testgen::draw_draft_frame(want);
    ASSERT_TRUE(f.image.save(path("frame.png").c_str()));
    Json hashes = Json::object(), rects = Json::array(), list = Json::array();
    for (std::size_t i = 0; i < f.cards.size(); ++i) {
      const QImage face = f.image.copy(f.cards[i].toRect());
      const std::string name = "Card " + std::to_string(i);
      // The braces make a one-element array: a card's entry is a list of hashes, not a bare
      // string.
      hashes["card " + std::to_string(i)] = {
          vision::to_hex(vision::art_hash(vision::from_qimage(face)))};
      const vision::Slot& s = f.truth[i];
      rects.push_back({{"x", s.x}, {"y", s.y}, {"w", s.w}, {"h", s.h}});
      list.push_back(name);
    }
    write("hashes.json", hashes.dump());
    write("slots.json", rects.dump());
    write("names.json", list.dump());
  }
};

// Runs the same frame twice, without and then with a candidate list, and expects the entries in
// slot order with card i in slot i.
TEST_F(ToolIdentify, NamesTheCardOfEverySlot) {
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, {"--candidates", "names.json"}}) {
    std::vector<std::string> args = {"identify",   "frame.png", "--slots",
                                     "slots.json", "--hashes",  "hashes.json"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto out = parse_json(r.out);
    // The order of these checks matters: a failed parse leaves `out` empty, and it must not be
    // dereferenced.
    ASSERT_TRUE(out && out->is_array() && out->size() == 6) << r.out;
    for (std::size_t i = 0; i < 6; ++i) {
      EXPECT_EQ((*out)[i]["index"], i);
      // Without candidates the name is the cache's key; with them, the pack's own spelling.
      EXPECT_EQ((*out)[i]["card"], (extra.empty() ? "card " : "Card ") + std::to_string(i));
    }
  }
}

// One bad command line. `name` becomes the test's name, so it must be unique and made of
// characters allowed in an identifier.
struct Failure {
  std::string name;
  std::vector<std::string> args;
  std::string message;  // part of what the tool says on standard error
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// raw struct.
void PrintTo(const Failure& f, std::ostream* out) { *out << f.name; }

// Adds broken files beside the good ones from ToolIdentify, so a case can combine one faulty input
// with otherwise valid ones and the message must be about that input.
class ToolFailure : public ToolIdentify, public testing::WithParamInterface<Failure> {
 protected:
  void SetUp() override {
    ToolIdentify::SetUp();
    // The value of "y" is absent. On the second line two spaces, "y", the colon and a space fill
    // columns 1 to 7, so the stray brace is at column 8, as the expected message says.
    write("not_json.json", "[{\"x\": 0.1,\n  \"y\": }]");
    // The brackets balance, so depth is the sole objection to this file.
    write("deep.json", std::string(100000, '[') + std::string(100000, ']'));
    // Slots are counted from 0, so the second one, which lacks "w", is reported as slot 1.
    write("no_w.json",
          R"([{"x": 0.1, "y": 0.1, "w": 0.1, "h": 0.2}, {"x": 0.3, "y": 0.1, "h": 0.2}])");
    Json many = Json::array();
    // The <= is deliberate: it writes one slot more than the limit, 199 against 198.
    for (int i = 0; i <= vision::MAX_SLOTS; ++i)
      many.push_back({{"x", 0}, {"y", 0}, {"w", 0.1}, {"h", 0.1}});
    write("many.json", many.dump());
    write("short_hash.json", R"({"shivan dragon": ["0123abcd"]})");
    // 64 characters, the right length, but the last is not a hexadecimal digit. This separates the
    // digit check from the length check.
    write("bad_digit.json", R"({"a": [")" + std::string(63, '0') + "g\"]}");
    // The first hash is well formed, so the error has to name hash 1 and not hash 0.
    write("number_hash.json", R"({"a": [")" + std::string(64, 'f') + R"(", 7]})");
    write("number_card.json", R"({"a": 12})");
    write("names_with_number.json", R"(["Card 0", 5])");
    write("picture.png", "not an image at all");
    // Zeros past the input cap, without writing them: a file system stores the hole.
    std::filesystem::resize_file(write("huge.json", ""), (std::size_t{64} << 20) + 1);
  }
};

// Standard output must stay empty on failure, so a caller that pipes it never receives part of a
// result along with the error.
TEST_P(ToolFailure, ExitsWithTwoAndSaysWhatIsWrong) {
  const Outcome r = run(GetParam().args);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
}

// Arguments for an identify run without candidates; the cases swap in one bad file at a time.
std::vector<std::string> identify(const std::string& slot_file, const std::string& hashes,
                                  const std::string& frame = "frame.png") {
  return {"identify", frame, "--slots", slot_file, "--hashes", hashes};
}

// These arguments are built before any fixture exists, so they can't contain the temporary
// directory's path. Bare names work because run() changes into it first, and "." therefore means
// that directory. /dev/zero never ends, so those cases finish only if the tool stops reading at
// its cap.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolFailure,
    testing::Values(
        Failure{"MissingSlots", identify("gone.json", "hashes.json"),
                "the --slots file 'gone.json' is missing"},
        Failure{"SlotsAreADirectory", identify(".", "hashes.json"), "'.' is a directory"},
        Failure{"SlotsNotJson", identify("not_json.json", "hashes.json"),
                "'not_json.json' is not JSON: parse error at line 2, column 8"},
        Failure{"SlotsTooDeep", identify("deep.json", "hashes.json"), "nests deeper than 512"},
        Failure{"SlotsEndless", identify("/dev/zero", "hashes.json"), "is larger than 64 MiB"},
        Failure{"SlotWithoutWidth", identify("no_w.json", "hashes.json"),
                "'no_w.json': slot 1 has no number \"w\""},
        Failure{"MoreSlotsThanAScreenShows", identify("many.json", "hashes.json"),
                "holds 199 slots; a screen shows at most 198"},
        Failure{"SlotsNotAList", identify("hashes.json", "hashes.json"), "is not a JSON array"},
        Failure{"ShortHash", identify("slots.json", "short_hash.json"),
                "card \"shivan dragon\", hash 0 is not 64 hexadecimal digits: '0123abcd'"},
        Failure{"HashWithBadDigit", identify("slots.json", "bad_digit.json"),
                "card \"a\", hash 0 is not 64 hexadecimal digits"},
        Failure{"HashThatIsANumber", identify("slots.json", "number_hash.json"),
                "card \"a\", hash 1 is a number"},
        Failure{"CardThatIsANumber", identify("slots.json", "number_card.json"),
                "card \"a\" has a number where an art hash"},
        Failure{"HashesNotAnObject", identify("slots.json", "slots.json"), "is not a JSON object"},
        Failure{"NameThatIsANumber",
                {"identify", "frame.png", "--slots", "slots.json", "--hashes", "hashes.json",
                 "--candidates", "names_with_number.json"},
                "'names_with_number.json': name 1 is a number"},
        Failure{"FrameNotAnImage", identify("slots.json", "hashes.json", "picture.png"),
                "'picture.png' is not an image"},
        Failure{"FrameMissing", identify("slots.json", "hashes.json", "nowhere.png"),
                "'nowhere.png' is missing"},
        Failure{"HashesOptionMissing",
                {"identify", "frame.png", "--slots", "slots.json"},
                "--hashes HASHES.json is missing"},
        Failure{"OptionWithoutValue",
                {"identify", "frame.png", "--slots"},
                "option '--slots' needs a value"},
        Failure{"OptionTwice",
                {"identify", "frame.png", "--slots", "a", "--slots", "b"},
                "option '--slots' is given twice"},
        Failure{"DetectOneCard", {"detect", "frame.png", "1"}, "needs at least two cards"},
        Failure{"DetectNegative", {"detect", "frame.png", "-4"}, "needs at least two cards"},
        Failure{"DetectNotANumber", {"detect", "frame.png", "15x"}, "N must be a whole number"},
        Failure{"DetectTooMany", {"detect", "frame.png", "199"}, "at most 198 cards"},
        Failure{"DetectFrameMissing", {"detect", "nowhere.png", "15"}, "'nowhere.png' is missing"},
        Failure{
            "PhashUnknownOption", {"phash", "--bogus", "frame.png"}, "unknown option '--bogus'"},
        Failure{"PhashNotAnImage", {"phash", "picture.png"}, "'picture.png' is not an image"},
        Failure{"FuzzOneString", {"fuzz", "only"}, "give exactly two strings"},
        Failure{"GradeEndless", {"grade", "/dev/zero"}, "'/dev/zero' is larger than 64 MiB"},
        Failure{"GradeOverTheCap", {"grade", "huge.json"}, "'huge.json' is larger than 64 MiB"},
        Failure{"GradeNotJson",
                {"grade", "not_json.json"},
                "'not_json.json' is not JSON: parse error at line 2, column 8"},
        Failure{"GradeNotAList", {"grade", "hashes.json"}, "'hashes.json' is not a JSON array"},
        Failure{"FuzzDashText", {"fuzz", "-x", "y"}, "unknown option '-x'"}),
    [](const auto& info) { return info.param.name; });

// A file called --art.png looks like an option. The "./" prefix avoids that and gives the
// reference output; the same file after "--" must give the same.
TEST_F(Tool, DoubleDashEndsTheOptions) {
  QImage image(64, 48, QImage::Format_RGB888);
  // With x below 64 and y below 48 the channels peak at 252, 235 and 189, so each colour is valid.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) image.setPixelColor(x, y, QColor(x * 4, y * 5, (x ^ y) * 3));
  ASSERT_TRUE(image.save(path("--art.png").c_str(), "PNG"));
  const Outcome plain = run({"phash", "./--art.png"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(run({"phash", "--", "--art.png"}).out, plain.out);
  // An option placed before "--" must still take effect.
  EXPECT_EQ(run({"phash", "--art", "--", "--art.png"}).out,
            run({"phash", "--art", "./--art.png"}).out);

  // Only the first "--" ends the options; the second is the text to compare.
  const Outcome fuzz = run({"fuzz", "--", "-x", "--"});
  EXPECT_EQ(fuzz.status, 0) << fuzz.err;
  EXPECT_EQ(fuzz.out, "50\n");  // "-x" against "--": one dash in common
  EXPECT_EQ(run({"fuzz", "--", "--same", "--same"}).out, "100\n");
}

// Feeds the same PNG by name and through standard input and expects equal output. The bytes may
// include zeros, which std::string and the binary write() preserve.
TEST_F(Tool, DashReadsStandardInput) {
  QImage image(32, 32, QImage::Format_RGB888);
  image.fill(QColor(10, 200, 30));
  ASSERT_TRUE(image.save(path("image.png").c_str(), "PNG"));
  std::ifstream png(path("image.png"), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(png), {}};
  const Outcome from_file = run({"phash", "image.png"});
  ASSERT_EQ(from_file.status, 0) << from_file.err;
  EXPECT_EQ(run({"phash", "-"}, bytes).out, from_file.out);
}

// Scoring these whole would take minutes; the tool answers from their beginnings.
TEST_F(Tool, FuzzAnswersForLongTexts) {
  // Whole phrases are added until the limit is reached, so the texts end slightly past it, at 2002
  // and 3211 characters. They share words in a different order, so the score should be above zero.
  std::string a, b;
  for (int i = 0; a.size() < 2000; ++i) a += "Serra Angel " + std::to_string(i) + ' ';
  for (int i = 0; b.size() < 3200; ++i) b += "Angel of Serra " + std::to_string(i * 3) + ' ';
  const Outcome r = run({"fuzz", a, b});
  // Must come before std::stod, which throws when the output doesn't start with a number.
  ASSERT_EQ(r.status, 0) << r.err;
  const double score = std::stod(r.out);
  EXPECT_GT(score, 0.0);
  EXPECT_LE(score, 100.0);
}

}  // namespace
}  // namespace pellwyn
