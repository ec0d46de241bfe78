# The header-only libraries of a Windows build. Built on Windows, they are found as anywhere else.
# Cross-built, nlohmann json (which has no Windows part) comes from this machine's headers: only
# that folder is exposed, never the rest of /usr/include. The Windows SDK brings cpp-httplib's
# single header; the target carries the name the Linux build gets from pkg-config, so the
# folders that use it need no Windows branch.
find_package(nlohmann_json 3 QUIET)
if(NOT nlohmann_json_FOUND)
  find_path(PELLWYN_NLOHMANN_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
    NO_DEFAULT_PATH REQUIRED)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/host-include)
  file(CREATE_LINK ${PELLWYN_NLOHMANN_DIR}/nlohmann ${PROJECT_BINARY_DIR}/host-include/nlohmann
    SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${PROJECT_BINARY_DIR}/host-include
    INTERFACE_INCLUDE_DIRECTORIES ${PROJECT_BINARY_DIR}/host-include)
endif()
find_path(PELLWYN_HTTPLIB_DIR httplib.h REQUIRED)
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
set_target_properties(PkgConfig::HTTPLIB PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${PELLWYN_HTTPLIB_DIR}
  INTERFACE_LINK_LIBRARIES "ws2_32")
