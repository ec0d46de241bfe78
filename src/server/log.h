#pragma once
// The service's logging category, "pellwyn.server", written through the program's log handler.
#include <QLoggingCategory>

namespace pellwyn::server {
const QLoggingCategory& log();
}
