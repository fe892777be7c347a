// SPDX-License-Identifier: GPL-3.0-or-later
#include "responders/UpstreamFailure.h"

namespace service {

// Maps a transport error of httplib to a short phrase with no capital and no full stop, since
// DeltaEvents::finish() sets it inside a sentence; the three TLS errors share one text, and
// unlisted errors get a general one.
QString describeFailure(httplib::Error error, const QString& host) {
    switch (error) {
    case httplib::Error::Connection:
        return "could not connect to " + host;
    case httplib::Error::ConnectionTimeout:
        return "connecting to " + host + " timed out";
    case httplib::Error::Read:
        return "the answer broke off or went silent";
    case httplib::Error::Write:
        return "the request could not be sent";
    case httplib::Error::SSLConnection:
    case httplib::Error::SSLLoadingCerts:
    case httplib::Error::SSLServerVerification:
        return "the TLS connection to " + host + " failed its checks";
    default:
        return "the request failed";
    }
}

} // namespace service
