#include <exception>
#include <iostream>

#include "core/config.h"
#include "data/seventeenlands.h"
#include "tool/commands.h"

namespace pellwyn::tool {

// grade FILE: the grades the rows of a ratings file get, as a JSON array in row order.
int cmd_grade(const Args& args) {
  if (args.size() != 1) {
    std::cerr << "usage: pellwyn-tool grade FILE\n";
    return 2;
  }
  Json rows = config::load_json(args[0], Json());
  if (!rows.is_array()) {
    std::cerr << "pellwyn-tool: " << args[0] << " is not a readable JSON array\n";
    return 2;
  }
  try {
    data::assign_grades(rows);
  } catch (const std::exception& e) {
    // The message names the row ("row 3 (\"Name\"): ..."), counted from 0 in file order.
    std::cerr << "pellwyn-tool: " << args[0] << ": " << e.what() << '\n';
    return 2;
  }
  Json grades = Json::array();
  for (const auto& row : rows)
    grades.push_back(row.is_object() ? row.value("grade", "?") : "?");
  std::cout << grades.dump() << '\n';
  return 0;
}

}  // namespace pellwyn::tool
