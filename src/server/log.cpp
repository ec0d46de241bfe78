/*
 * Defines the logging category behind log(), with messages below info level off by default.
 */
#include "server/log.h"

namespace pellwyn::server {
Q_LOGGING_CATEGORY(server_category, "pellwyn.server", QtInfoMsg)
const QLoggingCategory& log() { return server_category(); }
}  // namespace pellwyn::server
