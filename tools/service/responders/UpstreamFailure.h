// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <httplib.h>

namespace service {

// What went wrong with a request to a model server at `host`, as the log and the user read it.
QString describeFailure(httplib::Error error, const QString& host);

} // namespace service
