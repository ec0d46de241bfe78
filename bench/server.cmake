# pellwyn-service under load over loopback HTTP (wrk, idle and trickling connections, logins,
# memory): a driver script rather than a Google Benchmark program, since it measures a whole
# process from outside. scripts/bench runs it with the other programs in bin/bench.
if(TARGET pellwyn-service)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/bin/bench/server_load
    CONTENT "#!/bin/sh\nexec /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/server_load.py --service $<TARGET_FILE:pellwyn-service> \"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                     WORLD_EXECUTE)
endif()
pellwyn_bench(server_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_bench.cpp
  DEPS pellwyn_server)
