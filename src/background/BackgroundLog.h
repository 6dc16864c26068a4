#pragma once

#include <QLoggingCategory>

namespace veltrona {

// The helper's two log categories: "Service" for its command line and life cycle, "Gmail" for
// the inbox checks. Milestones go out at info level, failures at error level; tokens and
// address lists never do.
Q_DECLARE_LOGGING_CATEGORY(serviceLog)
Q_DECLARE_LOGGING_CATEGORY(gmailLog)

// Makes every log line of this process name the helper, so its lines are found among others.
void installHelperLogFormat();

}  // namespace veltrona
