# Selected on systems without a backend of their own.
list(APPEND platform_sources generic/select.cpp)
