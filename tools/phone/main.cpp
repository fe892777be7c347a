// SPDX-License-Identifier: GPL-3.0-or-later
#include "PhoneCompanion.h"

#include "DeviceIdentity.h"
#include "phonelink/PhoneLinkAddress.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

// Turns the command line into the options of one PhoneCompanion and runs it in the Qt event loop.
// main() first deals with what ends at once (a parse error, help, version, a stray argument, a
// reset), then resolves the channel, the identifier and the socket path. The channel table maps
// each name a user may give to a link channel and to whether a reply is asked for. Exit codes are
// 0 for success, 1 for a failed reset or companion, and 2 for anything reported through
// usageError().
struct ChannelChoice {
    const char* name;
    phonelink::phoneframe::Channel channel;
    bool wantsReply;
};

// "message" and "message-reply" use the same channel and differ only in asking for a reply. A new
// entry also belongs in the help text and in the unknown channel message, which list the names by
// hand.
constexpr ChannelChoice channelChoices[] = {
    {"context", phonelink::phoneframe::Channel::ApplicationContext, false},
    {"userinfo", phonelink::phoneframe::Channel::UserInfo, false},
    {"message", phonelink::phoneframe::Channel::Message, false},
    {"message-reply", phonelink::phoneframe::Channel::Message, true},
};

// Finding nothing to remove is a success too, so a reset can be repeated: the first run prints
// "Removed", the second "Nothing to remove", and both return 0.
int forgetIdentity() {
    using Forgetting = phone::DeviceIdentity::Forgetting;
    const phone::DeviceIdentity identity;
    QString error;
    switch (identity.forget(error)) {
    case Forgetting::Forgotten:
        std::printf("Removed %s\n", qPrintable(identity.filePath()));
        return 0;
    case Forgetting::NothingKept:
        std::printf("Nothing to remove at %s\n", qPrintable(identity.filePath()));
        return 0;
    case Forgetting::Failed:
        // Leaves the switch for the error report below; `error` is filled in this case alone.
        break;
    }
    std::fprintf(stderr, "parlova-phone: cannot remove %s: %s\n", qPrintable(identity.filePath()),
                 qPrintable(error));
    return 1;
}

// Prints the message and the whole help text to stderr, and returns the exit code for main() to
// pass on.
int usageError(const QString& message, const QCommandLineParser& parser) {
    std::fprintf(stderr, "parlova-phone: %s\n\n%s", qPrintable(message),
                 qPrintable(parser.helpText()));
    return 2;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // Name and version are set before parsing because the parser's help and version output use
    // them.
    QCoreApplication::setApplicationName(QStringLiteral("parlova-phone"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PARLOVA_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Plays the paired phone for Parlova Watch: sends the device identifier over the phone "
        "link, prints the watch's replies and stays connected (so the phone is reachable) "
        "until interrupted, reconnecting when the watch restarts."));
    const QCommandLineOption deviceIdOption(
        {QStringLiteral("d"), QStringLiteral("device-id")},
        QStringLiteral("The device identifier to send. Default: a UUID made on first use and "
                       "kept in %1.")
            .arg(phone::DeviceIdentity::defaultFile()),
        QStringLiteral("id"));
    const QCommandLineOption channelOption(
        {QStringLiteral("c"), QStringLiteral("channel")},
        QStringLiteral("How to send it: context (application context, the default), userinfo, "
                       "message, or message-reply (a message that expects a reply)."),
        QStringLiteral("channel"), QStringLiteral("context"));
    const QCommandLineOption onceOption(
        QStringLiteral("once"),
        QStringLiteral("Send once, wait for the reply if one is expected, then exit."));
    const QCommandLineOption socketOption(QStringLiteral("socket"),
                                          QStringLiteral("The watch's socket. Default: %1.")
                                              .arg(phonelink::phoneaddress::defaultSocketPath()),
                                          QStringLiteral("path"),
                                          phonelink::phoneaddress::defaultSocketPath());
    const QCommandLineOption resetOption(
        QStringLiteral("reset"),
        QStringLiteral("Forget the kept device identifier (delete %1), print what was removed, "
                       "and exit; the next run signs in as a new device.")
            .arg(phone::DeviceIdentity::defaultFile()));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    parser.addOptions({deviceIdOption, channelOption, onceOption, socketOption, resetOption});
    // parse() only records an error, where process() would exit by itself with its own code; this
    // way a bad option gives 2 like the other usage errors.
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText(), parser);
    // addHelpOption() also registers "help-all", which is not among the names of the option it
    // returns and so needs its own test. showHelp() and showVersion() end the process, so nothing
    // below runs after them.
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all")))
        parser.showHelp(0);
    if (parser.isSet(versionOption))
        parser.showVersion();

    if (!parser.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().constFirst()),
            parser);
    // Comes before the identifier is looked up, since identifier() would make and store a new one.
    // Other options given along with --reset have no effect.
    if (parser.isSet(resetOption))
        return forgetIdentity();

    phone::PhoneCompanion::Options options;
    options.socketPath = parser.value(socketOption);
    options.once = parser.isSet(onceOption);

    const QString channelName = parser.value(channelOption);
    // Stays null when no name matches. Whole names are compared, so "message" does not pick
    // "message-reply".
    const ChannelChoice* choice = nullptr;
    for (const ChannelChoice& candidate : channelChoices)
        if (channelName == QLatin1StringView(candidate.name))
            choice = &candidate;
    if (!choice)
        return usageError(QStringLiteral("unknown channel %1; use context, userinfo, message or "
                                         "message-reply")
                              .arg(channelName),
                          parser);
    options.channel = choice->channel;
    options.wantsReply = choice->wantsReply;

    // An identifier given by hand is sent as it is; the kept file is neither read nor created.
    if (parser.isSet(deviceIdOption)) {
        options.deviceId = parser.value(deviceIdOption);
    } else {
        // On first use this writes the file, which is why an unknown channel is turned down
        // earlier.
        const std::optional<QString> kept = phone::DeviceIdentity().identifier();
        if (!kept)
            return usageError(QStringLiteral("cannot keep a device identifier in %1")
                                  .arg(phone::DeviceIdentity::defaultFile()),
                              parser);
        options.deviceId = *kept;
    }
    // A Unix socket address has room for a short path only, so a longer one is reported here and
    // not as a failed connection later.
    if (!phonelink::phoneaddress::fitsSocketAddress(options.socketPath))
        return usageError(QStringLiteral("the socket path %1 is too long").arg(options.socketPath),
                          parser);

    // Declared after `app`, so the companion with its socket and timer is destroyed while the
    // application still exists.
    phone::PhoneCompanion companion(options);
    // The code given to finished() becomes the return value of exec(), and so the exit code of the
    // process.
    QObject::connect(&companion, &phone::PhoneCompanion::finished, &app, &QCoreApplication::exit);
    // Started from the event loop: a failure reported at once must still end it.
    QMetaObject::invokeMethod(&companion, &phone::PhoneCompanion::start, Qt::QueuedConnection);
    return app.exec();
}
