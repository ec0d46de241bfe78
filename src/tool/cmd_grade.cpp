#include <exception>
#include <iostream>

#include "data/seventeenlands.h"
#include "tool/commands.h"

namespace pellwyn::tool {

// grade FILE: the grades the rows of a ratings file get, as a JSON array in row order.
int cmd_grade(const Args& args) {
  if (args.size() != 1) {
    std::cerr << "usage: pellwyn-tool grade FILE\n";
    return 2;
  }
  // Read with the tools' input cap: a huge file or an endless stream (a device, a pipe) is
  // refused once it passes the cap, before it is held whole.
  Json rows = read_json_input(args[0]);
  if (!rows.is_array())
    throw BadInput((args[0] == "-" ? std::string("standard input") : "'" + args[0] + "'") +
                   " is not a JSON array of ratings rows");
  try {
    data::assign_grades(rows);
  } catch (const std::exception& e) {
    // The message names the row ("row 3 (\"Name\"): ..."), counted from 0 in file order.
    std::cerr << "pellwyn-tool: " << args[0] << ": " << e.what() << '\n';
    return 2;
  }
  Json grades = Json::array();
  for (const auto& row : rows) grades.push_back(row.is_object() ? row.value("grade", "?") : "?");
  std::cout << grades.dump() << '\n';
  return 0;
}

}  // namespace pellwyn::tool
