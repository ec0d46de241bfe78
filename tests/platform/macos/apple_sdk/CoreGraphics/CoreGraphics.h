#pragma once
// Stands in for the framework header in the syntax check of the macOS adapter.
#include "../apple_declarations.h"
